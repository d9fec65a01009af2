/*
 * Runs cache cleanups on the harness's runtime folder and database, and checks what goes, what
 * stays, and when a cleanup is refused, waits or stops. A typical test fills folders and tables,
 * starts a cleanup with its two selection flags, and polls until the visual task is over before it
 * looks at files, rows and events. That order matters: `start` may return while the cleanup still
 * runs, so earlier checks would race with it. Running work is imitated through markers, a visual
 * task, a probe or a claim held by the test.
 */
#include "tarnel_app/managers/settings/CacheCleanup.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/tests/RegistryState.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/tests/SettingsHarness.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_scheduler/LivenessTracker.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::settings {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using domain::VisualTaskId;
using testing::SettingsHarness;
using testing::write_file;

// GoogleTest builds a new fixture for each test, so a flag or probe set in one test stays with
// that test's harness.
class CacheCleanup : public ::testing::Test {
protected:
    fs::path root() const { return h_.dir; }

    // Success only means the cleanup was accepted and has a task id; a refusal comes back as the
    // error. The flags select the service's own caches and the shared game files, in this order.
    Result<VisualTaskId> start(bool vexlar, bool minecraft) {
        return h_.run(cleanup_caches(h_.manager(), {vexlar, minecraft}));
    }

    // Waits until the task stopped running: nullopt when it completed, its snapshot when it failed.
    std::optional<domain::Task> finish(VisualTaskId id) {
        std::optional<domain::Task> failed;
        // Polls every 20 ms for up to 20 seconds, since the cleanup's end is seen only through the
        // task list and the manager's flag.
        const bool ended = testkit::eventually(
            [&] {
                auto tasks = h_.run(vtask::get_tasks(h_.app->visual_task_manager(h_.app)));
                auto it = std::find_if(tasks.begin(), tasks.end(), [&](const domain::Task& t) { return t.id == id; });
                // A completed task may still be listed as finished or be gone already. Both count
                // as the end only once the in-progress flag is cleared too; otherwise a following
                // `start` could be refused.
                if (it == tasks.end() || it->finished) return !h_.manager()->cache_cleanup_in_progress;
                // A failed task is still listed, so its snapshot is copied here. This ends the
                // wait without asking for the in-progress flag.
                if (std::holds_alternative<domain::ProgressFailed>(it->progress)) failed = *it;
                return failed.has_value();
            },
            20s, 20ms);
        // After a timeout the returned nullopt would look like a completed cleanup, so the failure
        // is recorded here.
        if (!ended) ADD_FAILURE() << "the cleanup did not end";
        return failed;
    }

    std::int64_t rows(const std::string& table) {
        auto r = h_.run(h_.db()._raw_query("SELECT COUNT(*) AS n FROM " + table));
        EXPECT_TRUE(r.ok());
        // No count can be -1, so a failed query cannot pass for an empty table.
        return r.ok() ? std::get<std::int64_t>(*r->front().get("n")) : -1;
    }

    // Draining empties the queue, so a call sees only the events since the previous drain. A
    // second key has to be looked for in the same drain, not in another call.
    bool invalidated(const std::string& key) {
        auto events = h_.drain_events();
        return std::find(events.begin(), events.end(), key) != events.end();
    }

    // 450 HTTP cache rows (three full batches' worth and a part), three version rows, one metadata row.
    void fill_tables() {
        std::vector<repos::Create<repos::db::http_cache::Tag>> http;
        for (int i = 0; i < 450; ++i)
            http.push_back(h_.db().http_cache().create("https://x.example/" + std::to_string(i), 200, {1, 2, 3}));
        ASSERT_TRUE(h_.run(h_.db()._batch(std::move(http))).ok());
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(h_.run(h_.db().version_info_cache().create({.id = "v" + std::to_string(i), .version_info = {1}}).exec()).ok());
        ASSERT_TRUE(h_.run(h_.db().mod_metadata().create("m", 1, {1}, {2}, "fabric").exec()).ok());
    }

    void fill_folders() {
        for (int i = 0; i < 12; ++i) {
            const auto log = root() / "__vxl_logs__" / ("vxl-" + std::to_string(i) + ".log");
            write_file(log, 1);
            // File i is dated 100 - i hours back: vxl-0 is the oldest at 100 hours and vxl-11 the
            // newest at 89. Explicit times are needed because files written in quick succession
            // could share one.
            fs::last_write_time(log, fs::file_time_type::clock::now() - std::chrono::hours(100 - i));
        }
        // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        for (int i = 0; i < 30; ++i) write_file(root() / "temp" / ("d" + std::to_string(i % 4)) / std::to_string(i), 1);
#pragma GCC diagnostic pop
        for (int i = 0; i < 30; ++i) write_file(root() / "assets" / "objects" / std::to_string(i), 1);
        write_file(root() / "libraries" / "org" / "lib.jar", 1);
        // `natives` is missing: skipped.
    }

    std::size_t logs() {
        std::size_t n = 0;
        // The comparison adds 1 or 0, so only names ending in ".log" count.
        for (const auto& e : fs::directory_iterator(root() / "__vxl_logs__")) n += e.path().extension() == ".log";
        return n;
    }

    SettingsHarness h_;
};

TEST_F(CacheCleanup, OwnCaches) {
    fill_folders();
    fill_tables();
    auto id = start(true, false);
    ASSERT_TRUE(id.ok()) << id.error().display();
    EXPECT_EQ(finish(*id), std::nullopt);

    // Of the twelve logs the ten newest stay, so vxl-0 and vxl-1 are the ones that go.
    EXPECT_EQ(logs(), 10u);
    EXPECT_FALSE(fs::exists(root() / "__vxl_logs__" / "vxl-0.log"));
    EXPECT_TRUE(fs::is_directory(root() / "temp"));
    EXPECT_TRUE(fs::is_empty(root() / "temp"));
    EXPECT_EQ(rows("HTTPCache"), 0);
    EXPECT_EQ(rows("VersionInfoCache"), 0);
    // The own caches are the HTTP and version tables; mod metadata and the configuration row must
    // survive, as must the game files checked below.
    EXPECT_EQ(rows("ModMetadata"), 1);
    EXPECT_EQ(rows("AppConfiguration"), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "assets" / "objects"), fs::directory_iterator()), 30);
    EXPECT_TRUE(invalidated("settings.getDbSize"));
}

TEST_F(CacheCleanup, GameFiles) {
    fill_folders();
    fill_tables();
    auto id = start(false, true);
    ASSERT_TRUE(id.ok()) << id.error().display();
    EXPECT_EQ(finish(*id), std::nullopt);

    // The folders themselves must remain, only their contents go.
    for (const char* folder : {"assets", "libraries"}) {
        EXPECT_TRUE(fs::is_directory(root() / folder)) << folder;
        EXPECT_TRUE(fs::is_empty(root() / folder)) << folder;
    }
    // It was absent before the cleanup, which must not create it.
    EXPECT_FALSE(fs::exists(root() / "natives"));
    EXPECT_EQ(logs(), 12u);
    // The recursive walk counts folders too: 30 files plus the four folders d0 to d3 make 34.
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(root() / "temp"), fs::recursive_directory_iterator()), 34);
    EXPECT_EQ(rows("HTTPCache"), 450);
    EXPECT_TRUE(invalidated("settings.getDbSize"));

    // Nothing selected: a task that completes, and the size is announced anyway.
    auto nothing = start(false, false);
    ASSERT_TRUE(nothing.ok());
    EXPECT_EQ(finish(*nothing), std::nullopt);
    // The check above drained the first cleanup's events, so this one can only find an event of
    // the empty run.
    EXPECT_TRUE(invalidated("settings.getDbSize"));
}

// Links never lead the cleanup out of the runtime root.
TEST_F(CacheCleanup, LinksAreNotFollowed) {
    tarnel::testing::TempDir outside;
    write_file(outside.path() / "precious" / "a", 1);
    write_file(outside.path() / "precious" / "nested" / "b", 1);
    // Here the link stands in for a cleared folder itself. Opening a directory iterator on it
    // would follow the link, so checking the entries found inside is not enough for this case.
    fs::create_directory_symlink(outside.path() / "precious", root() / "libraries");
    write_file(root() / "assets" / "x", 1);
    // Links inside the cleared folders, here and below, point to a folder or a file outside; they
    // have to be deleted as links while their targets stay.
    fs::create_directory_symlink(outside.path() / "precious", root() / "assets" / "into-precious");
    write_file(root() / "natives" / "n.so", 1);
    fs::create_symlink(outside.path() / "precious" / "a", root() / "natives" / "file-link");
    fs::create_directories(root() / "temp");
    fs::create_directory_symlink(outside.path() / "precious", root() / "temp" / "t");

    auto id = start(true, true);
    ASSERT_TRUE(id.ok()) << id.error().display();
    EXPECT_EQ(finish(*id), std::nullopt);

    EXPECT_TRUE(fs::exists(outside.path() / "precious" / "a"));
    EXPECT_TRUE(fs::exists(outside.path() / "precious" / "nested" / "b"));
    // The link goes as a link, and a real folder takes its place.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(root() / "libraries")));
    EXPECT_TRUE(fs::is_empty(root() / "libraries"));
    EXPECT_TRUE(fs::is_empty(root() / "assets"));
    EXPECT_TRUE(fs::is_empty(root() / "natives"));
    EXPECT_TRUE(fs::is_empty(root() / "temp"));
}

TEST_F(CacheCleanup, RefusedWhileWorkRuns) {
    fill_folders();
    auto app = h_.app;
    // Each case begins one kind of work and returns its owner as `shared_ptr<void>`, so that
    // markers and tasks of different types fit one field.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<void>()> begin;  // the running work; dropping it ends it
        const char* error;
    } cases[] = {
        {"a game",
         [&] { return std::make_shared<rt::LivenessMarker>(app->instance_manager(app)->game_liveness->marker()); },
         "A cache cleanup cannot run while a game is running"},
        {"an export",
         [&] {
             return std::make_shared<RuntimeWork::Marker>(h_.run(h_.manager()->runtime_work.begin("an export")));
         },
         "A cache cleanup cannot run while an export is running"},
        {"an install",
         [&] {
             auto task = std::make_shared<vtask::VisualTask>(
                 domain::Translation::instance_task_launch("Survival"));
             h_.run(vtask::spawn_task(app->visual_task_manager(app), *task));
             // Shares ownership with `task`, so the visual task lives exactly as long as the
             // returned pointer and its copies.
             return std::shared_ptr<void>(task, task.get());
         },
         "A cache cleanup cannot run while the task InstanceTaskLaunch is running"},
    };
    for (const auto& c : cases) {
        auto work = c.begin();
        // Tries each selection alone, (true, false) and then (false, true), as either must be
        // refused.
        for (bool vexlar : {true, false}) {
            auto refused = start(vexlar, !vexlar);
            ASSERT_FALSE(refused.ok()) << c.name;
            EXPECT_TRUE(refused.error().is<CacheCleanupRefusedError>()) << c.name;
            EXPECT_EQ(refused.error().display(), c.error);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(root() / "assets" / "objects"), fs::directory_iterator()), 30)
            << c.name;
        EXPECT_EQ(logs(), 12u) << c.name;
        // A refusal may not leave the flag set, or the next `start` would be told that a cleanup
        // is already in progress.
        EXPECT_FALSE(h_.manager()->cache_cleanup_in_progress) << c.name;
        // Ends this work before the next case begins, so that the next refusal names its own work.
        work.reset();
    }
    // The launch task's owner went away without completing it: it shows as failed, which blocks nothing.
    auto id = start(false, true);
    ASSERT_TRUE(id.ok()) << id.error().display();
    EXPECT_EQ(finish(*id), std::nullopt);
    EXPECT_TRUE(fs::is_empty(root() / "assets"));
}

TEST_F(CacheCleanup, OneAtATimeAndReportedWorkWaits) {
    auto m = h_.manager();
    // Stands in for a running cleanup. The refused call must not leave a task behind either, hence
    // the empty list below.
    m->cache_cleanup_in_progress = true;
    auto second = start(true, true);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().display(), "A cache cleanup is already in progress");
    EXPECT_TRUE(h_.run(vtask::get_tasks(h_.app->visual_task_manager(h_.app))).empty());
    m->cache_cleanup_in_progress = false;

    // While a cleanup holds the folders, reported work waits for it.
    std::string busy;
    auto hold = m->runtime_work.try_claim(h_.app, busy);
    ASSERT_TRUE(hold);
    std::atomic<bool> began{false};
    // The coroutine lambdas take references as parameters and capture nothing: captures live in
    // the lambda object, which may be gone before the coroutine ends, while parameters are kept in
    // its frame.
    h_.run([](RuntimeWork& work, std::atomic<bool>& began, std::optional<rt::AsyncRwLock::WriteGuard>& hold) -> rt::Task<void> {
        rt::TaskGroup group;
        group.spawn([](RuntimeWork& w, std::atomic<bool>& b) -> rt::Task<void> {
            auto beginning = w.begin("a share");
            auto marker = co_await std::move(beginning);
            b = true;
        }(work, began));
        // Gives the spawned task time to reach `begin` and block there. Only then does `began`
        // being false show that it waits, and resetting the hold lets it through before the group
        // is awaited.
        co_await rt::sleep(50ms);
        EXPECT_FALSE(began.load());
        hold.reset();
        co_await group.wait();
    }(m->runtime_work, began, hold));
    EXPECT_TRUE(began.load());
}

// Work that starts while the cleanup runs stops it before the next folder.
TEST_F(CacheCleanup, StopsWhenAGameStartsMeanwhile) {
    fill_folders();
    // Asked once by the claim and once by the check before the task: a game from the third question on.
    struct GameFromTheThirdQuestion final : WorkProbe {
        // `running` is const, so the counter has to be mutable. Calls one and two report nothing;
        // from the third on a game is reported.
        mutable std::atomic<int> calls{0};
        std::optional<std::string> running(const AppHandle&) const override {
            if (++calls > 2) return "a game";
            return std::nullopt;
        }
    };
    h_.manager()->runtime_work.add_probe(std::make_shared<const GameFromTheThirdQuestion>());
    auto id = start(false, true);
    ASSERT_TRUE(id.ok()) << id.error().display();
    auto failed = finish(*id);
    ASSERT_TRUE(failed);
    const auto& error = std::get<domain::ProgressFailed>(failed->progress).error;
    EXPECT_EQ(error.display(), "Cache cleanup stopped: a game started while it ran");
    // The stop comes before the first folder is cleared, so all 30 files remain, and a stopped
    // cleanup does not announce a new database size.
    EXPECT_EQ(std::distance(fs::directory_iterator(root() / "assets" / "objects"), fs::directory_iterator()), 30);
    EXPECT_FALSE(invalidated("settings.getDbSize"));
}

}  // namespace
}  // namespace tarnel::settings
