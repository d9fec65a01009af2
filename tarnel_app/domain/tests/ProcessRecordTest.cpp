#include "tarnel_app/domain/ProcessRecord.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "testkit/TempDir.hpp"

extern char** environ;

namespace tarnel::domain {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

// A `sleep` child of the test, in its own group or in the test's.
enum class Group { Own, Tests };
struct Sleeper {
    explicit Sleeper(Group group) {
        char name[] = "sleep";
        char seconds[] = "30";
        char* argv[] = {name, seconds, nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (group == Group::Own) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (posix_spawnp(&pid, "sleep", nullptr, &attributes, argv, environ) != 0) pid = 0;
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

// A record is believed only for a process this service could have started;
// one naming init (with its real, public start time) or every process, or a
// server record naming a process that leads no group of its own, is removed.
TEST(ProcessRecord, OnlyAProcessTheServiceCouldHaveStartedIsBelieved) {
    const Sleeper leader(Group::Own), member(Group::Tests);
    ASSERT_NE(leader.pid, 0);
    ASSERT_NE(member.pid, 0);
    const auto init = platform::process_stamp(1);
    ASSERT_TRUE(init);
    struct Case {
        const char* name;
        platform::ProcessStamp stamp;
        RecordedProcess kind;
        bool believed;
    };
    const Case cases[] = {
        {"init", *init, RecordedProcess::GroupLeader, false},
        {"init as a game", *init, RecordedProcess::GroupMember, false},
        {"every process", {0, 0}, RecordedProcess::GroupLeader, false},
        {"a live process in another's group", member.stamp(), RecordedProcess::GroupLeader, false},
        {"a game in the service's group", member.stamp(), RecordedProcess::GroupMember, true},
        {"a group leader", leader.stamp(), RecordedProcess::GroupLeader, true},
        {"a reused id", {leader.stamp().pid, leader.stamp().start_time + 1}, RecordedProcess::GroupLeader, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const testkit::TempDir folder;
        ASSERT_TRUE(write_process_record_blocking(folder.path(), {c.stamp, system_clock::now()}).ok());
        const auto live = live_process_blocking(folder.path(), c.kind);
        EXPECT_EQ(live.has_value(), c.believed);
        if (live) EXPECT_EQ(live->stamp, c.stamp);
        EXPECT_EQ(fs::exists(process_record_path(folder.path())), c.believed) << "a record not believed is removed";
    }
}

}  // namespace
}  // namespace tarnel::domain
