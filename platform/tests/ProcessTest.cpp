#include "platform/Process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/ChildProcess.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/Timeout.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/Eventually.hpp"
#include "testkit/TempDir.hpp"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::block_on;

using testkit::eventually;

std::uint32_t read_pid(const fs::path& file) {
    std::uint32_t pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

TEST(ProcessStamp, KnowsARunningProcessByIdAndStartTime) {
    const auto self = process_stamp(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(self);
    EXPECT_EQ(process_stamp(self->pid), self);
    EXPECT_TRUE(process_alive(*self));
    EXPECT_FALSE(process_alive({self->pid, self->start_time + 1})) << "an id reused by another process";
    EXPECT_FALSE(process_stamp(0));
    EXPECT_FALSE(process_stamp(0x7ffffff0));
}

// What proves a running process is the one a record names: its program
// file and its working directory, read for the stamped process only; and the
// boot, the same for every call and unlike a made-up one.
TEST(ProcessStamp, TellsTheProgramAndTheFolderOfTheStampedProcessOnly) {
    rt::Runtime runtime(1);
    const testkit::TempDir scratch("tarnel-where");
    ChildProcess::Options options;
    options.out = ChildProcess::Output::Null;
    options.cwd = scratch.path();
    auto child = ChildProcess::spawn(runtime.executor(), "/bin/sh", {"-c", "exec sleep 30"}, options);
    ASSERT_TRUE(child.ok());
    const auto stamp = process_stamp(*(*child)->id());
    ASSERT_TRUE(stamp);
    ASSERT_TRUE(eventually([&] { return process_program(*stamp) != program_file("/bin/sh"); })) << "exec'd";

    const auto sleep_file = program_file(fs::canonical("/proc/" + std::to_string(stamp->pid) + "/exe"));
    ASSERT_TRUE(sleep_file);
    EXPECT_EQ(process_program(*stamp), sleep_file);
    EXPECT_NE(process_program(*stamp), program_file("/bin/sh"));
    EXPECT_EQ(process_program_path(*stamp), fs::canonical("/proc/" + std::to_string(stamp->pid) + "/exe"));
    EXPECT_EQ(process_directory(*stamp), fs::canonical(scratch.path()));
    const ProcessStamp other{stamp->pid, stamp->start_time + 1};
    EXPECT_FALSE(process_program(other)) << "an id reused by another process";
    EXPECT_FALSE(process_program_path(other));
    EXPECT_FALSE(process_directory(other));
    EXPECT_FALSE(program_file(scratch.path())) << "a folder is no program";
    EXPECT_FALSE(program_file(scratch.path() / "missing"));

    const auto boot = boot_id();
    ASSERT_TRUE(boot);
    EXPECT_FALSE(boot->empty());
    EXPECT_EQ(boot_id(), boot);
    child->reset();
    EXPECT_FALSE(process_program(*stamp)) << "ended";
    EXPECT_FALSE(process_program_path(*stamp));
    EXPECT_FALSE(process_directory(*stamp));
}

// A leader that started a process of its own: the group signal reaches both,
// and the watch sees the leader's end though the watcher never reaps it.
TEST(ProcessGroup, SignalReachesEveryMemberAndTheWatchSeesTheEnd) {
    rt::Runtime runtime(1);
    const testkit::TempDir scratch("tarnel-group");
    const fs::path& dir = scratch.path();
    ChildProcess::Options options;
    options.group = ChildProcess::Group::Own;
    options.out = ChildProcess::Output::Null;
    options.cwd = dir;
    auto child = ChildProcess::spawn(runtime.executor(), "/bin/sh", {"-c", "sleep 30 & echo $! > inner.pid; wait"}, options);
    ASSERT_TRUE(child.ok());
    const auto leader = process_stamp(*(*child)->id());
    ASSERT_TRUE(leader);
    ASSERT_TRUE(eventually([&] { return read_pid(dir / "inner.pid") != 0; }));
    const auto inner = process_stamp(read_pid(dir / "inner.pid"));
    ASSERT_TRUE(inner);

    auto opened = ProcessWatch::open(runtime.executor(), *leader);
    ASSERT_TRUE(opened.ok() && *opened);
    auto watch = std::move(**opened);
    EXPECT_FALSE(watch->ended());
    EXPECT_FALSE(block_on(runtime, rt::with_timeout(watch->wait(), 100ms)).ok());

    ASSERT_TRUE(signal_group(*leader, Signal::Kill).ok());
    EXPECT_TRUE(block_on(runtime, rt::with_timeout(watch->wait(), 5s)).ok());
    EXPECT_TRUE(watch->ended());
    EXPECT_TRUE(eventually([&] { return !process_alive(*inner); }));
    EXPECT_FALSE(process_alive(*leader)) << "ended, not yet reaped";
    auto gone = ProcessWatch::open(runtime.executor(), *leader);
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(*gone);
    EXPECT_TRUE(signal_group(*leader, Signal::Terminate).ok()) << "a group that is gone";
    child->reset();
}

// A stamp from disk names a group only when its process leads one of its own
// with the recorded start time. Nothing here may reach a process that is not
// a child of the test: init and "every process" are only asked about, never
// signalled; the non-leader is a child, so that a signal that went through
// anyway (to it alone, or to a group of that id) would end only it.
TEST(ProcessGroup, OnlyAGroupLedByTheStampedProcessIsSignalled) {
    rt::Runtime runtime(1);
    const auto init = process_stamp(1);
    ASSERT_TRUE(init) << "init's start time is public";
    for (const ProcessStamp& stamp : {*init, ProcessStamp{1, 0}, ProcessStamp{0, 0}}) {
        SCOPED_TRACE(stamp.pid);
        EXPECT_TRUE(group_signal_refusal(stamp));
        EXPECT_FALSE(leads_own_group(stamp));
    }

    ChildProcess::Options in_our_group;
    in_our_group.out = ChildProcess::Output::Null;
    auto member = ChildProcess::spawn(runtime.executor(), "/bin/sh", {"-c", "exec sleep 30"}, in_our_group);
    ASSERT_TRUE(member.ok());
    const auto member_stamp = process_stamp(*(*member)->id());
    ASSERT_TRUE(member_stamp);
    ChildProcess::Options own_group = in_our_group;
    own_group.group = ChildProcess::Group::Own;
    auto leader = ChildProcess::spawn(runtime.executor(), "/bin/sh", {"-c", "exec sleep 30"}, own_group);
    ASSERT_TRUE(leader.ok());
    const auto leader_stamp = process_stamp(*(*leader)->id());
    ASSERT_TRUE(leader_stamp);

    EXPECT_FALSE(leads_own_group(*member_stamp));
    const auto refused = signal_group(*member_stamp, Signal::Kill);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().display().find("does not lead a process group of its own"), std::string::npos)
        << refused.error().display();
    // Another start time: the id names some other process now, which gets nothing.
    EXPECT_TRUE(signal_group({leader_stamp->pid, leader_stamp->start_time + 1}, Signal::Kill).ok());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(process_alive(*member_stamp));
    EXPECT_TRUE(process_alive(*leader_stamp));

    EXPECT_TRUE(leads_own_group(*leader_stamp));
    EXPECT_FALSE(group_signal_refusal(*leader_stamp));
    ASSERT_TRUE(signal_group(*leader_stamp, Signal::Kill).ok());
    EXPECT_TRUE(eventually([&] { return !process_alive(*leader_stamp); }));
    member->reset();
    leader->reset();
}

// A process alone is signalled only as stamped: a stamp whose start time is
// another names another process (the child is spared), init and "every
// process" are refused, and a process that has ended is no error.
TEST(ProcessSignal, OnlyTheStampedProcessIsSignalled) {
    rt::Runtime runtime(1);
    ChildProcess::Options options;
    options.out = ChildProcess::Output::Null;
    auto child = ChildProcess::spawn(runtime.executor(), "/bin/sh", {"-c", "exec sleep 30"}, options);
    ASSERT_TRUE(child.ok());
    const auto stamp = process_stamp(*(*child)->id());
    ASSERT_TRUE(stamp);

    for (const ProcessStamp& refused : {ProcessStamp{1, stamp->start_time}, ProcessStamp{0, 0}}) {
        SCOPED_TRACE(refused.pid);
        EXPECT_FALSE(signal_process(refused, Signal::Kill).ok());
    }
    EXPECT_TRUE(signal_process({stamp->pid, stamp->start_time + 1}, Signal::Kill).ok());
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(process_alive(*stamp)) << "another start time names another process";

    ASSERT_TRUE(signal_process(*stamp, Signal::Terminate).ok());
    EXPECT_TRUE(eventually([&] { return !process_alive(*stamp); }));
    EXPECT_TRUE(signal_process(*stamp, Signal::Kill).ok()) << "a process that has ended";
    child->reset();
}

}  // namespace
}  // namespace tarnel::platform
