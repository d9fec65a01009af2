#include "tarnel_app/domain/ProcessRecord.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>

#include "testkit/TempDir.hpp"

extern char** environ;

namespace tarnel::domain {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// A `sleep` child of the test, in its own group or in the test's, working in `cwd`.
enum class Group { Own, Tests };
struct Sleeper {
    Sleeper(Group group, const fs::path& cwd) {
        char name[] = "sleep";
        char seconds[] = "30";
        char* argv[] = {name, seconds, nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (group == Group::Own) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (posix_spawnp(&pid, "sleep", &actions, &attributes, argv, environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~Sleeper() {
        if (pid == 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    platform::ProcessStamp stamp() const { return platform::process_stamp(static_cast<std::uint32_t>(pid)).value(); }
    pid_t pid = 0;
};

// A record is believed only when every step of its proof holds now: a real
// process above 1, of this boot, leading its own group when it is a server's,
// working in the folder, and running a program the record names; a record of
// the earlier form (no boot, no programs) is proven by the rest. A record not
// believed is removed.
TEST(ProcessRecord, OnlyAProcessProvenNowIsBelieved) {
    const testkit::TempDir folder, elsewhere;
    const fs::path inside = folder.path() / "server";
    fs::create_directories(inside);
    const Sleeper leader(Group::Own, inside), member(Group::Tests, inside), outside(Group::Own, elsewhere.path());
    ASSERT_NE(leader.pid, 0);
    ASSERT_NE(member.pid, 0);
    ASSERT_NE(outside.pid, 0);
    const auto init = platform::process_stamp(1);
    ASSERT_TRUE(init);
    const auto sleep_program = platform::process_program(leader.stamp());
    ASSERT_TRUE(sleep_program);
    const auto boot = platform::boot_id();
    ASSERT_TRUE(boot);

    // The record of this boot naming the running `sleep`, changed by `edit`.
    using Edit = std::function<void(ProcessRecord&)>;
    auto of = [&](const Sleeper& s, Edit edit = {}) {
        ProcessRecord r{s.stamp(), system_clock::now(), boot, {*sleep_program}};
        if (edit) edit(r);
        return r;
    };
    auto earlier_form = [](ProcessRecord& r) {
        r.boot.reset();
        r.programs.clear();
    };
    struct Case {
        const char* name;
        ProcessRecord record;
        RecordedProcess kind;
        bool believed;
    };
    const Case cases[] = {
        {"a server's group leader", of(leader), RecordedProcess::GroupLeader, true},
        {"a game in the service's group", of(member), RecordedProcess::GroupMember, true},
        {"the earlier form", of(leader, earlier_form), RecordedProcess::GroupLeader, true},
        {"init", of(leader, [&](ProcessRecord& r) { r.stamp = *init; }), RecordedProcess::GroupLeader, false},
        {"init as a game", of(leader, [&](ProcessRecord& r) { r.stamp = *init; }), RecordedProcess::GroupMember, false},
        {"every process", of(leader, [](ProcessRecord& r) { r.stamp = {0, 0}; }), RecordedProcess::GroupLeader, false},
        {"a process in another's group", of(member), RecordedProcess::GroupLeader, false},
        {"a reused id", of(leader, [](ProcessRecord& r) { ++r.stamp.start_time; }), RecordedProcess::GroupLeader, false},
        {"another boot", of(leader, [](ProcessRecord& r) { r.boot = "00000000-0000-0000-0000-000000000000"; }),
         RecordedProcess::GroupLeader, false},
        {"another program",
         of(leader, [](ProcessRecord& r) { r.programs = {*platform::program_file("/proc/self/exe")}; }),
         RecordedProcess::GroupLeader, false},
        {"a boot without programs", of(leader, [](ProcessRecord& r) { r.programs.clear(); }),
         RecordedProcess::GroupLeader, false},
        {"a leader outside the folder", of(outside), RecordedProcess::GroupLeader, false},
        {"the earlier form outside the folder", of(outside, earlier_form), RecordedProcess::GroupLeader, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_process_record_blocking(folder.path(), c.record).ok());
        const auto live = live_process_blocking(folder.path(), c.kind);
        EXPECT_EQ(live.has_value(), c.believed);
        if (live) {
            EXPECT_EQ(live->stamp, c.record.stamp);
        }
        EXPECT_EQ(fs::exists(process_record_path(folder.path())), c.believed) << "a record not believed is removed";
    }
}

// What the service records proves its own process; it also names the program
// it was started with, which a wrapper that starts it ends as.
TEST(ProcessRecord, TheServicesOwnRecordIsBelievedAndNamesTheProgramItStarted) {
    const testkit::TempDir folder;
    Sleeper leader(Group::Own, folder.path());
    ASSERT_NE(leader.pid, 0);
    const auto started = system_clock::time_point(std::chrono::milliseconds(1700000000123));
    ASSERT_TRUE(record_process_blocking(folder.path(), static_cast<std::uint32_t>(leader.pid), started, "/bin/true").ok());
    const auto live = live_process_blocking(folder.path());
    ASSERT_TRUE(live);
    EXPECT_EQ(live->stamp, leader.stamp());
    EXPECT_EQ(live->started_at, started);
    EXPECT_EQ(live->boot, platform::boot_id());
    EXPECT_EQ(live->programs,
              (std::vector<platform::ProgramFile>{*platform::process_program(leader.stamp()),
                                                  *platform::program_file("/bin/true")}));

    // The signal goes through the same proof: a record that no longer proves
    // the process (here: of another program) is removed and nothing is sent.
    auto other = *live;
    other.programs = {*platform::program_file("/bin/true")};
    ASSERT_TRUE(write_process_record_blocking(folder.path(), other).ok());
    EXPECT_FALSE(signal_recorded_group_blocking(folder.path(), leader.stamp(), platform::Signal::Kill).ok());
    EXPECT_FALSE(fs::exists(process_record_path(folder.path())));
    EXPECT_TRUE(platform::process_alive(leader.stamp()));
    EXPECT_FALSE(signal_recorded_group_blocking(folder.path(), leader.stamp(), platform::Signal::Kill).ok())
        << "no record at all";
    EXPECT_TRUE(platform::process_alive(leader.stamp()));

    ASSERT_TRUE(write_process_record_blocking(folder.path(), *live).ok());
    EXPECT_FALSE(signal_recorded_group_blocking(folder.path(), {leader.stamp().pid + 1, 1}, platform::Signal::Kill).ok())
        << "a record that names another process";
    ASSERT_TRUE(signal_recorded_group_blocking(folder.path(), leader.stamp(), platform::Signal::Kill).ok());
    int status = 0;
    ASSERT_EQ(::waitpid(leader.pid, &status, 0), leader.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    leader.pid = 0;  // reaped
    EXPECT_TRUE(signal_recorded_group_blocking(folder.path(), live->stamp, platform::Signal::Kill).ok())
        << "a process that has ended gets nothing";
    EXPECT_FALSE(fs::exists(process_record_path(folder.path())));
}

// A game runs in the test's group: its signal goes to it alone, after the
// same proof (a record of another program is removed and nothing is sent),
// and a server's signal, which needs a leader, is refused for it.
TEST(ProcessRecord, AGamesSignalGoesToTheProvenProcessAlone) {
    const testkit::TempDir folder;
    Sleeper game(Group::Tests, folder.path());
    ASSERT_NE(game.pid, 0);
    ASSERT_TRUE(record_process_blocking(folder.path(), static_cast<std::uint32_t>(game.pid), system_clock::now(),
                                        "/bin/true").ok());
    const auto live = live_process_blocking(folder.path(), RecordedProcess::GroupMember);
    ASSERT_TRUE(live);

    EXPECT_FALSE(signal_recorded_group_blocking(folder.path(), game.stamp(), platform::Signal::Kill).ok())
        << "a game leads no group";
    EXPECT_TRUE(platform::process_alive(game.stamp()));
    auto other = *live;
    other.programs = {*platform::program_file("/bin/true")};
    ASSERT_TRUE(write_process_record_blocking(folder.path(), other).ok());
    EXPECT_FALSE(signal_recorded_game_blocking(folder.path(), game.stamp(), platform::Signal::Kill).ok());
    EXPECT_FALSE(fs::exists(process_record_path(folder.path())));
    EXPECT_TRUE(platform::process_alive(game.stamp()));

    ASSERT_TRUE(write_process_record_blocking(folder.path(), *live).ok());
    ASSERT_TRUE(signal_recorded_game_blocking(folder.path(), game.stamp(), platform::Signal::Kill).ok());
    int status = 0;
    ASSERT_EQ(::waitpid(game.pid, &status, 0), game.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    game.pid = 0;  // reaped
}

}  // namespace
}  // namespace tarnel::domain
