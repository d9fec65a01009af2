/*
 * Checks the system figures against what the kernel tells through sysinfo, sysconf and getpid, and
 * follows a process table over several refreshes. The table changes only on refresh, so the last
 * test alternates an event (processor time spent, a child started, a child reaped) with a refresh
 * and then a lookup.
 */
#include "platform/SystemInfo.hpp"

#include <gtest/gtest.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace tarnel::platform {
namespace {

TEST(SystemInfo, MemoryFiguresMatchTheKernel) {
    auto m = read_memory();
    ASSERT_TRUE(m);
    struct sysinfo info {};
    ASSERT_EQ(::sysinfo(&info), 0);
    // Both read the same kernel figure: /proc/meminfo in kB, sysinfo in units.
    EXPECT_EQ(m->total / 1024, static_cast<std::uint64_t>(info.totalram) * info.mem_unit / 1024);
    EXPECT_GT(m->available, 0u);
    EXPECT_LE(m->available, m->total);
    // Used is counted from available, not from free, so used and free need not add up to the
    // total.
    EXPECT_EQ(m->used, m->total - m->available);
    EXPECT_LE(m->free, m->total);
    EXPECT_LE(m->swap_used, m->swap_total);
}

TEST(SystemInfo, ProcessorsAndSystem) {
    EXPECT_EQ(logical_cpu_count(), static_cast<std::uint32_t>(::sysconf(_SC_NPROCESSORS_ONLN)));
    auto list = displays();
    ASSERT_TRUE(list);
    // Having no displays is an empty list, not a missing one.
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(os_name(), "linux");
}

TEST(SystemInfo, ProcessTable) {
    ProcessTable table;
    EXPECT_EQ(table.find(static_cast<std::uint32_t>(::getpid())), nullptr);
    table.refresh();
    const auto self = static_cast<std::uint32_t>(::getpid());
    const ProcessFigures* first = table.find(self);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->resident_bytes, 0u);
    EXPECT_EQ(first->cpu_percent, 0.0f);  // no earlier sample

    // Spend processor time between two refreshes: measured against the first one.
    timespec start{}, now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    // Volatile keeps the compiler from removing the loop, which has no other effect.
    volatile std::uint64_t sink = 0;
    // Ends after 200 ms of processor time, not wall time, so waiting for a core does not count.
    // From 1.9 s to 2.1 s the sum is 1000000000 - 800000000 = 200000000 ns, which stops it.
    do {
        for (int i = 0; i < 100000; ++i) sink = sink + static_cast<std::uint64_t>(i);
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 200000000L);
    table.refresh();
    ASSERT_NE(table.find(self), nullptr);
    EXPECT_GT(table.find(self)->cpu_percent, 0.0f);

    // An ended (and reaped) child leaves the table.
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    table.refresh();
    EXPECT_NE(table.find(static_cast<std::uint32_t>(child)), nullptr);
    ::kill(child, SIGKILL);
    int status = 0;
    // Reaping has to come before the refresh: a killed child keeps its process id as a zombie
    // until it is waited for.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    table.refresh();
    EXPECT_EQ(table.find(static_cast<std::uint32_t>(child)), nullptr);
}

}  // namespace
}  // namespace tarnel::platform
