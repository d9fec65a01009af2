/*
 * Checks which Java executables discovery finds, in what order and in what spelling, against fake
 * runtimes laid out in temporary folders. Most tests fill a SystemLocations by hand for
 * find_java_paths_in, or pass a managed folder and an operating system to
 * find_managed_java_paths_in, and compare the returned list in order. The others go through
 * RealDiscovery and await its result, so the environment and the runtime root take part as well.
 * Roots are made canonical first, because the results are resolved paths. The working directory
 * and the environment belong to the whole process, so a test that changes them puts them back.
 */
#include "tarnel_app/managers/java/discovery/RealDiscovery.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tarnel_app/managers/java/managed/ExtractManagedJava.hpp"
#include "tarnel_app/tests/support/JavaTestSupport.hpp"
#include "tarnel_app/tests/support/ManagedJavaSupport.hpp"
#include "testkit/ScopedEnv.hpp"

namespace tarnel::java {
namespace {

namespace fs = std::filesystem;
using test::write_fake_java;

// Results are compared as text because fs::path equality goes by components: "x//java" and
// "x/java" are equal as paths, so a doubled slash left in a result would go unseen.
std::vector<std::string> texts(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.string());
    return out;
}

// An empty set of places to start from. A test adds just the places it needs, which keeps Javas
// installed on the machine out of its expected list.
SystemLocations nowhere() { return SystemLocations{}; }

// Six candidates go in and four come out: the missing file is dropped, and the "//a/java" spelling
// falls to its neighbour "a/java". Duplicates are judged before links are followed. Judged
// afterwards, the two links would be one path, and jdk/bin/java would be listed once instead of
// twice.
TEST(JavaDiscovery, FinishSortsDropsAdjacentDuplicatesResolvesAndKeepsWhatExists) {
    testing::TempDir dir;
    // The temporary folder may itself lie behind a link. Results come back resolved, so expected
    // paths built on an unresolved root would not match them.
    const fs::path root = fs::canonical(dir.path());
    write_fake_java(root / "B/java");
    write_fake_java(root / "a/java");
    write_fake_java(root / "jdk/bin/java");
    fs::create_directory_symlink(root / "jdk", root / "link1");
    fs::create_directory_symlink(root / "jdk", root / "link2");

    auto out = finish_candidates({
        root / "B/java",
        root / "a/java",
        fs::path(root.string() + "//a/java"),  // same components as the one before it after sorting
        root / "missing/java",
        root / "link2/bin/java",
        root / "link1/bin/java",
    });
    // Lower-cased order (a < b < link1 < link2); both links resolve to one file and both stay.
    EXPECT_EQ(texts(out), (std::vector<std::string>{(root / "a/java").string(), (root / "B/java").string(),
                                                    (root / "jdk/bin/java").string(),
                                                    (root / "jdk/bin/java").string()}));

    // Texts equal but for letter case keep their gathering order.
    write_fake_java(root / "X/java");
    write_fake_java(root / "x/java");
    // Both names have the same lower-cased key, so swapping the inputs must swap the outputs. A
    // sort that broke the tie by the raw text would put X first in both calls and fail this one.
    EXPECT_EQ(texts(finish_candidates({root / "x/java", root / "X/java"})),
              (std::vector<std::string>{(root / "x/java").string(), (root / "X/java").string()}));
    EXPECT_EQ(texts(finish_candidates({root / "X/java", root / "x/java"})),
              (std::vector<std::string>{(root / "X/java").string(), (root / "x/java").string()}));
}

TEST(JavaDiscovery, SystemSearchCoversFixedDirsBundlesPathAndExtraLocation) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    SystemLocations w = nowhere();
    // The second folder is never created: a listed place that does not exist adds nothing and does
    // not stop the search.
    w.fixed_dirs = {root / "usr/bin", root / "absent"};
    write_fake_java(root / "usr/bin/java");
    // The macOS bundle folders.
    w.bundles = {{root / "JavaVirtualMachines", "Contents/Home", "Contents/Home/jre"},
                 {root / "SystemJVMs", "Contents/Home", "Contents/Commands"}};
    write_fake_java(root / "JavaVirtualMachines/zulu-17.jdk/Contents/Home/bin/java");
    // This bundle has a Java only at the second of the two places listed for its folder,
    // Contents/Home/jre, so finding it shows that the second place is tried when the first holds
    // nothing.
    write_fake_java(root / "JavaVirtualMachines/old.jdk/Contents/Home/jre/bin/java");
    // A plain file among the bundles, despite its .jdk name. It has to be passed over without
    // ending the listing of its folder.
    test::write_script(root / "JavaVirtualMachines/file.jdk", "");
    // Here `java` lies directly in the listed place, while the two bundles above keep it under
    // bin. Both forms have to be found.
    write_fake_java(root / "SystemJVMs/apple.jdk/Contents/Commands/java");
    // The extra location holds a Java under bin and another directly inside, and both are
    // expected: finding the first does not end the search of that folder.
    write_fake_java(root / "opt/jdk/bin/java");
    write_fake_java(root / "opt/jdk/java");
    // The fixed directory again, and a link to the bundle: same file, other text.
    fs::create_directory_symlink(root / "JavaVirtualMachines/zulu-17.jdk/Contents/Home/bin", root / "zulu-bin");
    w.path_var = (root / "usr/bin").string() + ":" + (root / "zulu-bin").string();
    w.java_path_var = (root / "opt/jdk").string();

    auto out = texts(find_java_paths_in(w));
    // The order follows the paths as they were gathered, not as resolved. zulu-bin/java sorts
    // after usr/bin/java and only then turns into the bundle's path, so that one file stands
    // second and also last. usr/bin/java was gathered twice with the same text, from the fixed
    // folder and from PATH, and appears once.
    const std::vector<std::string> expected = {
        (root / "JavaVirtualMachines/old.jdk/Contents/Home/jre/bin/java").string(),
        (root / "JavaVirtualMachines/zulu-17.jdk/Contents/Home/bin/java").string(),
        (root / "opt/jdk/bin/java").string(),
        (root / "opt/jdk/java").string(),
        (root / "SystemJVMs/apple.jdk/Contents/Commands/java").string(),
        (root / "usr/bin/java").string(),
        (root / "JavaVirtualMachines/zulu-17.jdk/Contents/Home/bin/java").string(),  // via zulu-bin
    };
    EXPECT_EQ(out, expected);
}

TEST(JavaDiscovery, EmptyAndRelativeSearchPathEntriesAreSkipped) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    // A `java` in the working directory must not become a candidate.
    write_fake_java(root / "java");
    write_fake_java(root / "bin/java");
    write_fake_java(root / "sub/java");
    // Relative entries are resolved against the working directory, so the test has to stand in the
    // root for them to have something to hit.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(root);
    SystemLocations w = nowhere();
    // Splits at the colons into two empty pieces, ".", "sub" and "bin". Taken from the root, each
    // would reach one of the three fake Javas, the empty pieces meaning the working directory as
    // they do in a shell's PATH. An empty result therefore shows that each was skipped.
    w.path_var = "::.:sub:bin";
    w.java_path_var = "";
    auto out = find_java_paths_in(w);
    // Put back before the check, so the later tests start from the old directory whatever the
    // outcome.
    fs::current_path(old_cwd);
    // The message is evaluated only when the check fails. The list then has an element, so front()
    // is valid.
    EXPECT_TRUE(out.empty()) << texts(out).front();
}

// Each system searches its own places; Linux finds what distributions install.
TEST(JavaDiscovery, SystemPlacesPerOperatingSystem) {
    // The system is an argument, so the macOS places can be checked on a Linux host.
    const auto mac = SystemLocations::of(platform::OsFamily::MacOs);
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(mac.bundles.size(), 2u);
    EXPECT_EQ(mac.bundles[0].dir, "/Library/Java/JavaVirtualMachines");
    EXPECT_EQ(mac.bundles[1].dir, "/System/Library/Java/JavaVirtualMachines");
    EXPECT_EQ(mac.fixed_dirs.back(), "/usr/bin");

    const auto linux_places = SystemLocations::of(platform::OsFamily::Linux);
    std::vector<std::string> dirs;
    for (const auto& b : linux_places.bundles) dirs.push_back(b.dir.string());
    EXPECT_EQ(dirs, (std::vector<std::string>{"/usr/lib/jvm", "/usr/lib64/jvm", "/usr/java"}));
    EXPECT_EQ(linux_places.fixed_dirs, std::vector<fs::path>{"/usr/bin"});

    // The Linux layout, rooted in a temporary folder: <entry> and <entry>/jre.
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    SystemLocations w = nowhere();
    // relative_path() takes off the leading slash, so "/usr/lib/jvm" becomes <root>/usr/lib/jvm.
    // Joining the absolute path directly would discard the root, and the search would read the
    // machine's real folders.
    for (auto b : linux_places.bundles) w.bundles.push_back({root / b.dir.relative_path(), b.first, b.second});
    write_fake_java(root / "usr/lib/jvm/java-17-openjdk-amd64/bin/java");
    write_fake_java(root / "usr/lib/jvm/java-8-openjdk-amd64/jre/bin/java");
    write_fake_java(root / "usr/lib64/jvm/jre-11/bin/java");
    write_fake_java(root / "usr/java/jdk-21/bin/java");
    test::write_script(root / "usr/lib/jvm/.java-17.jinfo", "");
    // Plain text order, not version order: java-17 comes before java-8 because '1' sorts before
    // '8', and usr/lib/jvm before usr/lib64/jvm because '/' sorts before '6'.
    EXPECT_EQ(texts(find_java_paths_in(w)),
              (std::vector<std::string>{(root / "usr/java/jdk-21/bin/java").string(),
                                        (root / "usr/lib/jvm/java-17-openjdk-amd64/bin/java").string(),
                                        (root / "usr/lib/jvm/java-8-openjdk-amd64/jre/bin/java").string(),
                                        (root / "usr/lib64/jvm/jre-11/bin/java").string()}));

    // This machine is a Linux one with a JDK: its distribution's runtime is found.
    EXPECT_EQ(platform::host_os(), platform::OsFamily::Linux);
    std::vector<std::string> installed;
    // With an error code, a missing folder gives an empty iteration instead of an exception, and
    // the test is then skipped below.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/jvm", ec))
        if (fs::exists(e.path() / "bin/java")) installed.push_back(fs::canonical(e.path() / "bin/java").string());
    if (installed.empty()) GTEST_SKIP() << "no runtime under /usr/lib/jvm";
    auto here = SystemLocations::from_environment();
    // Without PATH and the extra location, a match can only come from the built-in places. The
    // check is for membership, because those places may hold further Javas such as /usr/bin/java.
    here.path_var.reset();
    here.java_path_var.reset();
    const auto found = texts(find_java_paths_in(here));
    for (const auto& java : installed)
        EXPECT_NE(std::find(found.begin(), found.end(), java), found.end()) << java;
}

// One tree is searched under both systems' rules. macOS expects Contents/Home two or three folders
// below the managed one, Linux expects bin/java one or two folders below it.
// pkg/Contents/Home/bin/java fits neither: its bundle is one level too high for macOS, and its bin
// lies in a third-level folder, too deep for Linux.
TEST(JavaDiscovery, ManagedLayout) {
    testing::TempDir dir;
    const fs::path managed = fs::canonical(dir.path()) / "managed_javas";
    for (auto system : {platform::OsFamily::MacOs, platform::OsFamily::Linux}) {
        EXPECT_TRUE(find_managed_java_paths_in(managed, system).empty());  // missing
    }
    fs::create_directories(managed);
    EXPECT_TRUE(find_managed_java_paths_in(managed, platform::OsFamily::Linux).empty());  // empty

    write_fake_java(managed / "pkg/jdk-17/Contents/Home/bin/java");
    write_fake_java(managed / "pkg/top/zulu-17.jdk/Contents/Home/bin/java");
    write_fake_java(managed / "pkg/Contents/Home/bin/java");
    write_fake_java(managed / "zulu21/bin/java");
    write_fake_java(managed / "multi/zulu8/bin/java");
    write_fake_java(managed / "other/a/b/c/Contents/Home/bin/java");  // too deep for both
    write_fake_java(managed / "deep/a/b/bin/java");                   // too deep for both
    // A file directly in the managed folder is no package and must not disturb the search of the
    // others.
    test::write_script(managed / "loose-file", "");
    struct Case {
        platform::OsFamily system;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {platform::OsFamily::MacOs,
         {(managed / "pkg/jdk-17/Contents/Home/bin/java").string(),
          (managed / "pkg/top/zulu-17.jdk/Contents/Home/bin/java").string()}},
        {platform::OsFamily::Linux,
         {(managed / "multi/zulu8/bin/java").string(), (managed / "zulu21/bin/java").string()}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(find_managed_java_paths_in(managed, c.system)), c.expected)
            << (c.system == platform::OsFamily::MacOs ? "macOS" : "Linux");
}

// What the managed setup unpacks on this system is found again at the next start.
TEST(JavaDiscovery, UnpackedManagedRuntimesAreFoundAgain) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const fs::path managed = root / "managed_javas";
    // Only the sender is moved out. The receiving half stays in `channel` until the test ends, so
    // it outlives both extractions.
    auto channel = rt::Watch<Step>::channel(Step::Idle);
    auto progress = std::make_shared<StepSender>(std::move(channel.first));
    struct Case {
        const char* name;
        std::vector<test::FakeEntry> entries;
        std::string package;
    };
    auto several_roots = test::fake_runtime("zulu8.78-ca-jre8.0.412-linux_x64", "1.8.0_412");
    // A second top-level entry means the archive no longer has one root folder. The runtime must
    // still end up at a depth that the search reaches.
    several_roots.push_back({"readme.txt", "hi"});
    const Case cases[] = {
        {"one root", test::fake_runtime("zulu17.48.15-ca-jre17.0.10-linux_x64"), "zulu17-linux_x64.zip"},
        {"several roots", several_roots, "zulu8-linux_x64.zip"},
    };
    std::vector<std::string> unpacked;
    for (const auto& c : cases) {
        const fs::path archive = root / c.package;
        test::write_zip(archive, c.entries);
        auto main = managed::extract_managed_java(managed, c.package, archive, progress);
        // Stops the test on failure, since `main` is dereferenced on the next line.
        ASSERT_TRUE(main.ok()) << c.name << ": " << main.error().display_chain();
        unpacked.push_back(fs::canonical(*main).string());
    }
    // Discovery returns its list sorted, while these paths were collected in the order of the
    // cases.
    std::sort(unpacked.begin(), unpacked.end());
    test::Awaiter await;
    // Takes the runtime root, not the managed folder: discovery adds managed_javas itself, and
    // extraction above was given that same folder.
    RealDiscovery discovery{rt_path::RuntimePath(root)};
    EXPECT_EQ(texts(await(discovery.find_managed_java_paths())), unpacked);
}

// macOS: the bundle level below each top folder must be readable.
TEST(JavaDiscovery, PackageWithAnUnreadableDirectoryContributesNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "directory permissions do not bind the superuser";
    testing::TempDir dir;
    const fs::path managed = fs::canonical(dir.path()) / "managed_javas";
    write_fake_java(managed / "pkg/jdk-17/Contents/Home/bin/java");
    // One closed folder costs the whole package: jdk-17 next to it is readable, yet it is not
    // expected. The package `ok` shows that the loss stops there.
    fs::create_directories(managed / "pkg/locked");
    fs::permissions(managed / "pkg/locked", fs::perms::none);
    write_fake_java(managed / "ok/jdk-21/Contents/Home/bin/java");
    auto out = texts(find_managed_java_paths_in(managed, platform::OsFamily::MacOs));
    // Access is given back before the comparison, so the folder can be opened again however the
    // check ends.
    fs::permissions(managed / "pkg/locked", fs::perms::owner_all);
    EXPECT_EQ(out, (std::vector<std::string>{(managed / "ok/jdk-21/Contents/Home/bin/java").string()}));
}

TEST(JavaDiscovery, RealDiscoveryLooksUnderTheRuntimeRoot) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    write_fake_java(root / "managed_javas/p/jdk/java");
    test::Awaiter await;
    RealDiscovery discovery{rt_path::RuntimePath(root)};
    EXPECT_EQ(texts(await(discovery.find_managed_java_paths())),
              (std::vector<std::string>{(root / "managed_javas/p/jdk/java").string()}));
    ::setenv("VXL_JAVA_PATH", (root / "managed_javas/p/jdk").string().c_str(), 1);
    // The variable was set after `discovery` was built and its Java is still expected, so the
    // environment has to be read when the search runs, not in the constructor. Only membership is
    // checked, because the machine's own Javas may be listed too.
    auto system = texts(await(discovery.find_java_paths()));
    ::unsetenv("VXL_JAVA_PATH");
    EXPECT_NE(std::find(system.begin(), system.end(), (root / "managed_javas/p/jdk/java").string()), system.end());
}

// The replacement of the machine's places: its directories are searched like
// PATH and stand for the fixed places, the distribution folders and PATH
// itself; VXL_JAVA_PATH still adds its own. The machine's Javas (/usr/bin/java
// and /usr/lib/jvm on this one) stay out whatever the list holds.
TEST(JavaDiscovery, ReplacedSystemPlacesLeaveTheMachinesJavasOut) {
    testing::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    const std::string a = write_fake_java(root / "a/bin/java").string();
    const std::string b = write_fake_java(root / "b/java").string();
    const std::string extra = write_fake_java(root / "extra/bin/java").string();
    // PATH names b as well, yet the first two cases do not expect b: while the replacement is set,
    // PATH is not consulted.
    const testkit::ScopedEnv path("PATH", "/usr/bin:/bin:" + (root / "b").string());
    const testkit::ScopedEnv java_path("VXL_JAVA_PATH", (root / "extra").string());
    struct Case {
        const char* name;
        std::string dirs;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty: the extra location only", "", {extra}},
        {"one directory", (root / "a").string(), {a, extra}},
        {"several, relative and empty pieces skipped", ":rel:" + (root / "a").string() + "::" + (root / "b").string(),
         {a, b, extra}},
    };
    // Each case runs twice, once on the locations read from the environment and once through
    // RealDiscovery, which must come to the same list. In the last case ":rel:<a>::<b>" splits
    // into an empty piece, "rel", a, another empty piece and b, which leaves a and b.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop, so the next case starts without it and the check after
        // the loop sees the variable unset.
        const testkit::ScopedEnv replaced(kSystemJavaDirsVariable, c.dirs);
        EXPECT_EQ(texts(find_java_paths_in(SystemLocations::from_environment())), c.expected);
        test::Awaiter await;
        EXPECT_EQ(texts(await(RealDiscovery{rt_path::RuntimePath(root)}.find_java_paths())), c.expected);
    }
    // Unset, PATH is searched again.
    const auto found = texts(find_java_paths_in(SystemLocations::from_environment()));
    // b is neither a built-in place nor the extra location, so finding it shows that PATH was
    // searched.
    EXPECT_NE(std::find(found.begin(), found.end(), b), found.end());
}

}  // namespace
}  // namespace tarnel::java
