/*
 * Runs the processors of a Forge version document against shell scripts that stand in for `java`,
 * and checks the command lines, progress, error texts, logs and clean-up. The fixture lays out a
 * libraries folder with a small installer jar, builds version documents around it and fills in the
 * run settings; the scripts leave their arguments or process id in files that the tests read back.
 * Further tests cover manifest parsing and the filling of loader templates, and the last one uses
 * a real JDK when there is one.
 */
#include "tarnel_app/managers/minecraft/Processors.hpp"

#include <signal.h>

#include <fstream>
#include <iterator>

#include "LogCapture.hpp"
#include "MetaFixture.hpp"
#include "pelmora/Branding.hpp"
#include "tarnel_app/managers/java/BoundedChild.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_scheduler/Timeout.hpp"
#include "tarnel_app/tests/support/Files.hpp"

namespace tarnel::minecraft::test {
namespace {

namespace fs = std::filesystem;
using testing::lines_of;
using testing::put_file;
using testing::slurp_file;

// Without the execute permission the script could not be started as a program.
void put_script(const fs::path& p, const std::string& body) {
    put_file(p, "#!/bin/sh\n" + body);
    fs::permissions(p, fs::perms::owner_all);
}
// A failed ASSERT leaves only this function, so the calling test goes on with the jar missing or
// incomplete.
void write_jar(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    fs::create_directories(path.parent_path());
    auto zip = compression::ZipWriter::create(path);
    ASSERT_TRUE(zip.ok()) << zip.error().display();
    for (const auto& [name, data] : entries) ASSERT_TRUE(zip->add_bytes(name, data).ok());
    ASSERT_TRUE(zip->finish().ok());
}

// The run settings point back into the fixture, to its permit and its progress list, so a run must
// end before the fixture does.
class ProcessorsTest : public MetaFixture {
protected:
    void SetUp() override {
        MetaFixture::SetUp();
        SetUpFiles();
    }
    // Needs root_, so it comes after the base class's SetUp.
    void SetUpFiles() {
        libs_ = root_ / "libraries";
        // Arguments are appended, so the processors of one run follow each other in this file, one
        // argument to a line. The .stdin file beside it is overwritten and shows the last process
        // only.
        record_ = root_ / "argv.txt";
        // Records its arguments and where its standard input comes from.
        put_script(root_ / "bin/java", "readlink /proc/self/fd/0 > '" + record_.string() + ".stdin'\n" +
                                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + record_.string() + "'\n");
        // The spaces around the error text tell trimmed output from raw output: the returned error
        // trims them, the log keeps them.
        put_script(root_ / "bin/failing-java", "echo 'some output'\necho '  broken mappings  ' >&2\nexit 1\n");
        // `exec` replaces the shell, so the recorded process id is that of the sleeping process
        // itself.
        put_script(root_ / "bin/slow-java", "echo $$ > '" + (root_ / "pid").string() + "'\nexec sleep 30\n");
        write_jar(libs_ / "net/example/installer/1.0/installer-1.0.jar",
                  {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMain-Class: net.example.Installer\r\n"}});
        // Plain text is enough here: the file is only named on the class path and has to exist.
        put_file(libs_ / "net/example/helper/2.0/helper-2.0.jar", "helper");
    }

    // Keys in `extra` replace the defaults, so a test can swap the class path or add "sides"
    // without repeating the rest.
    Json processor(Json args, Json extra = Json::object()) {
        Json p = {{"jar", "net.example:installer:1.0"},
                  {"classpath", Json::array({"net.example:helper:2.0"})},
                  {"args", args}};
        for (auto& [k, v] : extra.items()) p[k] = v;
        return p;
    }
    // A null argument leaves its key out of the document altogether, which differs from an empty
    // list or object. The id and the parent version differ on purpose, so that a mix-up of the two
    // shows in the resolved arguments.
    pelmora::VersionInfo version(Json processors, Json data = {{"MAPPINGS", {{"client", "[net.example:maps:1.0@txt]"}, {"server", ""}}},
                                                               {"QUOTED", {{"client", "'q'"}, {"server", "s"}}}}) {
        Json extra = {{"id", "1.20.1-forge-47.2.0"}, {"inheritsFrom", "1.20.1"}};
        if (!processors.is_null()) extra["processors"] = processors;
        if (!data.is_null()) extra["data"] = data;
        return pelmora::read_version_info(version_doc("1.20.1", extra)).value();
    }
    // `java` is taken relative to root_, but an absolute path replaces root_ when the two are
    // joined, which is how the real JDK test passes its own.
    ProcessorsRun run_of(const std::string& java = "bin/java") {
        ProcessorsRun r;
        r.java = root_ / java;
        r.instance_path = root_ / "instances/one";
        r.client_jar = libs_ / "net/minecraft/client/1.20.1/1.20.1.jar";
        r.version_id = "1.20.1-forge-47.2.0";
        r.libraries_dir = libs_;
        r.progress = [this](std::uint32_t done, std::uint32_t total) { progress_.emplace_back(done, total); };
        r.permit = &permit_;
        return r;
    }
    Result<void> execute(const pelmora::VersionInfo& v, ProcessorsRun r) {
        return run(forge::execute_processors(v, std::move(r)));
    }

    // Runs get a pointer to this, and the runs of one test share it.
    rt::AsyncMutex permit_;
    fs::path libs_;
    fs::path record_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> progress_;
};

TEST_F(ProcessorsTest, RunsClientProcessorsWithResolvedArguments) {
    // Covers each form of argument. {MAPPINGS} leads to a bracketed coordinate, which becomes a
    // path under the libraries folder with the extension after the @. {QUOTED} keeps its single
    // quotes, and the unknown {NOPE} passes through unchanged. {MINECRAFT_VERSION} gives the id of
    // the run, 1.20.1-forge-47.2.0, and not the parent's 1.20.1.
    Json args = Json::array({"--jar", "{MINECRAFT_JAR}", "--side", "{SIDE}", "--maps", "{MAPPINGS}", "--quoted",
                             "{QUOTED}", "--missing", "{NOPE}", "[net.minecraftforge:forge:1.20.1-47.2.0:client]",
                             "--root={ROOT}", "{MINECRAFT_VERSION}", "{LIBRARY_DIR}"});
    // The first processor names no sides and runs, the second is for the server only, and the
    // third lists both sides and runs.
    auto v = version(Json::array({processor(args), processor(Json::array({"server"}), {{"sides", Json::array({"server"})}}),
                                  processor(Json::array({"second"}), {{"sides", Json::array({"client", "server"})}})}));
    auto r = execute(v, run_of());
    ASSERT_TRUE(r.ok()) << r.error().display();

    // The declared class path comes first and the processor's own jar last.
    const std::string cp = (libs_ / "net/example/helper/2.0/helper-2.0.jar").string() + ":" +
                           (libs_ / "net/example/installer/1.0/installer-1.0.jar").string();
    const std::vector<std::string> expected = {
        "-cp", cp, "net.example.Installer",
        "--jar", (libs_ / "net/minecraft/client/1.20.1/1.20.1.jar").string(),
        "--side", "client",
        "--maps", (libs_ / "net/example/maps/1.0/maps-1.0.txt").string(),
        "--quoted", "'q'",
        "--missing", "{NOPE}",
        (libs_ / "net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-client.jar").string(),
        "--root=" + (root_ / "instances/one/instance").string(),
        "1.20.1-forge-47.2.0",
        libs_.string(),
        // the server-only processor is skipped
        "-cp", cp, "net.example.Installer", "second"};
    EXPECT_EQ(lines_of(slurp_file(record_)), expected);
    EXPECT_EQ(slurp_file(record_.string() + ".stdin"), "/dev/null\n");
    // The total of 3 counts the skipped server processor too, while the done count ends at 2, the
    // number that ran; 1 is reported twice on the way.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> steps = {{0, 3}, {1, 3}, {1, 3}, {2, 3}};
    EXPECT_EQ(progress_, steps);
}

TEST_F(ProcessorsTest, FailuresNameTheirCause) {
    // Three jars that fail at different points: a manifest without a main class, an archive
    // without a manifest, and a file that is no archive.
    write_jar(libs_ / "net/example/nomain/1.0/nomain-1.0.jar", {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"}});
    write_jar(libs_ / "net/example/nomanifest/1.0/nomanifest-1.0.jar", {{"a.class", "x"}});
    put_file(libs_ / "net/example/notzip/1.0/notzip-1.0.jar", "plain text");
    // With no class path and no arguments, the jar itself is the only thing that can fail.
    const auto jar = [](const char* name) { return Json{{"jar", std::string("net.example:") + name + ":1.0"},
                                                        {"classpath", Json::array()},
                                                        {"args", Json::array()}}; };
    // Each case pairs a document with an executable and gives the whole error text, so a change of
    // wording breaks it.
    const struct {
        const char* name;
        pelmora::VersionInfo v;
        std::string java;
        std::string error;
        int os_error = 0;  // the system's code, kept in the chain under the text
    } cases[] = {
        {"no data", version(Json::array({processor(Json::array())}), nullptr), "bin/java", "Data entries missing"},
        {"missing library", version(Json::array({processor(Json::array(), {{"classpath", Json::array({"net.example:gone:1.0"})}})})),
         "bin/java", "Library net.example:gone:1.0 does not exist"},
        {"no main class", version(Json::array({jar("nomain")})), "bin/java",
         "Could not find processor main class for net.example:nomain:1.0"},
        {"no manifest", version(Json::array({jar("nomanifest")})), "bin/java",
         "Cannot read processor manifest at " + (libs_ / "net/example/nomanifest/1.0/nomanifest-1.0.jar").string()},
        {"not a zip", version(Json::array({jar("notzip")})), "bin/java",
         "Cannot read processor at " + (libs_ / "net/example/notzip/1.0/notzip-1.0.jar").string()},
        {"exit 1", version(Json::array({processor(Json::array())})), "bin/failing-java",
         "Processor net.example:installer:1.0 exited with code 1\nstderr: broken mappings"},
        {"no java", version(Json::array({processor(Json::array())})), "bin/absent",
         "Could not execute processor net.example:installer:1.0: No such file or directory (os error 2)", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = execute(c.v, run_of(c.java));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().display(), c.error);
        if (c.os_error) {
            // The text alone could hide a lost cause, so the system error is looked up in the
            // chain and its code compared.
            const auto* io = r.error().find<rt_path::IoError>();
            ASSERT_NE(io, nullptr) << r.error().debug();
            EXPECT_EQ(io->code().value(), c.os_error);
        }
    }
}

TEST_F(ProcessorsTest, AFailedProcessorLogsBothStreams) {
    minecraft_test::LogCapture log;
    ASSERT_FALSE(execute(version(Json::array({processor(Json::array())})), run_of("bin/failing-java")).ok());
    // The log keeps both streams as written. The blank line comes from the newline that ends the
    // standard output, followed by the one that separates the two parts.
    EXPECT_TRUE(log.has("Processor net.example:installer:1.0 failed with code 1\nstdout: some output\n\nstderr:   broken mappings  \n"))
        << log.text();
}

TEST_F(ProcessorsTest, WithoutProcessorsNothingRuns) {
    // The data is missing as well, which is an error only when there are processors to run.
    auto v = version(nullptr, nullptr);
    EXPECT_TRUE(execute(v, run_of()).ok());
    EXPECT_FALSE(fs::exists(record_));
    EXPECT_TRUE(progress_.empty());
}

TEST_F(ProcessorsTest, ManifestMainClass) {
    // The key must match as a whole, so Main-Class-Path does not count. The value ends at a
    // further colon, and spaces are dropped even inside it: " a . b" gives "a.b".
    const struct {
        const char* manifest;
        std::optional<std::string> main;
    } cases[] = {
        {"Manifest-Version: 1.0\r\nMain-Class: a.b.Main\r\n", "a.b.Main"},
        {"Main-Class:a.b.Main", "a.b.Main"},
        {"Main-Class: a.b.Main:extra\n", "a.b.Main"},
        {" Main-Class : a . b\n", "a.b"},
        {"Manifest-Version: 1.0\nMain-Class-Path: x\n", std::nullopt},
        {"Manifest-Version: 1.0\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(processors::manifest_main_class(c.manifest), c.main) << c.manifest;
}

TEST_F(ProcessorsTest, ReplaceTemplateFillsIdParentAndLibraryVersions) {
    const std::string ph = "${vexlar.gameVersion}";
    pelmora::modded::PartialVersionInfo partial;
    partial.id = "quilt-loader-0.21.0-" + ph;
    partial.inheritsFrom = ph;
    // The main class carries the placeholder too, to show that it is left alone while the id, the
    // parent and the library versions are filled in.
    partial.mainClass = "keep." + ph;
    partial.libraries.push_back({*pelmora::GradleSpecifier::from_str("net.fabricmc:intermediary:" + ph)});
    partial.libraries.push_back({*pelmora::GradleSpecifier::from_str("org.quiltmc:loader:0.21.0")});
    // Both loaders must give the same result for the same input.
    for (auto* fn : {&fabric::replace_template, &quilt::replace_template}) {
        auto out = fn(partial, "1.20.1", ph);
        EXPECT_EQ(out.id, "quilt-loader-0.21.0-1.20.1");
        EXPECT_EQ(out.inheritsFrom, "1.20.1");
        EXPECT_EQ(out.libraries[0].name.to_string(), "net.fabricmc:intermediary:1.20.1");
        EXPECT_EQ(out.libraries[1].name.to_string(), "org.quiltmc:loader:0.21.0");
        EXPECT_EQ(out.mainClass, "keep." + ph);
    }
}

TEST_F(ProcessorsTest, AbandonedRunKillsTheProcessor) {
    auto v = version(Json::array({processor(Json::array())}));
    // The limit leaves the script time to write its process id, yet ends long before the 30
    // seconds of sleep.
    auto r = run(rt::with_timeout(forge::execute_processors(v, run_of("bin/slow-java")), std::chrono::milliseconds(1500)));
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is<rt::TimeoutError>());
    const std::string pid_text = slurp_file(root_ / "pid");
    // An empty file would mean the script never got going, and std::stoi would throw on it.
    ASSERT_FALSE(pid_text.empty());
    const pid_t pid = std::stoi(pid_text);
    // Killed and reaped by the time the run gave up.
    EXPECT_EQ(::kill(pid, 0), -1);
    // The permit is free again.
    EXPECT_FALSE(permit_.is_locked());
}

// A real `java` running a tiny processor compiled here.
TEST_F(ProcessorsTest, RealJavaRunsAJarProcessor) {
    auto javac = java::find_in_search_path("javac");
    auto java = java::find_in_search_path("java");
    if (!javac || !java) GTEST_SKIP() << "no JDK on PATH";
    const fs::path src = root_ / "src/demo/Patch.java";
    // Writes its second argument and the first byte read from standard input into the file named
    // by its first argument. At the end of the stream, read() gives -1.
    put_file(src,
        "package demo;\n"
        "import java.nio.file.*;\n"
        "public class Patch {\n"
        "  public static void main(String[] a) throws Exception {\n"
        "    Files.write(Paths.get(a[0]), (a[1] + \"|\" + System.in.read()).getBytes());\n"
        "  }\n"
        "}\n");
    auto compiled = java::run_bounded_child_blocking(*javac, {"-d", (root_ / "classes").string(), src.string()},
                                                     {std::chrono::seconds(60)});
    ASSERT_TRUE(compiled.ok()) << compiled.error().display();
    ASSERT_EQ(compiled->exit_code, 0) << compiled->err;
    // The entry name must mirror the package, or Java would not find demo.Patch in the jar.
    write_jar(libs_ / "demo/patch/1.0/patch-1.0.jar",
              {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: demo.Patch\n"},
               {"demo/Patch.class", slurp_file(root_ / "classes/demo/Patch.class")}});
    Json p = {{"jar", "demo:patch:1.0"},
              {"classpath", Json::array()},
              {"args", Json::array({(root_ / "patched.txt").string(), "{SIDE}"})}};
    auto r = execute(version(Json::array({p})), run_of(java->string()));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(slurp_file(root_ / "patched.txt"), "client|-1");  // standard input is empty
}

}  // namespace
}  // namespace tarnel::minecraft::test
