#include "tarnel_app/managers/installer/PlatformInstallers.hpp"

#include <set>

#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/instance/tests/RegistryState.hpp"
#include "tarnel_app/managers/modpack/tests/PlatformLibrary.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata_loops/BackgroundTasks.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_scheduler/Combinators.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::instance_test {
namespace {

// A Modrinth project with one version whose file is served by the file host.
struct FakeMod {
    std::string project;
    std::string content;
    std::vector<std::string> requires_projects;
};

// The library with the metadata cache's background loops, which installs wait
// for; started once a test has laid out its files and rows, so that no scan
// runs while they are written.
struct CachingLibrary : PlatformLibrary {
    void start_cache() { metadata_loops::launch_background_tasks(app); }
};

// How a mod's file is served: as it is, or as a 404 answered after a delay.
enum class Serving { Fine, Broken };

mr::Version serve_mod(PlatformLibrary& lib, const FakeMod& mod, Serving serving = Serving::Fine,
                      std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    mr::Project project;
    project.id = mod.project;
    project.title = mod.project;
    project.project_type = mr::ProjectType::Mod;
    lib.modrinth.route("GET", "/v2/project/" + mod.project, FakeResponse::json(serde::to_string(project)));
    mr::Version version;
    version.id = mod.project + "-v1";
    version.project_id = mod.project;
    version.name = mod.project + " 1.0";
    version.game_versions = {"1.20.1"};
    version.loaders = {"Fabric"};
    const std::string name = mod.project + ".jar";
    std::string url = lib.serve(name, mod.content);
    if (serving == Serving::Broken) {
        FakeResponse gone = FakeResponse::with_status(404);
        gone.delay = delay;
        lib.files.route("GET", "/files/" + name, gone);
    }
    version.files = {FakePlatforms::mr_file(name, mod.content, url)};
    for (const auto& dep : mod.requires_projects) {
        mr::Dependency d;
        d.project_id = dep;
        d.dependency_type = mr::DependencyType::Required;
        version.dependencies.push_back(d);
    }
    lib.modrinth.route("GET", "/v2/version/" + version.id, FakeResponse::json(serde::to_string(version)));
    lib.modrinth.route("GET", "/v2/project/" + mod.project + "/version",
                       FakeResponse::json(serde::to_string(std::vector<mr::Version>{version})));
    return version;
}

InstanceId fabric_instance(PlatformLibrary& lib, const std::string& name, bool locked = false) {
    return lib.add_instance(name, false, [locked](domain::info::Instance& cfg) {
        cfg.game_configuration.version = domain::GameVersion{
            serde::kind<domain::GameVersionKind::Standard>,
            domain::StandardVersion{"1.20.1", {domain::ModLoader{domain::ModLoaderType::Fabric, "0.15.0"}}}};
        if (locked)
            cfg.modpack = domain::ModpackInfo{
                domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{"p", "v"}}, true};
    });
}

// Waits until the run's visual task has ended; its failure text, or "".
std::string wait_task(PlatformLibrary& lib, domain::VisualTaskId id) {
    std::optional<std::string> outcome;
    testkit::eventually(
        [&] {
            auto task = lib.run(vtask::get_task(lib.app->visual_task_manager(lib.app), id));
            if (!task || task->finished) outcome = "";
            else if (const auto* f = std::get_if<domain::ProgressFailed>(&task->progress)) outcome = f->error.display_chain();
            return outcome.has_value();
        },
        std::chrono::seconds(20), std::chrono::milliseconds(10));
    return outcome.value_or("did not end");
}

// Waits until no run holds a job of the service any more: a failed run's
// rollback has ended (a loaded disk can hold a sync for seconds).
bool wait_runs_ended(PlatformLibrary& lib) {
    return testkit::eventually([&] { return lib.app->jobs().running().empty(); }, std::chrono::seconds(60));
}

TEST(InstallerTest, ConcurrentInstallsSharingADependencyFetchItOnce) {
    CachingLibrary lib;
    serve_mod(lib, {"shared", "shared library", {}});
    const auto a = serve_mod(lib, {"alpha", "alpha mod", {"shared"}});
    const auto b = serve_mod(lib, {"beta", "beta mod", {"shared"}});
    const auto id = fabric_instance(lib, "two");

    lib.start_cache();
    auto both = lib.run([](instance::InstanceManagerRef m, InstanceId id, std::string av, std::string bv)
                            -> rt::Task<std::vector<Result<domain::VisualTaskId>>> {
        std::vector<rt::Task<Result<domain::VisualTaskId>>> runs;
        runs.push_back(installer::install_modrinth_mod(m, id, "alpha", av, true, std::nullopt));
        runs.push_back(installer::install_modrinth_mod(m, id, "beta", bv, true, std::nullopt));
        co_return co_await rt::join_all(std::move(runs));
    }(lib.manager(), id, a.id, b.id));
    ASSERT_EQ(both.size(), 2u);
    for (auto& r : both) {
        ASSERT_TRUE(r.ok()) << r.error().display_chain();
        EXPECT_EQ(wait_task(lib, *r), "");
    }
    const fs::path mods = lib.root / "instances/two/instance/mods";
    EXPECT_EQ(get(mods / "alpha.jar"), "alpha mod");
    EXPECT_EQ(get(mods / "beta.jar"), "beta mod");
    EXPECT_EQ(get(mods / "shared.jar"), "shared library");
    EXPECT_EQ(lib.fetches("shared.jar"), 1u);
}

TEST(InstallerTest, FailedDownloadRollsBackWhatTheRunAdded) {
    CachingLibrary lib;
    serve_mod(lib, {"lib", "library", {}});
    serve_mod(lib, {"deeper", "deeper library", {"lib"}});
    const auto top = serve_mod(lib, {"top", "top mod", {"deeper"}}, Serving::Broken);
    const auto id = fabric_instance(lib, "rb");
    const fs::path mods = lib.root / "instances/rb/instance/mods";
    put(mods / "mine.jar", "the user's own");

    lib.start_cache();
    auto run = lib.run(installer::install_modrinth_mod(lib.manager(), id, "top", top.id, true, std::nullopt));
    ASSERT_TRUE(run.ok()) << run.error().display_chain();
    const auto failure = wait_task(lib, *run);
    // The text a user reads names the file and where it came from, never a record of the downloader's.
    EXPECT_NE(failure.find("Failed to download addon file `top.jar`"), std::string::npos) << failure;
    EXPECT_NE(failure.find(lib.files.url("/files/top.jar")), std::string::npos) << failure;
    EXPECT_EQ(failure.find("Downloadable {"), std::string::npos) << failure;

    // Dependencies fetched by the run are gone again once it has ended (their
    // downloads may land after the failure); the user's file stays.
    ASSERT_TRUE(wait_runs_ended(lib));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mods)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"mine.jar"});
}

TEST(InstallerTest, UpdateUnderTheSameFileNameKeepsTheNewFile) {
    CachingLibrary lib;
    const auto version = serve_mod(lib, {"solo", "solo mod v2", {}});
    const auto id = fabric_instance(lib, "upd");
    const fs::path mods = lib.root / "instances/upd/instance/mods";
    put(mods / "solo.jar", "solo mod v1");  // same size as the new file
    ASSERT_TRUE(lib.run(lib.client().mod_metadata().create("m", 1, {1}, {2}, "fabric").exec()).ok());
    auto row = lib.run(lib.client()
                           .mod_file_cache()
                           .create(db::instance::id.equals(id.value), "solo.jar", 11, true,
                                   db::mod_metadata::id.equals("m"))
                           .exec());
    ASSERT_TRUE(row.ok()) << row.error().display_chain();

    lib.start_cache();
    auto run = lib.run(installer::install_modrinth_mod(lib.manager(), id, "solo", version.id, false, row->id));
    ASSERT_TRUE(run.ok()) << run.error().display_chain();
    EXPECT_EQ(wait_task(lib, *run), "");
    EXPECT_EQ(get(mods / "solo.jar"), "solo mod v2");
    auto left = lib.run(lib.client().mod_file_cache().find_many({db::mod_file_cache::id.equals(row->id)}).exec());
    EXPECT_TRUE(left.ok() && left->empty());
}

// The replaced file goes only once the whole run has succeeded: a dependency
// that fails after the new file landed leaves the replaced file as it was,
// under its own name or the new file's.
TEST(InstallerTest, ReplacedFileGoesOnlyWithASuccessfulRun) {
    struct Case {
        const char* name;
        std::string old_file;  // the replaced file's name
        Serving dependency;
    };
    const Case cases[] = {
        {"other name, failed run", "top-0.9.jar", Serving::Broken},
        {"same name, failed run", "top.jar", Serving::Broken},
        {"other name, good run", "top-0.9.jar", Serving::Fine},
        {"same name, good run", "top.jar", Serving::Fine},
    };
    for (const auto& c : cases) {
        CachingLibrary lib;
        // The dependency fails only after the requested file has landed.
        serve_mod(lib, {"dep", "dependency", {}}, c.dependency, std::chrono::milliseconds(500));
        const auto top = serve_mod(lib, {"top", "top mod 1.0", {"dep"}});
        const auto id = fabric_instance(lib, "repl");
        const fs::path mods = lib.root / "instances/repl/instance/mods";
        put(mods / c.old_file, "top mod 0.9");
        ASSERT_TRUE(lib.run(lib.client().mod_metadata().create("m", 1, {1}, {2}, "fabric").exec()).ok());
        auto row = lib.run(lib.client()
                               .mod_file_cache()
                               .create(db::instance::id.equals(id.value), c.old_file, 11, true,
                                       db::mod_metadata::id.equals("m"))
                               .exec());
        ASSERT_TRUE(row.ok()) << row.error().display_chain();

        lib.start_cache();
        auto run = lib.run(installer::install_modrinth_mod(lib.manager(), id, "top", top.id, true, row->id));
        ASSERT_TRUE(run.ok()) << c.name << ": " << run.error().display_chain();
        const auto failure = wait_task(lib, *run);
        const auto names = [&] {
            std::set<std::string> out;
            for (const auto& e : fs::directory_iterator(mods)) out.insert(e.path().filename().string());
            return out;
        };
        if (c.dependency == Serving::Broken) {
            EXPECT_NE(failure.find("Failed to download addon file `"), std::string::npos) << c.name << ": " << failure;
            // The rollback follows the failure once the downloads under way have ended.
            ASSERT_TRUE(wait_runs_ended(lib)) << c.name;
            EXPECT_EQ(names(), std::set<std::string>{c.old_file}) << c.name;
            EXPECT_EQ(get(mods / c.old_file), "top mod 0.9") << c.name;
        } else {
            EXPECT_EQ(failure, "") << c.name;
            EXPECT_EQ(names(), (std::set<std::string>{"dep.jar", "top.jar"})) << c.name;
            EXPECT_EQ(get(mods / "top.jar"), "top mod 1.0") << c.name;
            auto left = lib.run(lib.client().mod_file_cache().find_many({db::mod_file_cache::id.equals(row->id)}).exec());
            EXPECT_TRUE(left.ok() && left->empty()) << c.name;
        }
    }
}

// An install ends once the content cache describes the new file: the content
// list it announces at the end already holds it.
TEST(InstallerTest, ContentListAtTheEndHoldsTheNewFile) {
    CachingLibrary lib;
    lib.app->meta_cache_manager(lib.app)->scan_file_pause = std::chrono::milliseconds(300);
    const auto version = serve_mod(lib, {"solo", "solo mod", {}});
    const auto id = fabric_instance(lib, "listed");
    lib.start_cache();
    auto run = lib.run(installer::install_modrinth_mod(lib.manager(), id, "solo", version.id, false, std::nullopt));
    ASSERT_TRUE(run.ok()) << run.error().display_chain();
    ASSERT_EQ(wait_task(lib, *run), "");
    auto listed = lib.run(instance::list_mods(lib.manager(), id));
    ASSERT_TRUE(listed.ok()) << listed.error().display_chain();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front().filename, "solo.jar");
    EXPECT_TRUE(listed->front().metadata);

    // While a game runs the cache is paused: the install ends without it.
    auto game = std::make_optional(lib.manager()->game_liveness->marker());
    testkit::eventually([&] { return lib.app->meta_cache_manager(lib.app)->paused.borrow(); }, std::chrono::seconds(5));
    const auto other = serve_mod(lib, {"other", "other mod", {}});
    auto during_game = lib.run(installer::install_modrinth_mod(lib.manager(), id, "other", other.id, false, std::nullopt));
    ASSERT_TRUE(during_game.ok()) << during_game.error().display_chain();
    EXPECT_EQ(wait_task(lib, *during_game), "");
    EXPECT_EQ(get(lib.root / "instances/listed/instance/mods/other.jar"), "other mod");
    game.reset();
}

// A scan of the instance under way when the install asks for one (here the
// start-up's, slowed by the user's own file) may have listed the folder before
// the new file landed: the install waits for the scan after it.
TEST(InstallerTest, AnInstallDuringAScanOfItsInstanceWaitsForTheNextScan) {
    CachingLibrary lib;
    lib.app->meta_cache_manager(lib.app)->scan_file_pause = std::chrono::milliseconds(300);
    const auto version = serve_mod(lib, {"solo", "solo mod", {}});
    const auto id = fabric_instance(lib, "busy");
    put(lib.root / "instances/busy/instance/mods/mine.jar", "the user's own");
    lib.start_cache();
    auto run = lib.run(installer::install_modrinth_mod(lib.manager(), id, "solo", version.id, false, std::nullopt));
    ASSERT_TRUE(run.ok()) << run.error().display_chain();
    ASSERT_EQ(wait_task(lib, *run), "");
    auto listed = lib.run(instance::list_mods(lib.manager(), id));
    ASSERT_TRUE(listed.ok()) << listed.error().display_chain();
    std::set<std::string> names;
    for (const auto& mod : *listed) names.insert(mod.filename);
    EXPECT_EQ(names, (std::set<std::string>{"mine.jar", "solo.jar"}));
}

TEST(InstallerTest, RefusalsBeforeAnyTask) {
    PlatformLibrary lib;
    const auto version = serve_mod(lib, {"solo", "solo mod", {}});
    const auto locked = fabric_instance(lib, "locked", /*locked=*/true);
    auto refused = lib.run(installer::install_modrinth_mod(lib.manager(), locked, "solo", version.id, true, std::nullopt));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "Modpack is locked");

    // A file name that would leave the content folder never becomes an installer.
    mr::Version hostile = version;
    hostile.files.front().filename = "../../escape.jar";
    mr::Project project;
    project.id = "solo";
    auto made = installer::ModrinthModInstaller::from_version(hostile, project);
    EXPECT_FALSE(made.ok());

    EXPECT_TRUE(lib.run(vtask::get_tasks(lib.app->visual_task_manager(lib.app))).empty());
}

TEST(InstallerTest, CandidateChoice) {
    struct C {
        std::vector<std::string> versions;
        std::vector<std::string> loaders;
        platforms::ModChannel channel;
        int tag;
    };
    const auto pick = [](const std::vector<C>& list, std::optional<installer::InstanceGameVersion> v) {
        const auto* c = installer::choose_candidate(
            list, v, [](const C& c) -> const auto& { return c.versions; },
            [](const C& c) -> const auto& { return c.loaders; }, [](const C& c) { return c.channel; });
        return c ? c->tag : -1;
    };
    using platforms::ModChannel;
    const installer::InstanceGameVersion fabric{"1.20.1", {"fabric"}};
    const std::vector<C> alpha_beta_beta_release = {{{"1.20.1"}, {"Fabric"}, ModChannel::Alpha, 1},
                                                    {{"1.20.1"}, {"fabric"}, ModChannel::Beta, 2},
                                                    {{"1.20.1"}, {"fabric"}, ModChannel::Beta, 3},
                                                    {{"1.20.1"}, {"fabric"}, ModChannel::Stable, 4}};
    EXPECT_EQ(pick(alpha_beta_beta_release, fabric), 4);
    EXPECT_EQ(pick({{{"1.20.1"}, {"fabric"}, ModChannel::Alpha, 1}, {{"1.20.1"}, {"fabric"}, ModChannel::Beta, 2},
                    {{"1.20.1"}, {"fabric"}, ModChannel::Alpha, 3}},
                   fabric),
              2);
    EXPECT_EQ(pick({{{"1.20"}, {"fabric"}, ModChannel::Stable, 1}, {{"1.20.1"}, {"forge"}, ModChannel::Stable, 2}},
                   fabric),
              1);  // nothing matches: the first
    EXPECT_EQ(pick({{{"1.20.1"}, {"fabric"}, ModChannel::Beta, 1}}, std::nullopt), 1);
    EXPECT_EQ(pick({}, fabric), -1);
}

}  // namespace
}  // namespace tarnel::instance_test
