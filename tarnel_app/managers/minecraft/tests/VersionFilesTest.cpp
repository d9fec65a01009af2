/*
 * Expands a generated version document into the ordered list of files to download and compares it
 * with a list worked out separately from the same JSON. A fake server supplies the LWJGL metadata
 * and the asset index, while the download addresses themselves are only compared as text. Other
 * tests cover a version merged with a loader, and the errors for a failing index, missing entries
 * and unsuitable ids. The launch log is checked along the way, both as event text and as plain
 * messages.
 */
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"

#include "GeneratedVersion.hpp"
#include "MetaFixture.hpp"
#include "pelmora/modded/PartialVersionInfo.hpp"

namespace tarnel::minecraft::test {
namespace {

class VersionFilesTest : public MetaFixture {
protected:
    // The base class comes first: the index address and the routes below need its server.
    void SetUp() override {
        MetaFixture::SetUp();
        gen_ = generate_version(300, 500, "https://libraries.example/", server_.url("/assets/5.json"));
        server_.route("GET", "/meta/minecraft/v2/libraries/org.lwjgl3/3.3.1.json", testkit::FakeResponse::json(gen_.lwjgl.dump()));
        server_.route("GET", "/assets/5.json", testkit::FakeResponse::json(gen_.assets.dump()));
    }

    // The log goes in by value, but its callbacks refer to locals of the test, which outlive the
    // call because it waits for the result.
    Result<VersionFiles> expand(pelmora::VersionInfo v, std::optional<LaunchLog> log = std::nullopt,
                                pelmora::Os os = pelmora::Os::Osx) {
        VersionFilesContext ctx{src(), root_, "https://assets.example/"};
        return run(version_info_files(std::move(ctx), std::move(v), {os, "13.4.1"}, std::move(log)));
    }
    // Parses the document anew on each call, so a test can change its copy without affecting
    // another.
    pelmora::VersionInfo version() { return pelmora::read_version_info(gen_.version.dump()).value(); }

    GeneratedVersion gen_;
};

// The entries the generator's libraries must give on x86-64 macOS, in order.
std::vector<std::string> expected_library_urls(const Json& libraries) {
    std::vector<std::string> out;
    std::size_t i = 0;
    for (const auto& lib : libraries) {
        const auto& d = lib["downloads"];
        if (d.contains("artifact")) {
            // A library with two rules, or whose first rule names linux, counts as not meant for
            // macOS. The size is tested first, so the "os" entry is not read when there are two
            // rules.
            const bool only_other = lib.contains("rules") && (lib["rules"].size() == 2 || lib["rules"][0]["os"]["name"] == "linux");
            if (!only_other) out.push_back(d["artifact"]["url"]);
        } else {
            // Without a main artifact, the macOS natives are the file to fetch.
            out.push_back(d["classifiers"]["natives-macos"]["url"]);
        }
        ++i;
    }
    return out;
}

TEST_F(VersionFilesTest, VanillaExpandsInOrder) {
    std::vector<std::string> messages;
    std::string file;
    // The first callback receives the formatted event text, as it would go into a file, and the
    // second the bare message.
    LaunchLog log{[&](std::string_view text) -> Result<void> {
                      file += text;
                      return {};
                  },
                  [&](std::string_view m) { messages.emplace_back(m); }};
    auto files = expand(version(), log);
    ASSERT_TRUE(files.ok()) << files.error().display();
    const auto& list = files->downloads;
    EXPECT_EQ(files->lwjgl.version, "3.3.1");

    // The order under test: logging configuration, client jar, version libraries, LWJGL libraries,
    // then assets.
    std::vector<std::string> expected;
    expected.push_back(gen_.version["logging"]["client"]["file"]["url"]);
    expected.push_back("https://libraries.example/client.jar");
    auto version_libs = expected_library_urls(gen_.version["libraries"]);
    auto lwjgl_libs = expected_library_urls(gen_.lwjgl["libraries"]);
    expected.insert(expected.end(), version_libs.begin(), version_libs.end());
    // The generated LWJGL libraries share their files with version libraries: listed once.
    std::erase_if(lwjgl_libs, [&](const std::string& url) {
        return std::find(version_libs.begin(), version_libs.end(), url) != version_libs.end();
    });
    // Nothing is left after the shared files are removed, so the LWJGL part adds no entries and
    // does not shift the assets.
    EXPECT_TRUE(lwjgl_libs.empty());
    expected.insert(expected.end(), lwjgl_libs.begin(), lwjgl_libs.end());
    // Only makes room for the right number of assets; the sorted pass below overwrites these
    // entries.
    for (const auto& [name, obj] : gen_.assets["objects"].items()) {
        (void)name;
        const std::string hash = obj["hash"];
        expected.push_back("https://assets.example/" + hash.substr(0, 2) + "/" + hash);
    }
    std::vector<std::string> urls;
    for (const auto& d : list) urls.push_back(d.url);
    // The objects of the index come in name order.
    std::vector<std::pair<std::string, std::string>> objects;
    for (const auto& [name, obj] : gen_.assets["objects"].items()) objects.emplace_back(name, obj["hash"]);
    std::sort(objects.begin(), objects.end());
    // Two leading files and 180 libraries put the first asset at index 182.
    const std::size_t first_asset = 2 + version_libs.size() + lwjgl_libs.size();
    for (std::size_t k = 0; k < objects.size(); ++k)
        expected[first_asset + k] = "https://assets.example/" + objects[k].second.substr(0, 2) + "/" + objects[k].second;
    // Sizes are compared first and end the test if they differ, so the fixed indexes further down
    // stay within the list.
    ASSERT_EQ(urls.size(), expected.size());
    EXPECT_EQ(urls, expected);
    EXPECT_EQ(version_libs.size(), 180u);  // 300 libraries, three shapes of five apply

    EXPECT_EQ(list[0].path, root_ / "logging_configs" / "client-1.12.xml");
    EXPECT_EQ(list[0].size, 888u);
    EXPECT_EQ(list[1].path, root_ / "libraries/net/minecraft/client/1.20.1/1.20.1.jar");
    EXPECT_EQ(list[2].path, root_ / "libraries/com/example/g0/lib0/1.0.0/lib0-1.0.0.jar");
    // Going up two levels strips the file name and the folder named after the first two characters
    // of the hash.
    EXPECT_EQ(list[first_asset].path.to_path().parent_path().parent_path(), root_ / "assets/objects");

    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "LWJGL Meta org.lwjgl3 - 3.3.1");
    EXPECT_TRUE(messages[1].starts_with("Libraries (180): \n\t-> /com/example/g0/lib0/1.0.0/lib0-1.0.0.jar\n\t-> /"))
        << messages[1].substr(0, 200);
    EXPECT_EQ(messages[2], "Client Main Jar: " + (root_ / "libraries/net/minecraft/client/1.20.1/1.20.1.jar").string());
    // An event takes three lines, and the list of libraries adds 180 more inside its message,
    // which makes 189.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3 * 3 + 180);  // three events, one line per library
    EXPECT_NE(file.find("<log4j:Event logger=\"VEXLAR\" timestamp=\""), std::string::npos);
    EXPECT_NE(file.find("level=\"INFO\" thread=\"N/A\">\n\t<log4j:Message><![CDATA[LWJGL Meta org.lwjgl3 - 3.3.1]]></log4j:Message>\n</log4j:Event>\n"),
              std::string::npos);
}

TEST_F(VersionFilesTest, MergedVersionTakesTheParentClientJar) {
    auto loader = pelmora::modded::read_partial_version_info(loader_doc("fabric-loader-0.14.21-${vexlar.gameVersion}")).value();
    auto merged = pelmora::modded::merge_partial_version(std::move(loader), version()).value();
    auto v = version();
    // Without the logging configuration the client jar moves to index 0, in both versions. The
    // merged one has the loader's id, yet its jar must lie under the parent's 1.20.1.
    v.logging.reset();
    merged.logging.reset();
    auto files = expand(merged);
    ASSERT_TRUE(files.ok()) << files.error().display();
    EXPECT_EQ(files->downloads[0].path, root_ / "libraries/net/minecraft/client/1.20.1/1.20.1.jar");
    EXPECT_EQ(expand(v).value().downloads[0].url, "https://libraries.example/client.jar");
}

TEST_F(VersionFilesTest, FailuresEndTheOperation) {
    // The index is requested after the libraries and client jar have been logged, so this failure
    // comes late enough to show that earlier messages remain.
    server_.route("GET", "/assets/5.json", testkit::FakeResponse::with_status(500));
    std::string file;
    LaunchLog log{[&](std::string_view text) -> Result<void> {
                      file += text;
                      return {};
                  },
                  {}};
    auto failed = expand(version(), log);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), "Failed to fetch asset index from `" + server_.url("/assets/5.json") +
                                            "`: 500 Internal Server Error");
    EXPECT_NE(file.find("Client Main Jar"), std::string::npos);  // written messages stay
    // The index works again, so the errors below come from the changes to the document.
    server_.route("GET", "/assets/5.json", testkit::FakeResponse::json(gen_.assets.dump()));

    auto no_client = version();
    no_client.downloads.erase("client");
    auto r = expand(no_client);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().display().find("`client`"), std::string::npos);

    auto no_requires = version();
    // The list is present but empty, which gets an error of its own.
    no_requires.requires_ = std::vector<pelmora::Dependency>{};
    EXPECT_EQ(expand(no_requires).error().display(), "Version info requires has no elements.");

    auto evil = version();
    // The id becomes a file name under logging_configs, and "../" parts would lead out of that
    // folder.
    evil.logging->at("client").file.id = "../../../.bashrc";
    EXPECT_NE(expand(evil).error().display().find("Refusing logging configuration id"), std::string::npos);
    auto evil_id = version();
    // The version id names both a folder and the jar in it, so it is held to the same rule.
    evil_id.id = "../../x";
    EXPECT_NE(expand(evil_id).error().display().find("Refusing client version id"), std::string::npos);

}

}  // namespace
}  // namespace tarnel::minecraft::test
