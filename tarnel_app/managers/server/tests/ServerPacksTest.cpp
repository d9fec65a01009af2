/*
 * Tests how a server is made from a modpack and later reinstalled, first through the small parsing
 * functions, then through whole installs. ModpackServers builds a pack, routes it as a CurseForge
 * file or a Modrinth version, creates the server and returns its id; installed() then waits for
 * the install to end and gives its error, if there is one. After that the tests read the server's
 * folder, its database row and the number of fetches. Creating can succeed where the install then
 * fails, so a good result from it proves nothing about the files.
 */
#include "tarnel_app/managers/server/ServerPacks.hpp"

#include "tarnel_app/managers/server/ModpackInstall.hpp"
#include "tarnel_app/managers/server/PlayerLists.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_app/managers/server/ServerSettings.hpp"
#include "tarnel_app/managers/server/tests/PackHosts.hpp"
#include "tarnel_app/managers/settings/tests/CleanupHold.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::server_test {
namespace {

using server::CurseforgeModpackSource;
using server::ModrinthModpackSource;
using server::Stopped;

TEST(ServerPackInfo, CurseForgeGameVersionAndLoaderFiles) {
    using V = std::vector<std::string>;
    // The version is picked out of a mixed list: a loader name and a side label are passed over,
    // and so is "1.20.1-Snapshot" in favour of "1.19.2". Without a plain version the entry itself
    // comes back, and only the empty list gives "unknown".
    EXPECT_EQ(server::curseforge_pack_game_version(V{"Forge", "1.20.1", "Server"}), "1.20.1");
    EXPECT_EQ(server::curseforge_pack_game_version(V{"1.20.1-Snapshot", "1.19.2"}), "1.19.2");
    EXPECT_EQ(server::curseforge_pack_game_version(V{"NeoForge"}), "NeoForge");
    EXPECT_EQ(server::curseforge_pack_game_version(V{}), "unknown");

    const testkit::TempDir scratch("tarnel-loader");
    const auto dir = scratch.path() / "server";
    // No loader at all differs from a loader whose version is nullopt: a launcher jar names the
    // loader but not its version.
    struct Case {
        std::vector<std::string> names;
        std::optional<server::DetectedLoader> loader;
    };
    // The version is the text after the loader's prefix, so "forge-1.20.1-47.2.0-installer.jar"
    // gives "1.20.1-47.2.0", while "-universal" stays part of it. The match heeds case
    // ("Forge-1.jar" is no loader), the fabric launcher wins over a forge jar beside it, and
    // "forge-.jar" gives an empty version, not a missing one.
    const Case cases[] = {
        {{"forge-1.20.1-47.2.0-installer.jar"}, server::DetectedLoader{"forge", "1.20.1-47.2.0"}},
        {{"forge-1.20.1-47.2.0-universal.jar"}, server::DetectedLoader{"forge", "1.20.1-47.2.0-universal"}},
        {{"neoforge-21.1.77.jar"}, server::DetectedLoader{"neoforge", "21.1.77"}},
        {{"neoforge-21.1.77-installer.jar"}, server::DetectedLoader{"neoforge", "21.1.77-installer"}},
        {{"fabric-server-launch.jar", "forge-1.jar"}, server::DetectedLoader{"fabric", std::nullopt}},
        {{"Forge-1.jar"}, std::nullopt},
        {{"forge-.jar"}, server::DetectedLoader{"forge", ""}},
        {{"quilt-server-launch.jar"}, server::DetectedLoader{"quilt", std::nullopt}},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Emptied for each case, or a jar of the case before would still be detected. The files
        // hold just "x", as the names alone decide.
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& n : c.names) write_file(dir / n, "x");
        EXPECT_EQ(server::detect_modloader_from_files(dir), c.loader) << (c.names.empty() ? "" : c.names[0]);
    }
    fs::remove_all(dir);
    // The last row above was an empty folder; this one does not exist, and that must give no
    // loader either instead of an exception.
    EXPECT_EQ(server::detect_modloader_from_files(dir), std::nullopt);
}

TEST(ServerPackInfo, PlatformFileNamesArePlainNames) {
    for (const char* ok : {"mod.jar", "a b.zip", ".hidden"}) EXPECT_TRUE(server::check_platform_file_name(ok).ok()) << ok;
    // The backslash form is refused too, though a backslash is an ordinary character in POSIX
    // names. The last name needs its explicit length of 3: built from the literal alone it would
    // stop at the NUL and be the valid name "a".
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../x.jar", "mods/x.jar", "..\\x.jar",
                                                           "/etc/passwd", std::string("a\0b", 3)}) {
        auto checked = server::check_platform_file_name(bad);
        // An assertion and not an expectation, because the next line reads the error, which a good
        // result does not have.
        ASSERT_FALSE(checked.ok()) << bad;
        EXPECT_TRUE(checked.error().display().starts_with("Invalid file name `")) << checked.error().display();
    }
}

TEST(ServerPackInfo, StoredSources) {
    using S = std::optional<std::string>;
    // A null `error` means the call must succeed. An empty `source` beside it means the row names
    // no usable pack, which is not a failure.
    struct Case {
        S platform, project, file;
        std::optional<server::ServerModpackSource> source;
        const char* error;
    };
    // The middle number of a CurseForge source has no stored column here and comes back as 0.
    // "+123" reads as 123, while a minus sign or trailing letters are errors. 4294967296 is one
    // above the largest 32-bit unsigned value and must be refused, not wrapped to 0. The platform
    // is matched by exact case, so "CurseForge" gives no source.
    const Case cases[] = {
        {"curseforge", "123", "456", CurseforgeModpackSource{123, 0, 456}, nullptr},
        {"curseforge", "+123", "456", CurseforgeModpackSource{123, 0, 456}, nullptr},
        {"curseforge", "-1", "456", std::nullopt, "invalid stored CurseForge project_id"},
        {"curseforge", "12a", "456", std::nullopt, "invalid stored CurseForge project_id"},
        {"curseforge", "1", "4294967296", std::nullopt, "invalid stored CurseForge server pack file_id"},
        {"modrinth", "AABB", "ver1", ModrinthModpackSource{"AABB", "ver1"}, nullptr},
        {"CurseForge", "1", "2", std::nullopt, nullptr},
        {"modrinth", std::nullopt, "2", std::nullopt, nullptr},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        auto source = server::stored_modpack_source(c.platform, c.project, c.file);
        if (c.error) {
            ASSERT_FALSE(source.ok());
            EXPECT_EQ(source.error().display(), c.error);
        } else {
            ASSERT_TRUE(source.ok()) << source.error().display();
            EXPECT_EQ(*source, c.source) << c.platform.value_or("-") << " " << c.project.value_or("-");
        }
    }
}

struct ModpackServers : ::testing::Test, PackHosts {
    // Waits for the install; the failed task's error chain when it failed.
    std::optional<std::string> installed(ServerId id) {
        // A state that is not there yet counts as "not yet". Any Stopped state ends the wait, so
        // the install must have begun by the time this is called.
        EXPECT_TRUE(lib.eventually([&] {
            auto s = lib.state(id);
            return s && std::holds_alternative<Stopped>(*s);
        }));
        auto s = std::get<Stopped>(*lib.state(id));
        // Stopped alone does not tell success from failure. The failed task's id does, and the
        // error text has to be fetched from that task.
        if (!s.failed_task) return std::nullopt;
        auto task = lib.run(vtask::get_task(lib.app->visual_task_manager(lib.app), *s.failed_task));
        // A lost task, or one that did not fail, comes back as a text instead of nullopt, so a
        // test that expects success fails on it and one that searches for its own error text does
        // too.
        if (!task) return std::string("no task");
        if (const auto* failed = std::get_if<domain::ProgressFailed>(&task->progress)) return failed->error.display_chain();
        return std::string("not failed");
    }
    // Queries the database anew on each call, so a test that compares several columns keeps one
    // result. The server must exist.
    db::server::Data row(ServerId id) { return *lib.run(lib.client().server().find_unique(db::server::id.equals(id.value)).exec()).value(); }
    fs::path data(ServerId id) { return lib.data_dir(id); }

    // A CurseForge server pack: everything under one top folder, with a hostile tail.
    std::string curseforge_pack() {
        // Two entries aim at the world save, the second through `mods/..`, which normalises to
        // world/region/r.mca. The last becomes ../../escape.txt once the top folder is taken off.
        // The launcher jar names a loader without a version.
        return zip_bytes(scratch(), {{"Pack/", ""},
                                     {"Pack/server.jar", "pack jar"},
                                     {"Pack/fabric-server-launch.jar", "launcher"},
                                     {"Pack/mods/a.jar", "mod a"},
                                     {"Pack/config/a.toml", "x=1"},
                                     {"Pack/server.properties", "motd=from pack\n"},
                                     {"Pack/world/level.dat", "pack world"},
                                     {"Pack/mods/../world/region/r.mca", "pack region"},
                                     {"Pack/../../escape.txt", "escape"}});
    }
    ServerId create_curseforge(std::optional<std::string> icon_url = std::nullopt) {
        const std::string pack = curseforge_pack();
        // The route has to stand before the server is created, since the install looks the pack up
        // by these ids. The list at the end supplies the game version, 1.20.1, that the row shows
        // later.
        route_cf_file(cf_file(100, 201, "server-pack.zip", pack, serve("server-pack.zip", pack), {"Fabric", "1.20.1"}));
        server::CreateFromModpackArgs args{"CF Server", 25570, std::nullopt, CurseforgeModpackSource{100, 200, 201},
                                           std::move(icon_url)};
        auto id = lib.run(server::create_server_from_modpack(lib.manager(), std::move(args)));
        // Throws because gtest's ASSERT macros work only in functions that return void, and this
        // one returns the id.
        if (!id.ok()) throw std::runtime_error(id.error().display_chain());
        return *id;
    }

    // A Modrinth pack version whose index names good, client-only, save-path and hostile files.
    mr::ModpackIndex index_with(std::vector<mr::ModrinthFile> files) {
        // The index names a Minecraft version but no loader. Its own version_id "1" is not what
        // the server's row keeps: that is the version id of the source, such as "v1".
        mr::ModpackIndex index;
        index.version_id = "1";
        index.name = "Pack";
        index.files = std::move(files);
        index.dependencies.minecraft = "1.20.1";
        return index;
    }
    // Hashes and size always describe `content`, whatever the url really serves, so a caller gets
    // a checksum failure by serving other bytes. Without a `server` argument the file carries no
    // environment, and such a file is installed.
    mr::ModrinthFile index_file(const std::string& path, const std::string& content, std::string url,
                                std::optional<mr::ModrinthEnvironmentSupport> server = std::nullopt) {
        mr::ModrinthFile f;
        f.path = path;
        f.hashes.sha512 = hex_of(digest::Algorithm::Sha512, content);
        f.hashes.sha1 = hex_of(digest::Algorithm::Sha1, content);
        f.downloads = {std::move(url)};
        f.file_size = static_cast<std::uint32_t>(content.size());
        if (server) f.env = mr::ModrinthFileEnvironment{mr::ModrinthEnvironmentSupport::Required, *server};
        return f;
    }
    ServerId create_modrinth(const std::string& version_id, const mr::ModpackIndex& index) {
        // Each override folder has its own fate: `overrides` and `server-overrides` are unpacked
        // into the server's folder, `client-overrides` is left out, and so is a world even inside
        // `overrides`.
        const std::string pack = zip_bytes(scratch(), {{"modrinth.index.json", index.to_string_pretty()},
                                                       {"overrides/config/o.toml", "o"},
                                                       {"server-overrides/server.jar", "pack jar"},
                                                       {"client-overrides/options.txt", "client"},
                                                       {"overrides/world/level.dat", "w"}});
        // The served name contains the version id, so a test that makes several servers gives each
        // its own pack file.
        route_mr_version(mr_version(version_id, {mr_file("pack.mrpack", pack, serve(version_id + ".mrpack", pack))}));
        server::CreateFromModpackArgs args{"MR Server", std::nullopt, std::nullopt,
                                           ModrinthModpackSource{"proj", version_id}, std::nullopt};
        auto id = lib.run(server::create_server_from_modpack(lib.manager(), std::move(args)));
        if (!id.ok()) throw std::runtime_error(id.error().display_chain());
        return *id;
    }
};

TEST_F(ModpackServers, CurseForgePackInstallsWithoutItsHostileEntries) {
    const std::string png = "\x89PNG\r\n\x1a\nicon";
    const ServerId id = create_curseforge(serve("icon.png", png));
    // No error is expected: the entries that aim at the world or climb out are skipped, and the
    // rest of the pack still installs.
    EXPECT_EQ(installed(id), std::nullopt);
    EXPECT_EQ(slurp(data(id) / "server.jar"), "pack jar");
    EXPECT_EQ(slurp(data(id) / "mods/a.jar"), "mod a");
    EXPECT_EQ(slurp(data(id) / "server.properties"), "motd=from pack\n");  // the pack's own stays
    // Covers both spellings, the plain world/level.dat and the one that goes through `mods/..`.
    EXPECT_FALSE(fs::exists(data(id) / "world"));
    // The climbing entry would land somewhere above the server's own folder, so two levels are
    // looked at.
    EXPECT_FALSE(fs::exists(lib.root / "servers" / "escape.txt"));
    EXPECT_FALSE(fs::exists(lib.root / "escape.txt"));
    // The icon lies beside the data folder, not in it, and is kept byte for byte.
    EXPECT_EQ(slurp(data(id).parent_path() / "icon.png"), png);
    const auto r = row(id);
    EXPECT_EQ(r.game_version, "1.20.1");
    EXPECT_EQ(r.modloader_type, "fabric");  // found by its launcher; no version, so nothing installed
    EXPECT_EQ(r.modloader_version, std::nullopt);
    EXPECT_EQ(r.modpack_platform, "curseforge");
    // The ids are stored as text. The file id is 201, the routed server pack; the 200 of the
    // source appears in neither of these two columns.
    EXPECT_EQ(r.modpack_project_id, "100");
    EXPECT_EQ(r.modpack_file_id, "201");
    EXPECT_EQ(r.icon_revision, 1);
    EXPECT_EQ(r.server_type, "modded");
    // This file belongs to an installed loader, and here there was no version to install.
    EXPECT_FALSE(fs::exists(data(id).parent_path() / "modloader_config.json"));
    // The temporary copy of the pack is gone.
    EXPECT_TRUE(fs::is_empty(lib.root / "temp"));
}

// The pack is fetched below `temp` only once a running cache cleanup has ended.
TEST_F(ModpackServers, PackWaitsForACacheCleanupBeforeUsingTemp) {
    const std::string pack = curseforge_pack();
    route_cf_file(cf_file(100, 201, "server-pack.zip", pack, serve("server-pack.zip", pack), {"Fabric", "1.20.1"}));
    std::optional<ServerId> made;
    // Captures nothing and takes all it needs as parameters, so the coroutine does not depend on
    // the closure object. `made` is a reference to the test's own variable, filled as soon as the
    // server exists. An empty string means success.
    auto create_and_install = [](server::ServerManagerRef m, std::optional<ServerId>& made) -> rt::Task<std::string> {
        server::CreateFromModpackArgs args{"Held", std::nullopt, std::nullopt, CurseforgeModpackSource{100, 200, 201},
                                           std::nullopt};
        auto creating = server::create_server_from_modpack(m, std::move(args));
        auto id = co_await std::move(creating);
        if (!id.ok()) co_return id.error().display_chain();
        made = *id;
        // Polls inside the coroutine, as installed() calls lib.run itself and this task is already
        // being run by it. 2000 rounds of 10 ms give the install about 20 seconds.
        for (int i = 0; i < 2000; ++i) {
            auto s = co_await server::server_state(m, *id);
            if (s && std::holds_alternative<Stopped>(*s))
                co_return std::get<Stopped>(*s).failed_task ? std::string("the install failed") : std::string();
            co_await rt::sleep(std::chrono::milliseconds(10));
        }
        co_return "the install did not end";
    };
    const auto held = tarnel::testing::run_under_cleanup([&](auto task) { return lib.run(std::move(task)); }, lib.app,
                                                         create_and_install(lib.manager(), made));
    // A good install alone would prove nothing about the order; this is the check that the task
    // was in fact held up.
    EXPECT_TRUE(held.waited);
    EXPECT_EQ(held.outcome, "");
    ASSERT_TRUE(made);
    EXPECT_EQ(slurp(data(*made) / "mods/a.jar"), "mod a");
    EXPECT_TRUE(fs::is_empty(lib.root / "temp"));
}

TEST_F(ModpackServers, CurseForgePackThatFailsItsChecksumIsNotExtracted) {
    const std::string pack = curseforge_pack();
    // The file is described from `pack` but served with four bytes more.
    auto file = cf_file(100, 301, "server-pack.zip", pack, serve("tampered.zip", pack + "tail"));
    file.file_length = 0;  // only the checksum can tell
    route_cf_file(file);
    server::CreateFromModpackArgs args{"Bad", std::nullopt, std::nullopt, CurseforgeModpackSource{100, 0, 301}, std::nullopt};
    auto id = lib.run(server::create_server_from_modpack(lib.manager(), std::move(args)));
    // The bad download does not fail the creation. It shows only in the task that installed()
    // reads.
    ASSERT_TRUE(id.ok());
    const auto error = installed(*id);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("Failed to download server pack"), std::string::npos) << *error;
    EXPECT_FALSE(fs::exists(data(*id) / "mods"));
    // A refused pack must not leave its game version in the row, although the route offered one.
    EXPECT_EQ(row(*id).game_version, "unknown");

    // The bytes behind this one are a good pack; only the file name is at fault.
    auto unsafe = cf_file(100, 302, "../escape.zip", pack, serve("x.zip", pack));
    route_cf_file(unsafe);
    server::CreateFromModpackArgs bad_name{"Bad name", std::nullopt, std::nullopt, CurseforgeModpackSource{100, 0, 302},
                                           std::nullopt};
    auto named = lib.run(server::create_server_from_modpack(lib.manager(), std::move(bad_name)));
    ASSERT_TRUE(named.ok());
    const auto name_error = installed(*named);
    ASSERT_TRUE(name_error);
    EXPECT_NE(name_error->find("Invalid file name `../escape.zip`"), std::string::npos) << *name_error;
    // Zero fetches show that the name is checked before the download, not after it.
    EXPECT_EQ(fetches("x.zip"), 0u);
}

TEST_F(ModpackServers, ModrinthPackDownloadsOnlyServerFiles) {
    const std::string good = "good mod", both = "both sides", client = "client only";
    // Only the first two belong on a server. Optional support counts as support, Unsupported does
    // not, and the last two lead into the world save, one of them only after normalising.
    auto index = index_with({
        index_file("mods/good.jar", good, serve("good.jar", good)),
        index_file("mods/both.jar", both, serve("both.jar", both), mr::ModrinthEnvironmentSupport::Optional),
        index_file("mods/client.jar", client, serve("client.jar", client), mr::ModrinthEnvironmentSupport::Unsupported),
        index_file("world/datapacks/x.zip", "dp", serve("dp.zip", "dp")),
        index_file("mods/../world/level.dat", "lvl", serve("lvl.dat", "lvl")),
    });
    // With no loader asked for there is nothing to install, and modloader_type stays empty below.
    index.dependencies.fabric_loader = std::nullopt;
    const ServerId id = create_modrinth("v1", index);
    EXPECT_EQ(installed(id), std::nullopt);
    EXPECT_EQ(slurp(data(id) / "mods/good.jar"), good);
    EXPECT_EQ(slurp(data(id) / "mods/both.jar"), both);
    EXPECT_FALSE(fs::exists(data(id) / "mods/client.jar"));
    EXPECT_FALSE(fs::exists(data(id) / "world"));
    // The counts are unsigned, so the sum is zero only if each of them is. The files were never
    // requested, which their absence from the folder alone would not show.
    EXPECT_EQ(fetches("client.jar") + fetches("dp.zip") + fetches("lvl.dat"), 0u);
    // One file from each override folder: common and server ones arrive, the client's options.txt
    // does not.
    EXPECT_EQ(slurp(data(id) / "config/o.toml"), "o");
    EXPECT_FALSE(fs::exists(data(id) / "options.txt"));
    EXPECT_EQ(slurp(data(id) / "server.jar"), "pack jar");
    // No server.properties in the pack: the default one with the default port.
    const auto properties = server::parse_properties(slurp(data(id) / "server.properties"));
    // create_modrinth passes no port, so this is the default one.
    EXPECT_EQ(properties.at("server-port"), "25565");
    EXPECT_EQ(properties.at("motd"), "A Minecraft Server");
    const auto r = row(id);
    EXPECT_EQ(r.game_version, "1.20.1");
    EXPECT_EQ(r.modloader_type, std::nullopt);
    // The version id given in the source, not the "1" written in the index.
    EXPECT_EQ(r.modpack_file_id, "v1");
}

TEST_F(ModpackServers, ModrinthPackFailures) {
    // `error` is a fragment to be found anywhere in the error chain, not the whole text.
    struct Case {
        std::string version;
        std::vector<mr::ModrinthFile> files;
        std::string error;
    };
    const std::string content = "content";
    // The hashes are those of "content", while "content!" is served.
    auto tampered = index_file("mods/t.jar", content, serve("t.jar", content + "!"));
    auto no_urls = index_file("mods/n.jar", content, "");
    // index_file always adds one url, here an empty one. Clearing the list makes the case "no
    // urls", which differs from "one bad url".
    no_urls.downloads.clear();
    const Case cases[] = {
        {"climb", {index_file("../mods/x.jar", content, serve("x.jar", content))}, "climbs above it's root"},
        {"abs", {index_file("/etc/x.jar", content, serve("x.jar", content))}, "has a root component"},
        {"tampered", {tampered}, "Failed to download modpack files"},
        {"nourls", {no_urls}, "Modpack file has no download URLs"},
    };
    for (const auto& c : cases) {
        // The case's name doubles as the Modrinth version id, which keeps the routes of the four
        // servers apart.
        const ServerId id = create_modrinth(c.version, index_with(c.files));
        const auto error = installed(id);
        ASSERT_TRUE(error) << c.version;
        EXPECT_NE(error->find(c.error), std::string::npos) << *error;
        // Matters for the tampered case: a download that fails its checksum must leave nothing
        // under its final name.
        EXPECT_FALSE(fs::exists(data(id) / "mods/t.jar")) << c.version;
        EXPECT_EQ(row(id).game_version, "unknown");
    }
    EXPECT_FALSE(fs::exists(lib.root / "servers" / "mods"));
}

// A reinstall takes away what the install put there and keeps what the user made.
TEST_F(ModpackServers, ReinstallKeepsTheWorldAndEditedSettings) {
    const ServerId id = create_curseforge();
    ASSERT_EQ(installed(id), std::nullopt);
    // Written after the first install, as a user would have. The world, eula.txt and run.sh must
    // outlive the reinstall; the added mod, the libraries folder and the stray jar must not.
    write_file(data(id) / "world/level.dat", "my world");
    write_file(data(id) / "eula.txt", "eula=true\n");
    write_file(data(id) / "mods/extra.jar", "user mod");
    write_file(data(id) / "libraries/lib.jar", "lib");
    // Three near misses around the rule for jars at the top level: the extension counts in any
    // case, so Old.JAR goes; a file named just `.jar` stays; and a directory called old.jar stays
    // because it is no file.
    write_file(data(id) / "Old.JAR", "old");
    write_file(data(id) / ".jar", "dotfile");
    write_file(data(id) / "run.sh", "#!/bin/sh");
    fs::create_directories(data(id) / "old.jar");
    // A loader's config beside the data folder. The pack has no loader version, so after the
    // reinstall the file must be gone and not written anew.
    write_file(data(id).parent_path() / "modloader_config.json", "{}");
    // The colon is a character that properties files may escape, so the value is compared below
    // after parsing and not as raw text.
    ASSERT_TRUE(lib.run(server::update_server_properties(lib.manager(), id, {{"motd", "edited"}, {"level-type", "minecraft:flat"}})).ok());
    ASSERT_TRUE(lib.run(server::write_player_list<server::WhitelistEntry>(lib.manager(), id, {{"u", "me"}})).ok());

    // Returns before the reinstall is done. installed() accepts any Stopped state, so the wait
    // below relies on the server having left that state when this call comes back.
    auto task = lib.run(server::reinstall_server_from_modpack(lib.manager(), id));
    ASSERT_TRUE(task.ok()) << task.error().display_chain();
    EXPECT_EQ(installed(id), std::nullopt);
    EXPECT_EQ(slurp(data(id) / "world/level.dat"), "my world");
    EXPECT_EQ(slurp(data(id) / "eula.txt"), "eula=true\n");
    const auto properties = server::parse_properties(slurp(data(id) / "server.properties"));
    // The pack brings its own server.properties with "motd=from pack", which must not win the
    // second time.
    EXPECT_EQ(properties.at("motd"), "edited");
    EXPECT_EQ(properties.at("level-type"), "minecraft:flat");
    EXPECT_NE(slurp(data(id) / "whitelist.json").find("\"me\""), std::string::npos);
    // The mods folder is emptied before the pack is unpacked again: the added mod is gone while
    // the pack's a.jar is back.
    EXPECT_FALSE(fs::exists(data(id) / "mods/extra.jar"));
    EXPECT_EQ(slurp(data(id) / "mods/a.jar"), "mod a");
    EXPECT_FALSE(fs::exists(data(id) / "libraries"));
    EXPECT_FALSE(fs::exists(data(id) / "Old.JAR"));
    EXPECT_TRUE(fs::exists(data(id) / ".jar"));
    EXPECT_TRUE(fs::exists(data(id) / "run.sh"));
    EXPECT_TRUE(fs::is_directory(data(id) / "old.jar"));
    EXPECT_FALSE(fs::exists(data(id).parent_path() / "modloader_config.json"));
    EXPECT_EQ(slurp(data(id) / "server.jar"), "pack jar");
    EXPECT_GE(curseforge.requests_to("/v1/mods/100/files/201").size(), 1u);
}

// The index's own copy of a settings file, written under a path that only
// normalises to it, fills a new server but never replaces the user's edit.
TEST_F(ModpackServers, ModrinthReinstallKeepsSettingsNamedThroughDotPaths) {
    const std::string settings = "motd=from index\n", mod = "mod";
    // The two paths normalise to server.properties and mods/m.jar. Comparing the raw text would
    // miss that the first is a settings file.
    const ServerId id = create_modrinth("v9", index_with({index_file("./server.properties", settings, serve("sp", settings)),
                                                          index_file("config/../mods/m.jar", mod, serve("m.jar", mod))}));
    ASSERT_EQ(installed(id), std::nullopt);
    // The copy from the index takes the place of the default file that a pack without one gets.
    EXPECT_EQ(slurp(data(id) / "server.properties"), settings);
    EXPECT_EQ(slurp(data(id) / "mods/m.jar"), mod);
    ASSERT_TRUE(lib.run(server::update_server_properties(lib.manager(), id, {{"motd", "mine"}})).ok());
    write_file(data(id) / "world/level.dat", "my world");

    ASSERT_TRUE(lib.run(server::reinstall_server_from_modpack(lib.manager(), id)).ok());
    ASSERT_EQ(installed(id), std::nullopt);
    // The whole file is compared: the edit replaced the one line, and neither the index's copy nor
    // any defaults were added.
    EXPECT_EQ(slurp(data(id) / "server.properties"), "motd=mine\n");
    EXPECT_EQ(slurp(data(id) / "world/level.dat"), "my world");
    EXPECT_EQ(slurp(data(id) / "mods/m.jar"), mod);
    // One fetch over two installs: the second left the settings file out altogether, instead of
    // fetching it and throwing it away.
    EXPECT_EQ(fetches("sp"), 1u);
}

TEST_F(ModpackServers, ReinstallRefusals) {
    const ServerId plain = lib.add_server("Plain");
    auto refused = lib.run(server::reinstall_server_from_modpack(lib.manager(), plain));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Server does not have an associated modpack to reinstall");
    // An unknown id has its own message, so a missing server is not reported as one without a
    // pack.
    EXPECT_EQ(lib.run(server::reinstall_server_from_modpack(lib.manager(), ServerId{999})).error().display(), "Server not found");

    ASSERT_TRUE(lib.run(server::start_server(lib.manager(), plain)).ok());
    write_file(data(plain) / "mods/keep.jar", "k");
    // This server has no pack either, so the message also shows that the running state is checked
    // before the pack is looked for.
    auto running = lib.run(server::reinstall_server_from_modpack(lib.manager(), plain));
    ASSERT_FALSE(running.ok());
    EXPECT_EQ(running.error().display(), "Cannot reinstall while the server is running, installing, or being deleted");
    // A reinstall empties the mods folder, so the surviving file shows that the refusal came
    // before anything was removed.
    EXPECT_TRUE(fs::exists(data(plain) / "mods/keep.jar"));
    ASSERT_TRUE(lib.run(server::kill_server(lib.manager(), plain)).ok());

    // A content download into a pack server holds its reinstall off: the wipe would meet its file.
    const ServerId pack = create_curseforge();
    ASSERT_EQ(installed(pack), std::nullopt);
    // The lease lives inside `download`, so the hold lasts until the explicit release below.
    auto download = lib.run(server::hold_server(lib.manager(), pack, server::ServerWork::AddonDownload));
    ASSERT_TRUE(download.ok());
    auto downloading = lib.run(server::reinstall_server_from_modpack(lib.manager(), pack));
    ASSERT_FALSE(downloading.ok());
    EXPECT_EQ(downloading.error().display(), "Cannot reinstall while content is being downloaded into the server");
    EXPECT_TRUE(fs::exists(data(pack) / "mods/a.jar"));
    // Neither the held lease nor the refusal changes the state: still Stopped, with no failed
    // task.
    EXPECT_EQ(lib.state(pack), server::ServerState(Stopped{}));
    download->lease.release();
    EXPECT_TRUE(lib.manager()->leases_idle(pack)) << "the refused reinstall keeps a lease";

    // The empty name is refused by the call itself, unlike a bad pack, which fails later in its
    // task. The source given here has no route, so the refusal does not depend on finding the
    // pack.
    EXPECT_EQ(lib.run(server::create_server_from_modpack(lib.manager(), {"", std::nullopt, std::nullopt,
                                                                          ModrinthModpackSource{"p", "v"}, std::nullopt}))
                  .error()
                  .display(),
              "server name cannot be empty");
}

}  // namespace
}  // namespace tarnel::server_test
