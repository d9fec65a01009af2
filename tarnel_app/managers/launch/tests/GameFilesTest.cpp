/*
 * Runs `process_minecraft` against loopback hosts and checks what lands on disk, what was
 * requested and which errors come back. The fixture builds a fresh visual task for each `install`,
 * parses the host's version description and blocks until the preparation ends. Tests set up the
 * hosts' files and routes first, then install, often twice, clearing the request log in between to
 * tell the second run's traffic from the first's. Files persist between installs within a test,
 * and the repeat runs rely on that.
 */
#include "tarnel_app/managers/launch/GameFiles.hpp"

#include <cstdlib>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/tests/support/AppHarness.hpp"
#include "tarnel_app/managers/minecraft/Natives.hpp"
#include "tarnel_app/tests/support/VanillaHost.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "testkit/BlockOn.hpp"

#include <gtest/gtest.h>

namespace tarnel::launch {
namespace {

namespace fs = std::filesystem;
using domain::ModLoaderType;

using testing::put_file;
using testing::sha1_hex;
using testing::slurp_file;
constexpr const char* kTime = testing::VanillaHost::kTime;

// A vanilla version, its LWJGL group, asset index and files, on two loopback
// fakes: the version-metadata service and the file host.
class GameFilesTest : public ::testing::Test {
protected:

    // Subtasks as the preparation creates them (weights included).
    TSubtasks subtasks(bool first_run) {
        task_.emplace(domain::Translation::instance_task_launch("one"));
        // Gives the task a numeric progress, which the first test reads back as a fraction.
        task_->edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
        auto sub = [&] { return task_->subtask(domain::Translation::of<domain::TranslationKey::InstanceTaskLaunchDownloadFiles>()); };
        // The arguments are positional: twelve subtasks are always made, two more for a first run,
        // and the last is left out. Swapping any would give a weight or a step to the wrong one.
        auto inner = std::make_shared<TSubtasksInner>(TSubtasksInner{
            sub(), sub(), sub(), sub(), sub(), sub(), sub(), sub(), sub(), sub(), sub(), sub(),
            first_run ? std::optional<vtask::Subtask>(sub()) : std::nullopt,
            first_run ? std::optional<vtask::Subtask>(sub()) : std::nullopt, std::nullopt});
        inner->download_files.set_weight(20.0f);
        inner->checking_files.set_weight(5.0f);
        return inner;
    }

    // Returns the result unchecked so that tests can look at failures too. `downloads` is both
    // input and output: the caller's own files go in, and the version's files are appended.
    // `first_run` acts only through the subtasks that are made.
    Result<MinecraftFiles> install(domain::StandardVersion game, std::vector<net::Downloadable>& downloads,
                                   bool deep_check = false, bool first_run = false, std::string java_path = "java") {
        // Parsed anew at each call, so a test may alter the host's version description between
        // installs.
        auto version = pelmora::read_version_info(vh_.version.dump());
        EXPECT_TRUE(version.ok());
        domain::java::JavaComponent java;
        java.path = std::move(java_path);
        // Fixed here rather than taken from the machine, so the natives marker can be compared
        // with a constant.
        java.arch = domain::java::JavaArch::X86_64;
        return testkit::block_on(runtime_, process_minecraft(app_, app_->runtime_path / "instances" / "one", std::move(version).value(), subtasks(first_run),
                                                             std::move(game), java, downloads, std::nullopt,
                                                             domain::InstanceId{7}, deep_check, 1));
    }
    // For tests that do not care about the download list: it is thrown away, and the run is not a
    // first one.
    Result<MinecraftFiles> install(domain::StandardVersion game = {"1.20.1", {}}, bool deep_check = false) {
        std::vector<net::Downloadable> downloads;
        return install(std::move(game), downloads, deep_check);
    }

    std::vector<std::string> file_requests() { return vh_.file_requests(); }
    Json hosted(const std::string& rel, const std::string& bytes) { return vh_.hosted(rel, bytes); }
    std::string zip_bytes(const std::vector<std::pair<std::string, std::string>>& entries) {
        return vh_.zip_bytes(entries);
    }

    testing::VanillaHost vh_;  // points the state's base addresses at its fakes: made first
    testing::AppHarness h_{"instances/one/instance", "temp"};
    // These references point into `h_`, so they have to be declared after it.
    rt::Runtime& runtime_ = h_.runtime;
    const fs::path& root_ = h_.root;
    AppHandle& app_ = h_.app;
    // Replaced by each install, so it shows the progress of the latest one only.
    std::optional<vtask::VisualTask> task_;  // the visual task of the last install
};

TEST_F(GameFilesTest, FirstLaunchDownloadsEverythingSecondNothing) {
    auto first = install();
    ASSERT_TRUE(first.ok()) << first.error().display_chain();
    EXPECT_EQ(first->version.id, "1.20.1");
    EXPECT_EQ(first->lwjgl.version, "3.3.1");
    EXPECT_EQ(first->assets_dir.kind, minecraft::assets::AssetsDirKind::Root);
    EXPECT_EQ(first->assets_dir.to_path_buf(), root_ / "assets");

    EXPECT_EQ(slurp_file(root_ / "libraries/net/minecraft/client/1.20.1/1.20.1.jar"), "client classes");
    EXPECT_EQ(slurp_file(root_ / "libraries/org/example/core/1.0/core-1.0.jar"), "core");
    EXPECT_EQ(slurp_file(root_ / "libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"), "lwjgl classes");
    EXPECT_EQ(slurp_file(root_ / "logging_configs/client-1.12.xml"), "<Configuration/>");
    // Objects are stored by content: the folder is the first two characters of the SHA-1, the file
    // name the whole of it.
    for (const auto& [name, bytes] : vh_.objects) {
        const std::string hash = sha1_hex(bytes);
        EXPECT_EQ(slurp_file(root_ / "assets/objects" / hash.substr(0, 2) / hash), bytes) << name;
    }
    EXPECT_EQ(slurp_file(root_ / "assets/indexes/5.json"), slurp_file(vh_.host / "indexes/5.json"));
    // This system's natives: Linux ones.
    EXPECT_EQ(slurp_file(root_ / "natives/1.20.1/liblwjgl.so"), "native code");
    // The library of another system must not be unpacked beside the Linux one.
    EXPECT_FALSE(fs::exists(root_ / "natives/1.20.1/liblwjgl.dylib"));
    // The first line is the architecture `install` sets, not one found on the host.
    EXPECT_EQ(slurp_file(root_ / "natives/1.20.1" / minecraft::kNativesMarker), "X86_64\n11 liblwjgl.so\n.\n");
    // The asset index is not among these seven, which is why it is counted below from the raw
    // request list.
    EXPECT_EQ(file_requests().size(), 7u);  // client, logging, 3 libraries, 2 objects
    // One fetch of the asset index serves the object list and the layout.
    const auto index_fetches = [&] {
        const auto all = vh_.files.requests();
        return std::count_if(all.begin(), all.end(), [](const auto& r) { return r.path == "/files/indexes/5.json"; });
    };
    EXPECT_EQ(index_fetches(), 1);
    EXPECT_TRUE(task_->make_domain_task(0).active_subtasks.empty());

    // Both counts start again from zero here. The index count of 1 below therefore means that the
    // second install fetches the index once more, although it downloads no game file.
    vh_.files.clear_requests();
    auto second = install();
    ASSERT_TRUE(second.ok()) << second.error().display_chain();
    EXPECT_EQ(file_requests(), std::vector<std::string>{});
    EXPECT_EQ(index_fetches(), 1);
    // The download step stays untouched; natives and assets weigh 10 each:
    // done are checking (5), loader info, version files, natives, assets.
    auto snapshot = task_->make_domain_task(0);
    EXPECT_TRUE(snapshot.active_subtasks.empty());
    // Done: 5 + 1 + 1 + 10 + 10 = 27. The whole: 20 for the download, 5 for checking, 10 each for
    // natives and assets, and 8 other subtasks of weight 1, which makes 53.
    EXPECT_NEAR(std::get<domain::ProgressKnown>(snapshot.progress).value, 27.0f / 53.0f, 1e-4);
}

TEST_F(GameFilesTest, DeepCheckFindsDamagedFilesOfTheRightSize) {
    ASSERT_TRUE(install().ok());
    const fs::path client = root_ / "libraries/net/minecraft/client/1.20.1/1.20.1.jar";
    // Fourteen x's, as long as the real content, so that a comparison of sizes alone sees no
    // difference.
    put_file(client, std::string(std::string_view("client classes").size(), 'x'));
    vh_.files.clear_requests();
    ASSERT_TRUE(install().ok());
    EXPECT_TRUE(file_requests().empty());
    // Pins the limit of the ordinary check: the damaged file is still there after a successful
    // install. Only the deep check below replaces it.
    EXPECT_NE(slurp_file(client), "client classes");

    ASSERT_TRUE(install({"1.20.1", {}}, true).ok());
    // Exactly one request shows that the deep check leaves the intact files alone.
    EXPECT_EQ(file_requests(), std::vector<std::string>{"/files/client.jar"});
    EXPECT_EQ(slurp_file(client), "client classes");
}

// The loader's description leaves the game release as a placeholder in its id, its parent and a
// library name; all three must come out as 1.20.1.
TEST_F(GameFilesTest, FabricIsMergedWithTheReleaseFilledIn) {
    Json fabric = {{"id", "fabric-loader-0.14.21-${vexlar.gameVersion}"},
                   {"inheritsFrom", "${vexlar.gameVersion}"},
                   {"releaseTime", kTime},
                   {"time", kTime},
                   {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                   {"libraries", Json::array({{{"name", "net.fabricmc:intermediary:${vexlar.gameVersion}"},
                                               {"url", vh_.files.url("/files/maven/")}}})},
                   {"type", "release"}};
    vh_.meta.route("GET", "/meta/fabric/v2/versions/0.14.21.json", testkit::FakeResponse::json(fabric.dump()));
    // This library has only a base address, so its path under `maven/` has to be derived from its
    // name: group, artifact, version, then the jar.
    put_file(vh_.host / "maven/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar", "intermediary");
    put_file(vh_.host / "extra.txt", "from the caller");

    // A download of the caller's own, to show that it is fetched along with the version's files.
    std::vector<net::Downloadable> downloads{net::Downloadable(vh_.files.url("/files/extra.txt"), root_ / "instances/one/extra.txt")};
    auto r = install({"1.20.1", {{ModLoaderType::Fabric, "0.14.21"}}}, downloads);
    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_EQ(r->version.id, "fabric-loader-0.14.21-1.20.1");
    EXPECT_EQ(r->version.inheritsFrom, "1.20.1");
    EXPECT_EQ(r->version.mainClass, "net.fabricmc.loader.impl.launch.knot.KnotClient");
    // Stops the test before `front()`, which is undefined on an empty list. The next check also
    // fixes the order: the loader's library comes ahead of the game's.
    ASSERT_FALSE(r->version.libraries.empty());
    EXPECT_EQ(r->version.libraries.front().name.to_string(), "net.fabricmc:intermediary:1.20.1");
    EXPECT_EQ(slurp_file(root_ / "libraries/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar"), "intermediary");
    EXPECT_EQ(slurp_file(root_ / "instances/one/extra.txt"), "from the caller");
    EXPECT_GT(downloads.size(), 1u);  // the version files were appended to the caller's list
    // The client jar keeps the game release's name.
    EXPECT_EQ(slurp_file(root_ / "libraries/net/minecraft/client/1.20.1/1.20.1.jar"), "client classes");
}

TEST_F(GameFilesTest, FailuresEndTheInstall) {
    for (auto type : {ModLoaderType::Neoforge, ModLoaderType::Forge, ModLoaderType::Fabric, ModLoaderType::Quilt}) {
        auto r = install({"1.20.1", {{type, ""}}});
        ASSERT_FALSE(r.ok());
        const std::string name(domain::to_string(type));
        // The expected text is the loader's name with its first letter in upper case, followed by
        // the fixed ending.
        EXPECT_EQ(r.error().display(), std::string(1, static_cast<char>(std::toupper(name[0]))) + name.substr(1) +
                                           " version is empty");
    }
    EXPECT_EQ(vh_.meta.request_count(), 0u);  // refused before any fetch

    // The refused attempts above installed nothing, so the client jar has to be downloaded now,
    // and its absence from the host fails the whole install. The 7 in the message is the instance
    // id passed by `install`.
    fs::remove(vh_.host / "client.jar");
    auto r = install();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), "Failed to download instance files for instance 7");
}

TEST_F(GameFilesTest, LoaderIdsThatWouldLeaveTheirFolderAreRefusedBeforeAnyDownload) {
    // Each case is a loader version of its own: a version already fetched is
    // answered from its stored copy when the service is slow.
    const std::pair<std::string, std::string> cases[] = {{"../../evil", "1.20.1-47.2.0"}, {"/tmp/evil", "1.20.1-47.2.1"}};
    for (const auto& [id, loader_version] : cases) {
        Json forge = {{"id", id},          {"inheritsFrom", "1.20.1"}, {"releaseTime", kTime},
                      {"time", kTime},     {"type", "release"},        {"libraries", Json::array()}};
        vh_.serve_loader("forge", loader_version, forge);
        // The metadata has to be fetched to learn the id, so only the file host must stay silent.
        // Clearing its log keeps each case's check its own.
        vh_.files.clear_requests();
        auto r = install({"1.20.1", {{ModLoaderType::Forge, loader_version}}});
        ASSERT_FALSE(r.ok()) << id;
        EXPECT_EQ(r.error().display(), "Refusing version id \"" + id + "\": it would leave its folder");
        // Uses the raw list, so that a fetch of the asset index would fail the test as well.
        EXPECT_TRUE(vh_.files.requests().empty()) << id;
    }
}

// A shell script stands in for Java and records its arguments, so the command line of a processor
// can be checked without running one.
TEST_F(GameFilesTest, ForgeProcessorsRunOnTheFirstPreparationOnly) {
    const fs::path record = root_ / "argv.txt";
    // Writes one argument per line and appends to the record, so a second run would lengthen the
    // file instead of leaving it the same. `$@` does not include the program's own name.
    put_file(root_ / "bin/java", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + record.string() + "'\n");
    fs::permissions(root_ / "bin/java", fs::perms::owner_all);
    // The jar holds nothing but a manifest: its `Main-Class` is where the class name in the
    // expected command line comes from.
    const std::string installer = zip_bytes({{"META-INF/MANIFEST.MF", "Main-Class: net.minecraftforge.installertools.Main\n"}});
    // The processor's arguments use two kinds of value: `{MINECRAFT_JAR}` stands for the client
    // jar, and `{MAPPINGS}` is looked up in `data` on the client side. The bracketed coordinate
    // there becomes a path under the libraries folder, with `@txt` giving the extension.
    Json forge = {{"id", "1.20.1-forge-47.2.0"},
                  {"inheritsFrom", "1.20.1"},
                  {"releaseTime", kTime},
                  {"time", kTime},
                  {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
                  {"libraries",
                   Json::array({{{"name", "net.minecraftforge:installertools:1.3.0"},
                                 {"downloads", {{"artifact", hosted("net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar", installer)}}}}})},
                  {"type", "release"},
                  {"data", {{"MAPPINGS", {{"client", "[de.oceanlabs.mcp:mcp_config:1.20.1@txt]"}, {"server", ""}}}}},
                  {"processors",
                   Json::array({{{"jar", "net.minecraftforge:installertools:1.3.0"},
                                 {"classpath", Json::array()},
                                 {"args", Json::array({"--task", "MCP_DATA", "--input", "{MINECRAFT_JAR}", "--output", "{MAPPINGS}"})}}})}};
    vh_.meta.route("GET", "/meta/forge/v2/versions/1.20.1-47.2.0.json", testkit::FakeResponse::json(forge.dump()));

    std::vector<net::Downloadable> downloads;
    // The `true` marks a first run, which adds the two optional subtasks; the path leads to the
    // script instead of a real Java.
    auto first = install({"1.20.1", {{ModLoaderType::Forge, "1.20.1-47.2.0"}}}, downloads, false, true,
                         (root_ / "bin/java").string());
    ASSERT_TRUE(first.ok()) << first.error().display_chain();
    const fs::path libs = root_ / "libraries";
    const std::vector<std::string> argv = {
        "-cp", (libs / "net/minecraftforge/installertools/1.3.0/installertools-1.3.0.jar").string(),
        "net.minecraftforge.installertools.Main", "--task", "MCP_DATA", "--input",
        (libs / "net/minecraft/client/1.20.1/1.20.1.jar").string(), "--output",
        (libs / "de/oceanlabs/mcp/mcp_config/1.20.1/mcp_config-1.20.1.txt").string()};
    std::string expected;
    for (const auto& a : argv) expected += a + "\n";
    EXPECT_EQ(slurp_file(record), expected);

    // The same loader and the same script, but not as a first run: the record must be exactly as
    // the first install left it.
    std::vector<net::Downloadable> again;
    ASSERT_TRUE(install({"1.20.1", {{ModLoaderType::Forge, "1.20.1-47.2.0"}}}, again, false, false,
                        (root_ / "bin/java").string())
                    .ok());
    EXPECT_EQ(slurp_file(record), expected);  // no `.setup`, no processors
}

}  // namespace
}  // namespace tarnel::launch
