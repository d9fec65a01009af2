/*
 * Checks how a Java binary is probed, from parsing the printed properties to running child
 * processes. The parser is fed plain strings; the other tests write shell scripts that act as
 * `java` in a temporary directory, and one uses the machine's own Java if there is one. Together
 * they fix the exact error texts, the upkeep of the probe class on disk, the search path lookup
 * and the killing of a runtime that hangs.
 */
#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/managers/java/RealJavaChecker.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <tuple>

#include "tarnel_app/managers/java/probe/JavaCheckClass.hpp"
#include "tarnel_app/tests/support/JavaTestSupport.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::java {
namespace {

namespace fs = std::filesystem;
namespace dj = domain::java;
using namespace std::chrono_literals;
using test::write_script;

// The order of the members matters: `root` is computed from `dir`, and `checker` is built on
// `root`. `probe` waits for the coroutine, so the tests read as plain sequential code.
struct RealChecker : ::testing::Test {
    testing::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    test::Awaiter await;
    RealJavaChecker checker = RealJavaChecker::for_runtime(root, ChildLimits{.time = 10s});
    Result<JavaComponent> probe(const fs::path& java, JavaComponentType type = JavaComponentType::Local) {
        return await(checker.get_bin_info(java, type));
    }
};

// The error cases also fix the order of the checks: version, then arch, then vendor. Empty output
// lacks all three and is reported as a missing version, and `bad arch` lacks a vendor too but
// fails on the arch.
TEST(JavaCheckOutput, ReadsTheThreeLines) {
    struct Case {
        const char* name;
        const char* output;
        const char* error;  // null: parsed
    } cases[] = {
        {"plain", "os.arch=amd64\njava.version=17.0.2\njava.vendor=Eclipse Adoptium\n", nullptr},
        {"crlf and blanks", "  os.arch=amd64 \r\n\tjava.version= 17.0.2\r\njava.vendor=Eclipse Adoptium  \r\n", nullptr},
        {"last one wins", "os.arch=x86\njava.version=11\njava.vendor=A\nos.arch=amd64\njava.version=17.0.2\njava.vendor=Eclipse Adoptium", nullptr},
        {"noise ignored", "Picked up JAVA_TOOL_OPTIONS\nos.arch=amd64\njava.version=17.0.2\njava.vendor=Eclipse Adoptium\n", nullptr},
        {"no vendor", "os.arch=amd64\njava.version=17.0.2\n", "Could not parse java vendor from output"},
        {"no arch", "java.version=17.0.2\njava.vendor=X\n", "Could not parse java arch from output"},
        {"no version", "os.arch=amd64\njava.vendor=X\n", "Could not parse java version from output"},
        {"nothing", "", "Could not parse java version from output"},
        {"bad version", "java.version=abc\n", "Could not parse java version in string: abc"},
        {"bad arch", "os.arch=ppc64le\njava.version=17\n", "Unknown JavaArch: ppc64le"},
    };
    // The accepted cases differ only in line ends, blanks, repeats and noise, so they share one
    // expected result.
    for (const auto& c : cases) {
        auto r = parse_java_check_output(c.output);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().display(), c.error) << c.name;
        } else {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display();
            EXPECT_EQ(r->version.to_string(), "17.0.2") << c.name;
            EXPECT_EQ(r->arch, dj::JavaArch::X86_64) << c.name;
            EXPECT_EQ(r->vendor, "Eclipse Adoptium") << c.name;
        }
    }
    // A vendor line with nothing after the `=` is accepted as an empty vendor, unlike a missing
    // line. The old numbering is turned around as well: `1.8.0_392` reads as 8.0.392.
    auto empty_vendor = parse_java_check_output("os.arch=aarch64\njava.version=1.8.0_392\njava.vendor=\n");
    ASSERT_TRUE(empty_vendor.ok());
    EXPECT_EQ(empty_vendor->vendor, "");
    EXPECT_EQ(empty_vendor->arch, dj::JavaArch::Arm64);
    EXPECT_EQ(empty_vendor->version.to_string(), "8.0.392");
}

// The printed properties decide, not the exit code: a script that ends with 3 is accepted once all
// three lines are there. One that dies from a signal prints nothing, so it fails as output without
// a version.
TEST_F(RealChecker, ProbesFakeRuntimesAsChildProcesses) {
    struct Case {
        const char* name;
        const char* script;
        const char* error;  // null: accepted
    } cases[] = {
        {"normal", "printf 'os.arch=amd64\\njava.version=17.0.2\\njava.vendor=Fake\\n'\n", nullptr},
        {"crlf", "printf ' os.arch=amd64\\r\\njava.version=17.0.2 \\r\\njava.vendor=Fake\\r\\n'\n", nullptr},
        {"warning on stderr, non-zero exit",
         "echo 'OpenJDK warning: ignoring option' >&2\nprintf 'os.arch=amd64\\njava.version=17.0.2\\njava.vendor=Fake\\n'\n"
         "exit 3\n",
         nullptr},
        {"missing property", "printf 'os.arch=amd64\\njava.version=17.0.2\\n'\nexit 1\n",
         "Cannot parse java checker output - Could not parse java vendor from output"},
        {"crashing", "kill -SEGV $$\n", "Cannot parse java checker output - Could not parse java version from output"},
        {"unknown arch", "printf 'os.arch=s390x\\njava.version=17\\njava.vendor=X\\n'\n",
         "Cannot parse java checker output - Unknown JavaArch: s390x"},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, and several names contain spaces, so the path must reach
        // the child process as one argument.
        const fs::path java = write_script(root / c.name / "bin/java", c.script);
        auto r = probe(java, JavaComponentType::Custom);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.name;
            EXPECT_EQ(r.error().display(), c.error) << c.name;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().display();
        EXPECT_EQ(r->path, java.string());
        EXPECT_EQ(r->version.to_string(), "17.0.2");
        EXPECT_EQ(r->arch, dj::JavaArch::X86_64);
        // The scripts print no system name, so this value does not come from their output.
        EXPECT_EQ(r->os, dj::JavaOs::Linux);
        EXPECT_EQ(r->type, JavaComponentType::Custom);
        EXPECT_EQ(r->vendor, "Fake");
    }
}

TEST_F(RealChecker, RunsTheProbeClassFromItsPrivateDirectory) {
    // The script checks what it is asked to run before answering.
    const fs::path java = write_script(root / "jdk/bin/java",
                                       "[ \"$1\" = -cp ] && [ \"$3\" = JavaCheck ] && [ -f \"$2/JavaCheck.class\" ] || exit 9\n"
                                       "printf 'os.arch=amd64\\njava.version=21\\njava.vendor=Fake\\n'\n");
    // If an argument is wrong the script exits with 9 and prints nothing, and the probe then fails
    // for lack of a version.
    ASSERT_TRUE(probe(java).ok());
    const fs::path cls = root / "java_check/JavaCheck.class";
    EXPECT_EQ(tarnel::testing::slurp_file(cls), std::string(java_check_class()));
    // Exactly 0700: other users can neither read the directory nor put a class of their own into
    // it.
    EXPECT_EQ(fs::status(root / "java_check").permissions() & fs::perms::all, fs::perms::owner_all);

    // A foreign class file is replaced before the next probe, a deleted one rewritten.
    { std::ofstream(cls, std::ios::trunc) << "not the probe"; }
    ASSERT_TRUE(probe(java).ok());
    EXPECT_EQ(tarnel::testing::slurp_file(cls), std::string(java_check_class()));
    fs::remove(cls);
    ASSERT_TRUE(probe(java).ok());
    EXPECT_EQ(tarnel::testing::slurp_file(cls), std::string(java_check_class()));
    // Entries that cannot be read as the class are replaced too, without waiting on them.
    for (const char* kind : {"directory", "named pipe"}) {
        // On the second pass this removes the regular file that the probe put in place of the
        // directory.
        fs::remove(cls);
        if (std::string_view(kind) == "directory") {
            // The directory is not empty, so a plain remove or a rename over it would fail; its
            // content has to go as well.
            fs::create_directories(cls / "inner");
            std::ofstream(cls / "inner" / "f") << "x";
        } else {
            // Opening a pipe for reading blocks while it has no writer, so a checker that simply
            // opened the file would hang here.
            ASSERT_EQ(::mkfifo(cls.c_str(), 0600), 0);
        }
        auto r = probe(java);
        ASSERT_TRUE(r.ok()) << kind << ": " << r.error().display_chain();
        EXPECT_TRUE(fs::is_regular_file(cls)) << kind;
        EXPECT_EQ(tarnel::testing::slurp_file(cls), std::string(java_check_class())) << kind;
    }
    // Nothing but the class is left in the directory (no temporary siblings).
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "java_check"), fs::directory_iterator()), 1);
}

// A given path that does not exist gets a message of its own. What exists but cannot be started,
// and a bare `java` that is nowhere on the search path, carry the system's error instead.
TEST_F(RealChecker, MissingUnrunnableAndSearchPathRuntimes) {
    auto missing = probe(root / "nope/bin/java");
    EXPECT_EQ(missing.error().display(), "Java binary not found at " + (root / "nope/bin/java").string());

    // A directory passes the existence check and only fails when it is executed, with EACCES.
    fs::create_directories(root / "dir");
    auto directory = probe(root / "dir");
    EXPECT_EQ(directory.error().display(),
              "Cannot execute java checker command on \"" + (root / "dir").string() + "\" - Permission denied (os error 13)");

    // The stream creates the file without execute permission.
    std::ofstream(root / "plain") << "x";
    auto not_executable = probe(root / "plain");
    EXPECT_TRUE(not_executable.error().display().starts_with("Cannot execute java checker command on \"")) ;

    // "java" is the one of the executable search path and keeps its text.
    test::write_fake_java(root / "onpath/java", "11.0.2");
    // Copied into a string, because the `setenv` calls below may invalidate what `getenv` points
    // to.
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", ("relative:" + (root / "onpath").string()).c_str(), 1);
    auto on_path = probe("java");
    ::setenv("PATH", (root / "empty").string().c_str(), 1);
    auto nowhere = probe("java");
    ::setenv("PATH", old_path.c_str(), 1);
    // Checked only after PATH is restored, so a failing assertion does not leave the changed value
    // to later tests.
    ASSERT_TRUE(on_path.ok()) << on_path.error().display();
    EXPECT_EQ(on_path->path, "java");
    EXPECT_EQ(on_path->version.major, 11);
    EXPECT_EQ(nowhere.error().display(),
              "Cannot execute java checker command on \"java\" - No such file or directory (os error 2)");
    // The system's code stays in the chain under the text.
    for (const auto& [name, r, code] : {std::tuple{"directory", &directory, EACCES}, std::tuple{"nowhere", &nowhere, ENOENT}}) {
        // Searches the whole error chain, so it does not matter how many layers of context lie
        // above the system's error.
        const auto* io = r->error().find<rt_path::IoError>();
        ASSERT_NE(io, nullptr) << name << ": " << r->error().debug();
        EXPECT_EQ(io->code().value(), code) << name;
    }
}

TEST_F(RealChecker, HangingRuntimeIsKilledAtTheTimeLimit) {
    // The script and the child it starts both record their process ids.
    const fs::path java = write_script(root / "hang/bin/java",
                                       "echo $$ > \"" + (root / "sh.pid").string() + "\"\n"
                                       "sleep 30 &\necho $! > \"" + (root / "sleep.pid").string() + "\"\nwait\n");
    // Has its own short limit, because the fixture's checker would wait 10 s.
    RealJavaChecker quick = RealJavaChecker::for_runtime(root, ChildLimits{.time = 500ms});
    const auto start = std::chrono::steady_clock::now();
    auto r = await(quick.get_bin_info(java, JavaComponentType::Local));
    // Well above the limit of 500 ms, yet below the 30 s of the `sleep`: passing shows that the
    // script did not run to its end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "Cannot execute java checker command on \"" + java.string() +
                                       "\" - timed out after 500 ms, the process was killed");
    // The probe reaped its child; what that child started was killed with it.
    const pid_t sh = std::stoi(tarnel::testing::slurp_file(root / "sh.pid"));
    const pid_t sleeper = std::stoi(tarnel::testing::slurp_file(root / "sleep.pid"));
    // Signal 0 sends nothing and only asks whether the process exists. A killed but unreaped child
    // would still give 0, so -1 shows that it was reaped as well.
    EXPECT_EQ(::kill(sh, 0), -1);
    // The sleeper is no child of this process, so it cannot be waited for here. It counts as dead
    // when its stat file is gone or when it is a zombie that its new parent has not yet collected.
    EXPECT_TRUE(testkit::eventually(
        [&] {
            const std::string stat = tarnel::testing::slurp_file("/proc/" + std::to_string(sleeper) + "/stat");
            // The process name stands in parentheses and may contain some itself, so the last `)`
            // is the one to look for. In `1234 (sleep) Z 1` it is at index 11, and the state
            // letter at 13.
            const size_t close = stat.rfind(')');
            return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
        },
        10s, 20ms));
}

// Skipped on a machine without Java. The limit is 60 s because a real virtual machine can start
// slowly under load.
TEST_F(RealChecker, ProbesTheRealJdkOfThisMachine) {
    auto java = find_in_search_path("java");
    if (!java) GTEST_SKIP() << "no java on the search path";
    RealJavaChecker patient = RealJavaChecker::for_runtime(root, ChildLimits{.time = 60s});
    auto r = await(patient.get_bin_info(*java, JavaComponentType::Local));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_GE(r->version.major, 8);
    EXPECT_FALSE(r->vendor.empty());
    // Assumes that the Java found was built for the architecture of this machine.
    EXPECT_EQ(r->arch, *dj::get_current_arch());
    EXPECT_EQ(r->path, java->string());
}

}  // namespace
}  // namespace tarnel::java
