#include "platform/ThreadPriority.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <utility>

#include <boost/asio/post.hpp>

#include "tarnel_scheduler/CpuPool.hpp"
#include "tarnel_scheduler/Offload.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::platform {
namespace {

// The kernel's struct sched_attr, as sched_getattr fills it.
struct SchedAttr {
    std::uint32_t size = 0, policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0, deadline = 0, period = 0;
    std::uint32_t util_min = 0, util_max = 0;
};

SchedAttr attr_of(pid_t tid) {
    SchedAttr a;
    EXPECT_EQ(::syscall(SYS_sched_getattr, tid, &a, sizeof(a), 0), 0);
    return a;
}

SchedAttr own_attr() { return attr_of(0); }

constexpr std::uint64_t kPromptSlice = 100'000;

int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

void enter_idle_class() {
    SchedAttr a = own_attr();
    a.size = sizeof(a);
    a.policy = SCHED_IDLE;
    a.runtime = 0;
    ASSERT_EQ(::syscall(SYS_sched_setattr, 0, &a, 0), 0);
}

struct Case {
    const char* name;
    void (*apply)();
    bool idle_start;          // the thread is in the idle class before the hint
    std::uint32_t policy;     // after the hint
    int nice;                 // after it; -1: the niceness it had
    bool short_slice;         // where the kernel has per-thread slices
};

// Each hint changes the calling thread alone, holds when given twice, and
// leaves a thread in the idle class as it was. Prompt wake-ups keep the
// thread's niceness (a thread the user started lower stays lower); bulk work
// runs at the highest niceness.
TEST(ThreadPriority, EachHintChangesTheCallingThreadOnly) {
    const Case cases[] = {
        {"prompt wake-ups", prefer_prompt_wakeups, false, SCHED_OTHER, -1, true},
        {"bulk work", lower_priority_for_bulk_work, false, SCHED_BATCH, 19, false},
        {"prompt wake-ups, idle class", prefer_prompt_wakeups, true, SCHED_IDLE, -1, false},
        {"bulk work, idle class", lower_priority_for_bulk_work, true, SCHED_IDLE, -1, false},
    };
    const SchedAttr main_before = own_attr();
    const int main_nice = own_nice();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread([&c] {
            const int nice = std::min(own_nice() + 1, 19);
            ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice), 0);
            if (c.idle_start) enter_idle_class();
            // Linux 6.12 and later report the slice of a fair thread, older ones 0.
            const std::uint64_t slice = own_attr().runtime;
            c.apply();
            c.apply();
            const SchedAttr after = own_attr();
            EXPECT_EQ(after.policy, c.policy);
            EXPECT_EQ(own_nice(), c.nice < 0 ? nice : c.nice);
            if (slice != 0) {
                if (c.short_slice) EXPECT_EQ(after.runtime, kPromptSlice);
                else EXPECT_EQ(after.runtime, slice);
            }
        }).join();
    }
    const SchedAttr main_after = own_attr();
    EXPECT_EQ(main_after.policy, main_before.policy);
    EXPECT_EQ(main_after.runtime, main_before.runtime);
    EXPECT_EQ(own_nice(), main_nice);
}

// A thread with prompt wake-ups starts threads and processes (a game, a probe)
// with the kernel's usual slice, read back from the system.
TEST(ThreadPriority, WhatAPromptThreadStartsHasTheUsualSlice) {
    const std::uint64_t usual = own_attr().runtime;
    if (usual == 0) GTEST_SKIP() << "the kernel has no per-thread slices";
    std::uint64_t own = 0, thread = 0, child = 0;
    std::thread([&] {
        prefer_prompt_wakeups();
        own = own_attr().runtime;
        std::thread([&] { thread = own_attr().runtime; }).join();
        pid_t pid = 0;
        char sleep_path[] = "/bin/sleep", seconds[] = "30";
        char* argv[] = {sleep_path, seconds, nullptr};
        char* envp[] = {nullptr};
        ASSERT_EQ(::posix_spawn(&pid, sleep_path, nullptr, nullptr, argv, envp), 0);
        child = attr_of(pid).runtime;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }).join();
    EXPECT_EQ(own, kPromptSlice);
    EXPECT_EQ(thread, usual);
    EXPECT_EQ(child, usual);
}

struct Seen {
    std::uint32_t policy = 0;
    int nice = 0;
    std::uint64_t slice = 0;
};

Seen seen_here() {
    const SchedAttr a = own_attr();
    return Seen{a.policy, own_nice(), a.runtime};
}

// With bulk work lowered at the start of each bulk thread (as the service
// starts), the blocking pool, a CPU pool and the bulk executor run at niceness
// 19 under SCHED_BATCH, read back from the system, while the runtime's workers
// keep the priority of the thread that built the runtime and wake promptly.
TEST(ThreadPriority, BulkThreadsOfTheRuntimeRunLoweredAndItsWorkersWakePromptly) {
    rt::set_pool_thread_start(&lower_priority_for_bulk_work);
    const Seen builder = seen_here();
    Seen worker, blocking, cpu_job, bulk;
    {
        rt::Runtime runtime(2);
        rt::CpuPool cpu(1);
        runtime.block_on([&]() -> rt::Task<void> {
            worker = seen_here();
            auto read = [] { return seen_here(); };
            blocking = co_await rt::spawn_blocking(read);
            auto to_cpu = [&cpu](rt::Job job) { cpu.submit(std::move(job)); };
            cpu_job = co_await rt::offload(read, to_cpu);
            auto to_bulk = [](rt::Job job) { rt::asio::post(rt::bulk_executor(), std::move(job)); };
            bulk = co_await rt::offload(read, to_bulk);
        }());
    }
    rt::set_pool_thread_start(nullptr);
    EXPECT_EQ(worker.policy, builder.policy);
    EXPECT_EQ(worker.nice, builder.nice);
    if (builder.slice != 0) {
        EXPECT_EQ(worker.slice, kPromptSlice);
    }
    const std::pair<const char*, Seen> lowered[] = {{"blocking pool", blocking}, {"CPU pool", cpu_job}, {"bulk executor", bulk}};
    for (const auto& [name, s] : lowered) {
        SCOPED_TRACE(name);
        EXPECT_EQ(s.policy, static_cast<std::uint32_t>(SCHED_BATCH));
        EXPECT_EQ(s.nice, 19);
    }
}

}  // namespace
}  // namespace tarnel::platform
