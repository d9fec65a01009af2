/*
 * Tests the listing, switching, deleting and installing of a server's addons, with database rows,
 * files on disk and faked platform hosts. The fixture keeps rows and files apart: add_row writes
 * records alone and write_file puts a file in place, so a test can make the two disagree. An
 * install is checked in two stages, first the answer of the call, then the end of the visual task
 * it returned, which task_end waits for. Later tests also set a server's state and hold its leases
 * directly, to see what is refused during an install or a deletion.
 */
#include "tarnel_app/managers/server/Addons.hpp"

#include "tarnel_app/managers/server/Deletion.hpp"
#include "tarnel_app/managers/server/PlayerLists.hpp"
#include "tarnel_app/managers/server/Records.hpp"
#include "tarnel_app/managers/server/ServerSettings.hpp"
#include "tarnel_app/managers/server/tests/PackHosts.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_repos/db/CurseForgeModCache.hpp"
#include "tarnel_repos/db/CurseForgeModImageCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/db/ModrinthModCache.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerModFileCache.hpp"
#include "tarnel_core/text/Url.hpp"

namespace tarnel::server_test {
namespace {

namespace mm = repos::db::mod_metadata;
namespace sf = repos::db::server_mod_file_cache;
namespace mrc = repos::db::modrinth_mod_cache;

// Each test gets a fresh fixture and with it a newly added server, whose id the helpers use unless
// a row names another one.
struct AddonServers : ::testing::Test, PackHosts {
    ServerId id = lib.add_server("Addons");
    // These two give paths and create nothing, so a test can also check that the folder has not
    // been made.
    fs::path mods() { return lib.data_dir(id) / "mods"; }
    fs::path datapacks() { return lib.data_dir(id) / "world" / "datapacks"; }

    // What add_row stores. The tests fill it by position, so a change in the order of the fields
    // changes the meaning of their rows.
    struct Row {
        std::string filename;
        bool enabled = true;
        std::optional<std::string> name;
        std::optional<std::int32_t> curseforge;
        std::optional<std::string> modrinth;
        bool curseforge_image = false;
        std::string type = "mods";
        ServerId server;  // 0: this fixture's server
    };
    // Stores the metadata first, as the platform caches and the file row refer to it by its id,
    // and returns the id of the file row, or an empty string if that row could not be made. No
    // file is written. The checks are EXPECTs because a fatal assertion needs a function that
    // returns void.
    std::string add_row(const Row& r) {
        // Static, so it counts on through all tests of the process: the metadata ids and the
        // hashes made from it never repeat.
        static int counter = 0;
        const std::string meta = "meta-" + std::to_string(++counter);
        std::vector<mm::SetParam> extra;
        if (r.name) extra.push_back(mm::name.set(*r.name));
        auto& c = lib.client();
        EXPECT_TRUE(lib.run(c.mod_metadata().create(meta, counter, {1}, {2}, "fabric", std::move(extra)).exec()).ok());
        const auto now = std::chrono::system_clock::now();
        if (r.curseforge) {
            EXPECT_TRUE(lib.run(c.curse_forge_mod_cache()
                                    .create({.metadata_id = meta, .murmur2 = counter, .project_id = *r.curseforge,
                                             .file_id = 1, .name = "n", .version = "v", .urlslug = "s", .summary = "s",
                                             .authors = "a", .release_type = 2, .update_paths = "", .cached_at = now})
                                    .exec())
                            .ok());
            // The image hangs on the CurseForge branch: a row with curseforge_image but no project
            // id gets no image.
            if (r.curseforge_image) {
                EXPECT_TRUE(lib.run(c.curse_forge_mod_image_cache().create({.metadata_id = meta, .url = "http://x/i.png"}).exec()).ok());
            }
        }
        if (r.modrinth) {
            EXPECT_TRUE(lib.run(c.modrinth_mod_cache()
                                    .create({.metadata_id = meta, .sha512 = "h" + meta, .project_id = *r.modrinth,
                                             .version_id = "v", .title = "t", .version = "v", .urlslug = "s",
                                             .description = "d", .authors = "a", .release_type = 2, .update_paths = "",
                                             .filename = r.filename, .file_url = "u", .cached_at = now})
                                    .exec())
                            .ok());
        }
        // The 7 is the file size that the listing's JSON shows below as fileSize; it is
        // independent of what a test writes to disk.
        auto row = lib.run(c.server_mod_file_cache()
                               .create(db::server::id.equals(r.server.value ? r.server.value : id.value), r.filename, 7, mm::id.equals(meta),
                                       {sf::enabled.set(r.enabled), sf::addon_type.set(r.type)})
                               .exec());
        EXPECT_TRUE(row.ok()) << (row.ok() ? "" : row.error().display_chain());
        return row.ok() ? row->id : "";
    }
    // A failed listing is recorded as a test failure and yields an empty list, so callers index
    // with at(0), which then throws instead of reading past the end.
    std::vector<server::ServerAddon> listed() {
        auto l = lib.run(server::list_server_addons(lib.manager(), id));
        EXPECT_TRUE(l.ok()) << l.error().display_chain();
        return l.ok() ? *l : std::vector<server::ServerAddon>{};
    }
    // Waits until the task is finished (completed) or failed; the failure's chain.
    std::optional<std::string> task_end(server::VisualTaskId task) {
        std::optional<std::string> failure;
        // Polls, since the install works on after its call has returned. A task that can no longer
        // be found counts as ended without a failure. Running out of time also yields no failure
        // text, but the EXPECT has then failed already.
        EXPECT_TRUE(lib.eventually([&] {
            auto t = lib.run(vtask::get_task(lib.app->visual_task_manager(lib.app), task));
            if (!t || t->finished) return true;
            if (const auto* failed = std::get_if<domain::ProgressFailed>(&t->progress)) {
                failure = failed->error.display_chain();
                return true;
            }
            return false;
        }));
        return failure;
    }
};

TEST_F(AddonServers, ListingJoinsTheMetadata) {
    EXPECT_TRUE(listed().empty());
    // The rows are added out of order and none has a file on disk, so the listing must sort them
    // itself and build its answer from the database.
    add_row({"b.jar"});
    add_row({"B.jar", false, "Named"});
    add_row({"a.jar", true, std::nullopt, 42, "mrproj", true});
    add_row({"foo.jar.jar"});
    add_row({"foo.zip.jar"});
    add_row({"foo.jar.zip", true, std::nullopt, std::nullopt, std::nullopt, false, "datapacks"});
    add_row({"foo.litemod"});
    const auto list = listed();
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& a : list) names.emplace_back(a.filename, a.display_name);
    // Names sort by byte, which puts B.jar before a.jar. A stored name is used as it is; otherwise
    // the endings come off, .jar before .zip: foo.jar.jar and foo.zip.jar both become foo, while
    // foo.jar.zip loses .zip and keeps .jar. An ending such as .litemod stays.
    EXPECT_EQ(names, (std::vector<std::pair<std::string, std::string>>{{"B.jar", "Named"},
                                                                       {"a.jar", "a"},
                                                                       {"b.jar", "b"},
                                                                       {"foo.jar.jar", "foo"},
                                                                       {"foo.jar.zip", "foo.jar"},
                                                                       {"foo.litemod", "foo.litemod"},
                                                                       {"foo.zip.jar", "foo"}}));
    // a.jar, the one row here with records of both platforms and an image.
    const auto& a = list[1];
    EXPECT_TRUE(a.has_image);
    EXPECT_EQ(a.curseforge_project_id, 42u);
    EXPECT_EQ(a.modrinth_project_id, "mrproj");
    EXPECT_FALSE(list[0].enabled);
    EXPECT_FALSE(list[0].has_image);
    EXPECT_EQ(list[4].addon_type, "datapacks");
    // Compares the whole text, so the names and the order of the keys are fixed too, and a missing
    // project id has to appear as null instead of being left out.
    EXPECT_EQ(serde::to_string(list[0]),
              R"({"id":")" + list[0].id +
                  R"(","filename":"B.jar","displayName":"Named","enabled":false,"addonType":"mods","fileSize":7,"hasImage":false,"curseforgeProjectId":null,"modrinthProjectId":null})");
    EXPECT_EQ(lib.run(server::list_server_addons(lib.manager(), ServerId{999})).error().display(), "Server not found");
}

TEST_F(AddonServers, EnablingRenamesTheFileItFinds) {
    const std::string x = add_row({"x.jar"});
    write_file(mods() / "x.jar", "x");
    // Drops the events of the setup, so that the comparison below sees those of the two switches
    // alone.
    lib.drain_events();
    ASSERT_TRUE(lib.run(server::enable_server_addon(lib.manager(), id, x, false)).ok());
    EXPECT_TRUE(fs::exists(mods() / "x.jar.disabled"));
    EXPECT_FALSE(listed().at(0).enabled);
    ASSERT_TRUE(lib.run(server::enable_server_addon(lib.manager(), id, x, false)).ok());  // already so: no rename
    EXPECT_TRUE(fs::exists(mods() / "x.jar.disabled"));
    // One event for each call, also for the second one, which found the file switched off already.
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"server.getServerAddons", "server.getServerAddons"}));
    ASSERT_TRUE(lib.run(server::enable_server_addon(lib.manager(), id, x, true)).ok());
    EXPECT_TRUE(fs::exists(mods() / "x.jar"));
    EXPECT_TRUE(listed().at(0).enabled);

    // The plain name wins; a data pack is found in its own folder.
    write_file(mods() / "x.jar.disabled", "other");
    // With x.jar and x.jar.disabled both present, x.jar is taken as the addon's file. It already
    // has the wanted name, so nothing is renamed and the other file keeps its content.
    ASSERT_TRUE(lib.run(server::enable_server_addon(lib.manager(), id, x, true)).ok());
    EXPECT_EQ(slurp(mods() / "x.jar.disabled"), "other");
    // Switching it off would replace the other file: refused, both kept, the row unchanged.
    auto refused = lib.run(server::enable_server_addon(lib.manager(), id, x, false));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Cannot rename x.jar to x.jar.disabled: x.jar.disabled already exists");
    EXPECT_EQ(slurp(mods() / "x.jar"), "x");
    EXPECT_EQ(slurp(mods() / "x.jar.disabled"), "other");
    EXPECT_TRUE(listed().at(0).enabled);
    // The row's type selects the folder: the file lies in datapacks and is renamed there, though
    // this row's name has the same form as a mod's.
    const std::string dp = add_row({"pack.zip", false, std::nullopt, std::nullopt, std::nullopt, false, "datapacks"});
    write_file(datapacks() / "pack.zip.disabled", "dp");
    ASSERT_TRUE(lib.run(server::enable_server_addon(lib.manager(), id, dp, true)).ok());
    EXPECT_EQ(slurp(datapacks() / "pack.zip"), "dp");

    const ServerId other = lib.add_server("Other");
    // The last field puts this row on the second server, while the calls below ask for it through
    // the first.
    const std::string foreign = add_row({"f.jar", true, std::nullopt, std::nullopt, std::nullopt, false, "mods", other});
    const std::string gone = add_row({"gone.jar"});
    // The suffix is looked for once: gone.jar and gone.jar.disabled are both missing, and a file
    // with the suffix twice does not count as either.
    write_file(mods() / "gone.jar.disabled.disabled", "g");
    const std::string hostile = add_row({"../../../outside.jar"});
    struct Case {
        ServerId server;
        std::string addon;
        std::string error;
    };
    // The first case pairs an existing addon with an unknown server, so it also fixes the order of
    // the checks: the server is looked up before the addon.
    const Case cases[] = {
        {ServerId{999}, x, "Server not found"},
        {id, "no-such-row", "Addon cache entry not found: no-such-row"},
        {id, foreign, "Addon " + foreign + " does not belong to server " + std::to_string(id.value)},
        {id, gone, "Addon file not found: gone.jar"},
        {id, hostile, "Addon file not found: ../../../outside.jar"},
    };
    // Switching and deleting must refuse each case with the same words. Both run on the same row,
    // so the refused switch must also leave the row as it was for the deletion to meet the same
    // error.
    for (const auto& c : cases) {
        auto refused = lib.run(server::enable_server_addon(lib.manager(), c.server, c.addon, false));
        ASSERT_FALSE(refused.ok()) << c.error;
        EXPECT_EQ(refused.error().display(), c.error);
        auto not_deleted = lib.run(server::delete_server_addon(lib.manager(), c.server, c.addon));
        ASSERT_FALSE(not_deleted.ok()) << c.error;
        EXPECT_EQ(not_deleted.error().display(), c.error);
    }
    EXPECT_TRUE(fs::exists(mods() / "gone.jar.disabled.disabled"));
}

TEST_F(AddonServers, DeletingRemovesFileAndRow) {
    // The row is switched off and its file has the suffix, so the deletion has to find the file
    // under that name although the row says y.jar.
    const std::string y = add_row({"y.jar", false});
    write_file(mods() / "y.jar.disabled", "y");
    ASSERT_TRUE(lib.run(server::delete_server_addon(lib.manager(), id, y)).ok());
    EXPECT_FALSE(fs::exists(mods() / "y.jar.disabled"));
    EXPECT_TRUE(listed().empty());
    // The metadata goes with the addon. The one made by add_row above is the only one in this
    // test, so none may remain.
    EXPECT_FALSE(lib.run(lib.client().mod_metadata().find_many({}).exec())->size() > 0);
}

TEST_F(AddonServers, InstallingAPlatformFile) {
    const std::string jar = "mod bytes";
    // The four files differ in one point each: 11 is plain, 12 has no download address, 13 has a
    // path as its name, and 14 is served with other bytes than those its record was made from.
    route_cf_file(cf_file(10, 11, "good.jar", jar, serve("good.jar", jar)));
    route_cf_file(cf_file(10, 12, "locked.jar", jar, std::nullopt));
    route_cf_file(cf_file(10, 13, "../../escape.jar", jar, serve("escape.jar", jar)));
    route_cf_file(cf_file(10, 14, "bad.jar", jar, serve("bad.jar", jar + "tampered")));

    auto locked = lib.run(server::install_curseforge_mod(lib.manager(), id, 10, 12));
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.error().display(), "Mod cannot be downloaded without privileged API key");
    // The refusal comes from the call itself, before a task exists and before the mods folder is
    // created.
    EXPECT_FALSE(fs::exists(mods()));
    auto escape = lib.run(server::install_curseforge_mod(lib.manager(), id, 10, 13));
    ASSERT_FALSE(escape.ok());
    EXPECT_EQ(escape.error().display(), "Invalid file name `../../escape.jar` from the platform");
    // The name is checked before the download: the host has the file ready but is never asked for
    // it.
    EXPECT_EQ(fetches("escape.jar"), 0u);

    auto task = lib.run(server::install_curseforge_mod(lib.manager(), id, 10, 11));
    ASSERT_TRUE(task.ok()) << task.error().display_chain();
    // The call returns while the download may still run, so the file is looked at only after the
    // task has ended.
    EXPECT_EQ(task_end(*task), std::nullopt);
    EXPECT_EQ(slurp(mods() / "good.jar"), jar);

    // A download that fails its check fails its task and leaves nothing.
    auto bad = lib.run(server::install_curseforge_mod(lib.manager(), id, 10, 14));
    // The call succeeds here, because the wrong bytes show only once they have arrived; the error
    // is then found in the task.
    ASSERT_TRUE(bad.ok());
    const auto failure = task_end(*bad);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("Failed to download server mod"), std::string::npos) << *failure;
    EXPECT_FALSE(fs::exists(mods() / "bad.jar"));
}

// A deletion during a content download cancels it and waits for it: the
// download ends with the deletion and never brings the deleted folder back.
TEST_F(AddonServers, ADeletionCancelsADownloadIntoTheServer) {
    const std::string jar(20000, 'j');  // half a minute at the trickle's pace
    files.route("GET", "/files/slow.jar", FakeResponse::text(jar)).fault(testkit::FakeFault::Trickle);
    route_cf_file(cf_file(10, 15, "slow.jar", jar, files.url("/files/slow.jar")));
    // The parent of the data folder is the server's whole folder. The path is taken now, while the
    // server still exists.
    const fs::path folder = lib.data_dir(id).parent_path();
    auto task = lib.run(server::install_curseforge_mod(lib.manager(), id, 10, 15));
    ASSERT_TRUE(task.ok()) << task.error().display_chain();
    // Without this wait the deletion could come before the first request, and the test would pass
    // without a running download to cancel.
    ASSERT_TRUE(lib.eventually([&] { return fetches("slow.jar") > 0; }));

    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(lib.run(server::delete_server(lib.manager(), id)).ok());
    // Far below the half minute the body needs, so a deletion that let the download run to its end
    // would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_FALSE(fs::exists(folder));
    // A cancelled download ends its task as failed, not as completed. The folder is checked again
    // afterwards, since a late write could have made it anew after the first check.
    const auto failure = task_end(*task);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("Failed to download server mod"), std::string::npos) << *failure;
    EXPECT_FALSE(fs::exists(folder)) << "the download has ended: nothing brings the folder back";
}

// While the server installs, its files are the install's; while it is being
// deleted, nobody's. The EULA may be accepted during an install.
TEST_F(AddonServers, ChangesOfTheFilesWaitForNoInstallAndNeverMeetADeletion) {
    const std::string jar = "mod bytes";
    route_cf_file(cf_file(10, 11, "good.jar", jar, serve("good.jar", jar)));
    write_file(mods() / "a.jar", "a");
    const std::string addon = add_row({"a.jar"});
    const std::string png = "\x89PNG\r\n\x1a\n picture";
    const std::string png_base64 = "iVBORw0KGgogcGljdHVyZQ==";
    // Makes sure that the picture decodes, so that the icon change below is refused for the
    // server's state and not for its input.
    ASSERT_EQ(server::decode_base64(png_base64).value(), png);
    // Drops the value of a result, here the task id of an install, and keeps its error, so that
    // all changes fit one function type.
    auto as_void = [](auto result) -> Result<void> {
        if (!result.ok()) return std::move(result).error();
        return ok();
    };
    // The closures run later, once for each state. They capture by reference, so the locals above
    // must outlive the loops.
    struct Change {
        const char* name;
        std::function<Result<void>()> run;
        bool while_installing;
    } changes[] = {
        {"properties", [&] { return lib.run(server::update_server_properties(lib.manager(), id, {{"motd", "m"}})); },
         false},
        {"icon", [&] { return lib.run(server::set_server_icon(lib.manager(), id, png_base64)); }, false},
        {"player list", [&] { return lib.run(server::ban_ip(lib.manager(), id, "1.2.3.4", std::nullopt)); }, false},
        {"addon rename", [&] { return lib.run(server::enable_server_addon(lib.manager(), id, addon, false)); }, false},
        {"addon deletion", [&] { return lib.run(server::delete_server_addon(lib.manager(), id, addon)); }, false},
        {"content download", [&] { return as_void(lib.run(server::install_curseforge_mod(lib.manager(), id, 10, 11))); },
         false},
        {"EULA", [&] { return lib.run(server::accept_eula(lib.manager(), id)); }, true},
    };
    const std::pair<server::ServerState, std::string> states[] = {
        {server::Installing{7}, "Server is currently installing \u2014 wait for install to finish"},
        {server::Deleting{}, "Server is being deleted"},
    };
    for (const auto& [state, refusal] : states) {
        // The state the UI sees, and the lease an install or a deletion holds.
        lib.run([](server::ServerManager& m, ServerId id, server::ServerState s) -> rt::Task<void> {
            auto servers = co_await m.servers.write();
            servers->at(id).state = s;
        }(lib.manager().manager, id, state));
        const server::ServerManagerRef manager = lib.manager();
        server::ServerLeases::Lease held;
        if (std::holds_alternative<server::Installing>(state)) {
            auto install = lib.run(server::hold_server(manager, id, server::ServerWork::Install));
            ASSERT_TRUE(install.ok());
            // Moved out of the result, which ends with this block; the lease has to last through
            // all the changes below.
            held = std::move(install->lease);
        } else {
            auto deletion = lib.run(server::change_server(manager, id, server::ServerChange::Deletion));
            ASSERT_TRUE(deletion.ok());
            held = std::move(deletion->lease);
        }
        for (const auto& change : changes) {
            SCOPED_TRACE(change.name);
            const auto done = change.run();
            // The EULA during an install is the single combination that succeeds. During a
            // deletion it is refused like the rest.
            if (change.while_installing && std::holds_alternative<server::Installing>(state)) {
                EXPECT_TRUE(done.ok()) << done.error().display();
            } else {
                ASSERT_FALSE(done.ok());
                EXPECT_EQ(done.error().display(), refusal);
            }
        }
        // Has to come before the next round: the deletion's lease waits for work on the server,
        // and the install's lease would still be held by this very test.
        held.release();
        EXPECT_TRUE(manager->leases_idle(id)) << "a refused change keeps a lease";
    }
    // Nothing of the refused changes reached a file.
    EXPECT_TRUE(fs::exists(mods() / "a.jar"));
    // icon.png would lie in the server's folder, banned-ips.json in the data folder within it. The
    // check of a.jar above covers two changes, as a switch would have renamed it and a deletion
    // removed it. No check looks for the EULA, which was accepted in the first round.
    EXPECT_FALSE(fs::exists(lib.data_dir(id).parent_path() / "icon.png"));
    EXPECT_FALSE(fs::exists(lib.data_dir(id) / "banned-ips.json"));
    EXPECT_EQ(fetches("good.jar"), 0u);
}

// The flags belong to A.jar, B.jar and C.jar in this order. One primary file is taken wherever it
// stands, the first file is taken when none is primary, and of two primaries the later one wins:
// false, true, true gives C.jar.
TEST_F(AddonServers, ModrinthFileChoice) {
    struct Case {
        std::vector<bool> primary;
        std::string installed;
    };
    const Case cases[] = {{{false, true, false}, "B.jar"},
                          {{true, false, false}, "A.jar"},
                          {{false, false, false}, "A.jar"},
                          {{false, true, true}, "C.jar"}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string version = "v" + std::to_string(++n);
        std::vector<mr::VersionFile> files;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::string name = std::string(1, static_cast<char>('A' + i)) + ".jar";
            const std::string content = version + name;
            // Served under a name with the version in front, such as v2B.jar, so that the cases do
            // not share a route, while the record keeps the plain name B.jar that the install must
            // use.
            files.push_back(mr_file(name, content, serve(version + name, content), c.primary[i]));
        }
        route_mr_version(mr_version(version, files));
        // Clears the file of the case before, as the folder's whole content is compared below. In
        // the first round there is nothing to remove, which is no error.
        fs::remove_all(mods());
        auto task = lib.run(server::install_modrinth_mod(lib.manager(), id, "proj", version));
        ASSERT_TRUE(task.ok()) << task.error().display_chain();
        EXPECT_EQ(task_end(*task), std::nullopt);
        ASSERT_TRUE(fs::exists(mods())) << version;
        std::vector<std::string> present;
        for (const auto& e : fs::directory_iterator(mods())) present.push_back(e.path().filename().string());
        // The exact list shows that the chosen file was installed and also that the other two were
        // not.
        EXPECT_EQ(present, std::vector<std::string>{c.installed}) << version;
    }
    route_mr_version(mr_version("empty", {}));
    EXPECT_EQ(lib.run(server::install_modrinth_mod(lib.manager(), id, "proj", "empty")).error().display(),
              "Modrinth version has no files");
}

TEST_F(AddonServers, LatestCompatibleFile) {
    // The choice of a file depends on the loader, so the server is given one before anything is
    // asked for.
    ASSERT_TRUE(lib.run(lib.client()
                            .server()
                            .update(db::server::id.equals(id.value), {db::server::modloader_type.set(std::optional<std::string>("fabric"))})
                            .exec())
                    .ok());
    const std::string jar = "latest";
    cf::CurseForgeResponse<std::vector<cf::File>> answer;
    // Just fits.jar names both the loader and 1.20.1. old.jar shows that 1.20 does not pass for
    // 1.20.1, and later.jar has the right version but names no loader and comes last.
    answer.data = {cf_file(20, 1, "old.jar", jar, serve("old.jar", jar), {"1.20"}),
                   cf_file(20, 2, "fits.jar", jar, serve("fits.jar", jar), {"Fabric", "1.20.1"}),
                   cf_file(20, 3, "later.jar", jar, serve("later.jar", jar), {"1.20.1"})};
    curseforge.route("GET", "/v1/mods/20/files", FakeResponse::json(serde::to_string(answer)));
    // The chosen file is the only one with a route of its own, so the choice of another could not
    // be installed.
    route_cf_file(answer.data[1]);
    auto task = lib.run(server::install_latest_curseforge_mod(lib.manager(), id, 20));
    ASSERT_TRUE(task.ok()) << task.error().display_chain();
    EXPECT_EQ(task_end(*task), std::nullopt);
    EXPECT_TRUE(fs::exists(mods() / "fits.jar"));
    // The request already asks for the server's version and loader, where 4 is CurseForge's number
    // for Fabric.
    const auto query = curseforge.requests_to("/v1/mods/20/files").at(0).query;
    EXPECT_NE(query.find("gameVersion=1.20.1"), std::string::npos) << query;
    EXPECT_NE(query.find("modLoaderType=4"), std::string::npos) << query;
    EXPECT_NE(query.find("pageSize=200"), std::string::npos) << query;

    cf::CurseForgeResponse<std::vector<cf::File>> none;
    // The host answers with a file that does not match the request. It must still be turned down,
    // so the answer is checked again and not taken as filtered.
    none.data = {answer.data[0]};
    curseforge.route("GET", "/v1/mods/21/files", FakeResponse::json(serde::to_string(none)));
    EXPECT_EQ(lib.run(server::install_latest_curseforge_mod(lib.manager(), id, 21)).error().display(),
              "Can't find a compatible version for this server");

    // Modrinth: the first version of the filtered answer, an alpha included.
    const std::string first = "first", second = "second";
    auto alpha = mr_version("alpha", {mr_file("alpha.jar", first, serve("alpha.jar", first))});
    alpha.version_type = mr::VersionType::Alpha;
    auto stable = mr_version("stable", {mr_file("stable.jar", second, serve("stable.jar", second))});
    // Both versions are in the answer, the alpha in front. Its release type must not push it
    // behind the stable one, and it alone gets a route for the install.
    modrinth.route("GET", "/v2/project/mrp/version", FakeResponse::json(serde::to_string(std::vector<mr::Version>{alpha, stable})));
    route_mr_version(alpha);
    auto mr_task = lib.run(server::install_latest_modrinth_mod(lib.manager(), id, "mrp"));
    ASSERT_TRUE(mr_task.ok()) << mr_task.error().display_chain();
    EXPECT_EQ(task_end(*mr_task), std::nullopt);
    EXPECT_TRUE(fs::exists(mods() / "alpha.jar"));
    // The brackets and quotes of the lists are percent-encoded in the request, so the query is
    // decoded before it is searched.
    const auto mr_query = text::percent_decode(modrinth.requests_to("/v2/project/mrp/version").at(0).query);
    EXPECT_NE(mr_query.find("loaders=[\"fabric\"]"), std::string::npos) << mr_query;
    EXPECT_NE(mr_query.find("game_versions=[\"1.20.1\"]"), std::string::npos) << mr_query;
    // An empty answer gives the same error as a CurseForge answer in which nothing fits.
    modrinth.route("GET", "/v2/project/none/version", FakeResponse::json("[]"));
    EXPECT_EQ(lib.run(server::install_latest_modrinth_mod(lib.manager(), id, "none")).error().display(),
              "Can't find a compatible version for this server");
}

}  // namespace
}  // namespace tarnel::server_test
