#include "tarnel_app/managers/launch/EarlierGames.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/managers/instance/RecordOperations.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/launch/tests/LaunchFixture.hpp"

extern char** environ;

namespace tarnel::instance_test {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// A `sleep` child of the test working in `cwd`, as a game of an earlier run
// works in its instance's folder; reaped at the end.
struct EarlierGame {
    explicit EarlierGame(const fs::path& cwd) {
        char name[] = "sleep";
        char length[] = "60";
        char* argv[] = {name, length, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (posix_spawnp(&pid, "sleep", &actions, nullptr, argv, environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~EarlierGame() {
        if (pid == 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid_t pid = 0;
};

// A game an earlier run left is taken over: running from its record's start,
// holding the launch lease and its Java; when it ends (killed through the
// instance, or by itself) the record goes, its post-exit hook runs, the
// instance is inactive, and the play time since the earlier run's last count
// is added: from the game's start when that run counted none of it, never
// the part it counted again.
TEST(EarlierGames, AGameLeftRunningIsTakenOverAndItsPlayTimeCountedOnce) {
    using Offset = std::optional<seconds>;  // last_played, from the game's start
    struct Case {
        const char* name;
        Offset last_played;
        bool killed;  // through the instance, else it ends by itself
        std::int64_t at_least, below;  // seconds played
    };
    const auto started = seconds(100);  // the game started this long ago
    const std::vector<Case> cases = {
        {"never counted", std::nullopt, true, 100, 200},
        {"counted until 5 s ago", started - seconds(5), true, 5, 50},
        {"played before, in another session", -seconds(1000), true, 100, 200},
        {"ending by itself", started - seconds(5), false, 5, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchLibrary lib;
        const auto now = system_clock::now();
        const auto start = std::chrono::time_point_cast<std::chrono::milliseconds>(now - started);
        const auto id = lib.add_instance("kept", false, [&](domain::info::Instance& cfg) {
            if (c.last_played) cfg.last_played = start + *c.last_played;
            cfg.post_exit_hook = "/bin/sh -c 'echo ended >> hooked'";
        });
        const fs::path folder = lib.root / "instances/kept";
        EarlierGame game(folder / "instance");
        ASSERT_NE(game.pid, 0);
        ASSERT_TRUE(domain::record_process_blocking(folder, static_cast<std::uint32_t>(game.pid), start, "/bin/sh").ok());

        lib.run(launch::adopt_earlier_games(lib.launch_manager()));
        const auto running = lib.state(id);
        ASSERT_EQ(running.kind(), domain::LaunchStateKind::Running);
        EXPECT_EQ(running.get<domain::LaunchStateKind::Running>().start_time, start);
        EXPECT_EQ(running.get<domain::LaunchStateKind::Running>().pid, static_cast<std::uint32_t>(game.pid));
        const auto sleep_folder = fs::canonical("/proc/" + std::to_string(game.pid) + "/exe").parent_path();
        auto& javas = lib.app->java_manager(lib.app)->runtimes_in_use();
        EXPECT_TRUE(javas.used_inside(sleep_folder)) << "the program it runs is a Java in use";
        auto renaming = lib.run(instance::change_instance(lib.manager(), id, instance::InstanceChange::Rename));
        ASSERT_FALSE(renaming.ok());
        EXPECT_TRUE(renaming.error().is<instance::InstanceBusyError>()) << renaming.error().display();

        if (c.killed) ASSERT_TRUE(lib.run(launch::kill_instance(lib.launch_manager(), id)).ok());
        else ::kill(game.pid, SIGTERM);
        ASSERT_TRUE(lib.eventually([&] { return lib.state(id).kind() == domain::LaunchStateKind::Inactive; }));
        int status = 0;
        ASSERT_EQ(::waitpid(game.pid, &status, 0), game.pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == (c.killed ? SIGKILL : SIGTERM));
        game.pid = 0;
        EXPECT_FALSE(fs::exists(domain::process_record_path(folder)));
        EXPECT_FALSE(javas.used_inside(sleep_folder));
        EXPECT_EQ(slurp_file(folder / "instance/hooked"), "ended\n") << "the post-exit hook ran once, in the game's folder";
        const auto played = lib.registry()->at(id).data()->config.seconds_played;
        EXPECT_GE(played, c.at_least);
        EXPECT_LT(played, c.below);
        EXPECT_TRUE(lib.run(instance::change_instance(lib.manager(), id, instance::InstanceChange::Rename)).ok())
            << "the launch lease went with the game";
    }
}

// Only a record that proves its game now is taken over: one whose process
// has ended, or that names a process working elsewhere, leaves the instance
// inactive and is removed.
TEST(EarlierGames, ARecordThatProvesNoGameLeavesTheInstanceInactive) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("kept");
    const fs::path folder = lib.root / "instances/kept";
    struct Case {
        const char* name;
        fs::path cwd;
        bool ended;
    };
    for (const Case& c : {Case{"ended", folder / "instance", true}, Case{"working elsewhere", lib.root, false}}) {
        SCOPED_TRACE(c.name);
        EarlierGame game(c.cwd);
        ASSERT_NE(game.pid, 0);
        ASSERT_TRUE(domain::record_process_blocking(folder, static_cast<std::uint32_t>(game.pid), system_clock::now(),
                                                    "/bin/sh").ok());
        if (c.ended) {
            ::kill(game.pid, SIGKILL);
            ::waitpid(game.pid, nullptr, 0);
            game.pid = 0;
        }
        lib.run(launch::adopt_earlier_games(lib.launch_manager()));
        EXPECT_EQ(lib.state(id).kind(), domain::LaunchStateKind::Inactive);
        EXPECT_FALSE(fs::exists(domain::process_record_path(folder)));
    }
}

// A game whose record proves it but that was not taken over (its instance
// was busy when the start looked) still keeps its folder: a rename and a
// duplication are refused naming it, and a launch starts no second copy.
TEST(EarlierGames, AProvenGameNotTakenOverStillKeepsItsFolder) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("kept");
    const fs::path folder = lib.root / "instances/kept";
    EarlierGame game(folder / "instance");
    ASSERT_NE(game.pid, 0);
    ASSERT_TRUE(domain::record_process_blocking(folder, static_cast<std::uint32_t>(game.pid), system_clock::now(),
                                                "/bin/sh").ok());
    const std::string still_runs = "still runs (process " + std::to_string(game.pid) + ")";

    auto renamed = lib.run(instance::change_instance(lib.manager(), id, instance::InstanceChange::Rename));
    ASSERT_FALSE(renamed.ok());
    EXPECT_NE(renamed.error().display().find(still_runs), std::string::npos) << renamed.error().display();
    auto copied = lib.run(instance::duplicate_instance(lib.manager(), id, "Copy"));
    ASSERT_FALSE(copied.ok());
    EXPECT_NE(copied.error().display().find(still_runs), std::string::npos) << copied.error().display();

    const fs::path second = lib.root / "second-copy";
    lib.command = {"-c", "touch '" + second.string() + "'"};
    auto handle = lib.request(id, LaunchLibrary::account());
    ASSERT_TRUE(handle.ok()) << handle.error().display();
    lib.finish(*handle);
    EXPECT_EQ(lib.state(id).kind(), domain::LaunchStateKind::Inactive);
    EXPECT_FALSE(fs::exists(second)) << "no second copy";
    EXPECT_TRUE(fs::exists(domain::process_record_path(folder)));
}

}  // namespace
}  // namespace tarnel::instance_test
