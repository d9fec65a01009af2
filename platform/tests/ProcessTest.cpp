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

    ASSERT_TRUE(signal_group(leader->pid, Signal::Kill).ok());
    EXPECT_TRUE(block_on(runtime, rt::with_timeout(watch->wait(), 5s)).ok());
    EXPECT_TRUE(watch->ended());
    EXPECT_TRUE(eventually([&] { return !process_alive(*inner); }));
    EXPECT_FALSE(process_alive(*leader)) << "ended, not yet reaped";
    auto gone = ProcessWatch::open(runtime.executor(), *leader);
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(*gone);
    EXPECT_TRUE(signal_group(leader->pid, Signal::Terminate).ok()) << "a group that is gone";
    child->reset();
}

}  // namespace
}  // namespace tarnel::platform
