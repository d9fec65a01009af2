/*
 * Tests how server folders without a database row are taken in at the start-up load, and how
 * loader and name are worked out from what such a folder holds. The main test builds a whole
 * `servers` directory from a table, takes a snapshot, loads once, and then compares rows, the
 * server list, states and the files on disk with the table. Two smaller tables check `loader_of`
 * and `name_from_folder` on their own. The cases share one library and one load, so their folder
 * names must differ.
 */
#include "tarnel_app/managers/server/FolderAdoption.hpp"

#include <unistd.h>

#include <map>

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/managers/server/Deletion.hpp"
#include "tarnel_app/managers/server/Records.hpp"
#include "tarnel_app/managers/server/tests/ServerFixture.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerGroup.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::server_test {
namespace {

using domain::server::LaunchConfig;

// A jar holding `entries` (name to content).
void write_jar(const fs::path& path, const std::map<std::string, std::string>& entries) {
    // A failed ASSERT in this helper leaves the helper and not the test that called it. `finish`
    // must come last, as it writes the zip's directory, without which the jar cannot be read.
    fs::create_directories(path.parent_path());
    auto zip = compression::ZipWriter::create(path);
    ASSERT_TRUE(zip.ok()) << zip.error().display();
    for (const auto& [name, content] : entries) ASSERT_TRUE(zip->add_bytes(name, content).ok());
    ASSERT_TRUE(zip->finish().ok());
}

std::string version_json(const std::string& id) {
    // The id is pasted in unescaped, so it must hold no quotes or backslashes.
    return R"({"id": ")" + id + R"(", "name": ")" + id + R"(", "world_version": 3465, "protocol_version": 763, "stable": true})";
}

void write_config(const fs::path& root, const LaunchConfig& config) {
    // Written with the application's own serializer, so the tests follow its format. The file goes
    // beside the `server` folder, not into it.
    write_file(root / "modloader_config.json", domain::server::write_launch_config(config));
}

// Every entry below `dir` (links not followed): a file's bytes, a link's target, "<dir>".
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error-code forms keep the walk from throwing: a folder that is missing gives an empty
    // map, and an error ends the walk early.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = fs::relative(it->path(), dir).string();
        // The link test has to come first, because `is_directory` follows links and would report a
        // linked folder as a plain one.
        if (it->is_symlink()) out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) out[rel] = "<dir>";
        else out[rel] = slurp(it->path());
    }
    return out;
}

// The row's columns the adoption sets.
struct Row {
    // The defaults are what a row holds when the folder says nothing about a column, so a case
    // spells out just what differs: `Row{"old", "1.14.4"}` also demands port 25565, 20 players and
    // no icon.
    std::string name;
    std::string game_version;
    std::string server_type = "vanilla";
    std::optional<std::string> modloader_type, modloader_version;
    std::int32_t port = 25565;
    std::string motd = "A Minecraft Server";
    std::int32_t max_players = 20;
    bool online_mode = true;
    std::optional<std::int32_t> icon_revision;
    bool operator==(const Row&) const = default;
};

// Lets gtest print a row by its columns when a comparison fails, in place of raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.name << ", " << r.game_version << ", " << r.server_type << ", "
              << r.modloader_type.value_or("-") << " " << r.modloader_version.value_or("-") << ", port " << r.port
              << ", motd " << r.motd << ", max " << r.max_players << ", online " << r.online_mode << ", icon "
              << r.icon_revision.value_or(0) << "}";
}

Row row_of(const db::server::Data& d) {
    // Filled by position, so the order here has to follow the fields of `Row`. The three
    // neighbouring strings would compile in a wrong order too.
    return Row{d.name,         d.game_version, d.server_type, d.modloader_type, d.modloader_version,
               d.port,         d.motd,         d.max_players, d.online_mode,    d.icon_revision};
}

// Listed folders get a row. Removed ones are deleted: an empty folder, or one still marked as
// pending. Kept ones stay on disk without a row, because they are a link or hold no `server`
// folder.
enum class Outcome { Listed, Removed, Kept };

struct FolderCase {
    const char* what;
    std::string folder;
    // `outside` is a directory beyond `servers` where a case puts the targets of its links, so
    // that the test can see whether a link was followed.
    std::function<void(const fs::path& root, const fs::path& outside)> make;
    Outcome outcome;
    Row row;  // when listed
};

// The folders of `servers` with no row, at the start-up load: a server folder
// is listed from what it holds, and no file of any folder changes.
TEST(ServerFolderAdoption, AFolderWithoutARowIsListedFromWhatItHolds) {
    ServerLibrary lib;
    // This server has its row already. It must come through the load unchanged and must not be
    // listed a second time.
    const ServerId kept = lib.add_server("recorded");
    testkit::TempDir outside;
    // The name holds a byte that is not UTF-8, a newline and an escape character. The row must
    // keep the raw bytes as its folder, or the server could not be found again, while the display
    // name gets a readable form.
    const std::string hostile = "bad\xff\nname\x1b_17";
    const std::vector<FolderCase> cases = {
        {"vanilla with jar version", "Vanilla Box_1767000000000",
         [](const fs::path& root, const fs::path&) {
             write_jar(root / "server" / "server.jar", {{"version.json", version_json("1.20.1")}, {"a/B.class", "x"}});
             write_file(root / "server" / "server.properties",
                        "#Minecraft server properties\r\nserver-port=25570\r\nmotd=Hello \\u00e9 world\r\n"
                        "max-players=7\r\nonline-mode=false\r\n");
             write_file(root / "server" / "eula.txt", "eula=true\n");
             write_file(root / "server" / "world" / "level.dat", "the user's world");
             // An icon file in the server's folder gives the row icon revision 1.
             write_file(root / "icon.png", "\x89PNG\r\n\x1a\n");
         },
         Outcome::Listed,
         Row{"Vanilla Box", "1.20.1", "vanilla", {}, {}, 25570, "Hello \xc3\xa9 world", 7, false, 1}},
        {"a version with a build after it, a port out of range", "old_1",
         [](const fs::path& root, const fs::path&) {
             // The version ends before the blank and slash, so `1.14.4 / a1b2c3` gives `1.14.4`.
             write_jar(root / "server" / "server.jar", {{"version.json", version_json("1.14.4 / a1b2c3")}});
             // 70000 is above the highest port and `many` is no number. Both are passed over one
             // by one, the defaults stay, and the folder is still listed.
             write_file(root / "server" / "server.properties", "server-port=70000\nmax-players=many\n");
         },
         Outcome::Listed, Row{"old", "1.14.4"}},
        {"fabric from its launch configuration and library", "Fab_1767000000001",
         [](const fs::path& root, const fs::path&) {
             // Three sources come together: the game version from the jar, the loader from the
             // launch file's name, and the loader version from the one folder in its library.
             write_jar(root / "server" / "server.jar", {{"version.json", version_json("1.21")}});
             LaunchConfig config;
             config.jar_path = "fabric-server-launch.jar";
             write_config(root, config);
             fs::create_directories(root / "server" / "libraries" / "net" / "fabricmc" / "fabric-loader" / "0.15.11");
             write_file(root / "server" / "fabric-server-launch.jar", "launcher");
         },
         Outcome::Listed, Row{"Fab", "1.21", "modded", "fabric", "0.15.11"}},
        {"quilt whose library holds two loader versions", "Quilted_1767000000004",
         [](const fs::path& root, const fs::path&) {
             LaunchConfig config;
             config.jar_path = "quilt-server-launch.jar";
             write_config(root, config);
             // Two version folders leave it open which one is in use, so the loader version stays
             // empty rather than guessed. Without a server jar the game version is `unknown`.
             for (const char* v : {"0.26.0", "0.26.1"})
                 fs::create_directories(root / "server" / "libraries" / "org" / "quiltmc" / "quilt-loader" / v);
         },
         Outcome::Listed, Row{"Quilted", "unknown", "modded", "quilt", {}}},
        {"forge from its argument file, without a jar", "Forged_1767000000002",
         [](const fs::path& root, const fs::path&) {
             LaunchConfig config;
             config.main_class = "cpw.mods.bootstraplauncher.BootstrapLauncher";
             config.extra_jvm_args = {"-p", "libraries/cpw/mods/bootstraplauncher/1.1.2/bootstraplauncher-1.1.2.jar"};
             // With no jar to ask, the game version comes from `--fml.mcVersion` and the loader
             // version from `--fml.forgeVersion`.
             config.extra_game_args = {"--launchTarget",   "forgeserver", "--fml.forgeVersion", "47.2.0",
                                       "--fml.mcVersion", "1.20.1",      "--fml.forgeGroup",   "net.minecraftforge"};
             write_config(root, config);
             fs::create_directories(root / "server" / "mods");
         },
         Outcome::Listed, Row{"Forged", "1.20.1", "modded", "forge", "47.2.0"}},
        {"without a jar", "bare_1767000000003",
         [](const fs::path& root, const fs::path&) { write_file(root / "server" / "eula.txt", "eula=false\n"); },
         Outcome::Listed, Row{"bare", "unknown"}},
        {"every file damaged", "broken_5",
         [](const fs::path& root, const fs::path& outside) {
             // No damaged file stops the adoption. The unreadable configuration still counts as a
             // sign of a loader, so the row is `modded` with no type or version; a directory in
             // place of the properties leaves the defaults.
             write_file(root / "server" / "server.jar", "not a zip");
             write_file(root / "modloader_config.json", "{not json");
             fs::create_directories(root / "server" / "server.properties");
             // A link where the icon belongs is not followed.
             write_file(outside / "icon.png", "png");
             fs::create_symlink(outside / "icon.png", root / "icon.png");
         },
         Outcome::Listed, Row{"broken", "unknown", "modded"}},
        {"a jar that is a link", "linkedjar_6",
         [](const fs::path& root, const fs::path& outside) {
             // The linked jar names 1.19.2, yet the row must say `unknown`: reading through the
             // link would take facts from outside the folder.
             write_jar(outside / "server.jar", {{"version.json", version_json("1.19.2")}});
             fs::create_directories(root / "server");
             fs::create_symlink(outside / "server.jar", root / "server" / "server.jar");
         },
         Outcome::Listed, Row{"linkedjar", "unknown"}},
        {"a hostile name", hostile,
         [](const fs::path& root, const fs::path&) { write_file(root / "server" / "eula.txt", "eula=true\n"); },
         Outcome::Listed, Row{rt_path::readable_name("bad\xff\nname\x1b"), "unknown"}},
        {"empty", "empty_7", [](const fs::path& root, const fs::path&) { fs::create_directories(root); }, Outcome::Removed,
         {}},
        {"marked pending", "pending_8",
         [](const fs::path& root, const fs::path&) {
             write_jar(root / "server" / "server.jar", {{"version.json", version_json("1.20.1")}});
             // The marker outweighs the content. This folder holds a good jar and would be listed
             // without it, but its creation did not get as far as the row.
             write_file(root / std::string(domain::kPendingRowMarkerName), "");
         },
         Outcome::Removed, {}},
        {"a link", "linked_9",
         [](const fs::path& root, const fs::path& outside) {
             write_jar(outside / "elsewhere" / "server" / "server.jar", {{"version.json", version_json("1.20.1")}});
             fs::create_directories(root.parent_path());
             // The folder itself is a link to a complete server. It is neither adopted nor
             // deleted, and its target has to stay as it was.
             fs::create_directory_symlink(outside / "elsewhere", root);
         },
         Outcome::Kept, {}},
        {"no server folder", "notes_10",
         [](const fs::path& root, const fs::path&) { write_file(root / "todo.txt", "build a castle"); }, Outcome::Kept,
         {}},
    };
    const fs::path servers = lib.root / "servers";
    for (const auto& c : cases) c.make(servers / c.folder, outside.path());
    // Taken after the folders are made and before the load, so a later difference is the load's
    // doing.
    const auto before = snapshot(servers);
    const auto outside_before = snapshot(outside.path());

    ASSERT_TRUE(lib.run(server::load_servers(lib.manager())).ok());

    auto rows = lib.run(lib.client().server().find_many({}).exec());
    ASSERT_TRUE(rows.ok()) << rows.error().display();
    // Keyed by the stored folder name, byte for byte, so the hostile name is found just by its raw
    // form.
    std::map<std::string, db::server::Data> by_folder;
    for (auto& r : *rows) by_folder.emplace(r.shortpath, r);
    auto listed = lib.run(server::list_servers(lib.manager()));
    ASSERT_TRUE(listed.ok()) << listed.error().display();
    // The public list is checked besides the table, as a row alone would not prove that the
    // manager knows the server.
    std::set<std::int32_t> listed_ids;
    for (const auto& s : *listed) listed_ids.insert(s.id.value);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path root = servers / c.folder;
        const auto row = by_folder.find(c.folder);
        switch (c.outcome) {
            case Outcome::Listed:
                // An ASSERT, because the iterator is dereferenced on the next line.
                ASSERT_NE(row, by_folder.end());
                EXPECT_EQ(row_of(row->second), c.row);
                EXPECT_EQ(row->second.group_id, 1) << "the default group";
                EXPECT_TRUE(listed_ids.contains(row->second.id));
                // Stopped without a failed task: an adopted server counts as installed, and no
                // install is started for it.
                EXPECT_EQ(lib.state(ServerId{row->second.id}), server::ServerState(server::Stopped{}));
                break;
            case Outcome::Removed:
                EXPECT_EQ(row, by_folder.end());
                // `symlink_status` looks at the entry itself. A plain `exists` follows links and
                // would call a dangling one missing.
                EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
                break;
            case Outcome::Kept:
                EXPECT_EQ(row, by_folder.end());
                EXPECT_TRUE(fs::exists(fs::symlink_status(root)));
                break;
        }
    }
    // Nothing was written: what stays is as it was, byte for byte.
    auto expected = before;
    for (const auto& c : cases)
        if (c.outcome == Outcome::Removed)
            std::erase_if(expected, [&](const auto& e) {
                // The slash keeps the match to one folder: without it, dropping `empty_7` would
                // also drop a folder named `empty_70`.
                return e.first == c.folder || e.first.starts_with(c.folder + "/");
            });
    EXPECT_EQ(snapshot(servers), expected);
    EXPECT_EQ(snapshot(outside.path()), outside_before);
    EXPECT_TRUE(by_folder.contains("recorded_1"));
    EXPECT_TRUE(lib.state(kept));

    // A second load finds every folder recorded: nothing is listed twice.
    ASSERT_TRUE(lib.run(server::load_servers(lib.manager())).ok());
    auto again = lib.run(lib.client().server().find_many({}).exec());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->size(), rows->size());

    // A listed server can be deleted: its own folder goes, through its raw name.
    const ServerId hostile_id{by_folder.at(hostile).id};
    ASSERT_TRUE(lib.run(server::delete_server(lib.manager(), hostile_id)).ok());
    EXPECT_FALSE(fs::exists(servers / hostile));
    // A neighbour's file still stands, so the deletion stayed within the one folder despite the
    // odd bytes in its name.
    EXPECT_TRUE(fs::exists(servers / "bare_1767000000003" / "server" / "eula.txt"));
}

TEST(ServerFolderAdoption, ALaunchConfigurationNamesItsLoader) {
    // Builds a configuration from the four places a loader can show itself: the jar's name, the
    // JVM arguments, the game arguments and the classpath.
    auto config = [](std::optional<std::string> jar, std::vector<std::string> jvm, std::vector<std::string> game,
                     std::vector<std::string> classpath = {}) {
        LaunchConfig c;
        c.jar_path = std::move(jar);
        c.extra_jvm_args = std::move(jvm);
        c.extra_game_args = std::move(game);
        c.classpath = std::move(classpath);
        return c;
    };
    using server::LaunchedLoader;
    // The version is the folder under the artifact's name. NeoForge has the loader version alone
    // there, so no game version follows from it; Forge has both, and `1.20.1-47.2.0` splits at the
    // first dash into game and loader.
    const std::string neo_path = "libraries/net/neoforged/neoforge/20.4.237/neoforge-20.4.237-universal.jar";
    const std::string forge_path = "libraries/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-server.jar";
    struct Case {
        const char* what;
        LaunchConfig config;
        // Holds type, loader version and game version in that order; either version may be
        // missing. No value at all means that no loader was recognised.
        std::optional<LaunchedLoader> loader;
    };
    // Arguments count as `--key value` and as `--key=value`. The group `net.neoforged` turns
    // Forge's arguments into NeoForge. Where the launch target says `neoforgeserver`, the Forge
    // library earlier in the class path must not win. In old jar names the first dash ends the
    // game version and `-universal` is cut off, so
    // `forge-1.7.10-10.13.4.1614-1.7.10-universal.jar` gives loader version `10.13.4.1614-1.7.10`.
    const Case cases[] = {
        {"nothing", config({}, {}, {}), std::nullopt},
        {"a jar of its own", config("custom.jar", {}, {}), std::nullopt},
        {"fabric", config("fabric-server-launch.jar", {}, {}), LaunchedLoader{"fabric", {}, {}}},
        {"quilt", config("quilt-server-launch.jar", {}, {}), LaunchedLoader{"quilt", {}, {}}},
        {"forge by its arguments", config({}, {}, {"--launchTarget", "forgeserver", "--fml.forgeVersion", "47.2.0", "--fml.mcVersion", "1.20.1"}),
         LaunchedLoader{"forge", "47.2.0", "1.20.1"}},
        {"forge's arguments with =", config({}, {}, {"--fml.forgeVersion=47.2.0", "--fml.mcVersion=1.20.1"}),
         LaunchedLoader{"forge", "47.2.0", "1.20.1"}},
        {"neoforge by its arguments", config({}, {}, {"--launchTarget", "neoforgeserver", "--fml.neoForgeVersion", "20.4.237", "--fml.mcVersion", "1.20.4"}),
         LaunchedLoader{"neoforge", "20.4.237", "1.20.4"}},
        {"neoforge of 1.20.1, named forge of its group",
         config({}, {}, {"--fml.forgeVersion", "47.1.106", "--fml.forgeGroup", "net.neoforged", "--fml.mcVersion", "1.20.1"}),
         LaunchedLoader{"neoforge", "47.1.106", "1.20.1"}},
        {"neoforge by its target alone, the version from its library",
         config({}, {"-DlegacyClassPath=" + forge_path + ":" + neo_path}, {"--launchTarget", "neoforgeserver"}),
         LaunchedLoader{"neoforge", "20.4.237", {}}},
        {"forge by its library", config({}, {}, {}, {forge_path}), LaunchedLoader{"forge", "47.2.0", "1.20.1"}},
        {"neoforge of 1.20.1 by its library",
         config({}, {"-DlegacyClassPath=libraries/net/neoforged/forge/1.20.1-47.1.106/forge-1.20.1-47.1.106-universal.jar"}, {}),
         LaunchedLoader{"neoforge", "47.1.106", "1.20.1"}},
        {"a library folder that is no version", config({}, {}, {}, {"libraries/net/fabricmc/fabric-loader/x y/a.jar"}),
         std::nullopt},
        {"an old forge jar", config("forge-1.12.2-14.23.5.2859.jar", {}, {}), LaunchedLoader{"forge", "14.23.5.2859", "1.12.2"}},
        {"an old universal forge jar", config("forge-1.7.10-10.13.4.1614-1.7.10-universal.jar", {}, {}),
         LaunchedLoader{"forge", "10.13.4.1614-1.7.10", "1.7.10"}},
        {"a version that is no version", config({}, {}, {"--fml.forgeVersion", "../../x", "--fml.mcVersion", "1.20.1\n"}),
         LaunchedLoader{"forge", {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A malformed version is dropped by itself: `../../x` and a version with a newline leave
        // the loader `forge` with both versions empty. Such text would otherwise reach the row.
        EXPECT_EQ(server::loader_of(c.config), c.loader);
    }
}

// The reverse of building a folder name: a last `_` followed by digits alone is taken for the time
// and cut off, once. `a_b_12` gives `a_b`, while `a_b_12x` stays whole.
TEST(ServerFolderAdoption, AFolderNameGivesTheServersName) {
    // The stamp goes just when a name remains. `_123` has nothing before it and stays; `  _1` has
    // blanks alone, so it is trimmed to `_1`. A lone blank falls back to `server`, and bytes that
    // cannot be shown come out as escapes such as `\xff`.
    const std::pair<std::string, std::string> cases[] = {
        {"My Server_1767000000000", "My Server"},
        {"My Server", "My Server"},
        {"a_b_12", "a_b"},
        {"a_b_12x", "a_b_12x"},
        {"_123", "_123"},
        {"  _1", "_1"},
        {" ", "server"},
        {"caf\xc3\xa9_1", "caf\xc3\xa9"},
        {"\xff\t_1", "\\xff\\x09"},
    };
    for (const auto& [folder, name] : cases) {
        // The trace uses the readable form because some of these names hold bytes that a terminal
        // cannot show.
        SCOPED_TRACE(rt_path::readable_name(folder));
        auto checked = rt_path::FolderName::make(folder);
        // The names must pass as folder names first, since the checked value is dereferenced
        // below.
        ASSERT_TRUE(checked.ok());
        EXPECT_EQ(server::name_from_folder(*checked), name);
    }
}

}  // namespace
}  // namespace tarnel::server_test
