/*
 * Asks the manager about the real machine and real processes, so the checks are mostly bounds and
 * relations, not fixed values. The process test follows a child through its life: found while it
 * runs, gone once it is killed and reaped.
 */
#include "tarnel_app/managers/system_info/SystemInfoManager.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "testkit/BlockOn.hpp"

namespace tarnel::system_info {
namespace {

// The runtime is declared first and so destroyed last, after the app state.
struct Harness {
    rt::Runtime runtime{2};
    AppHandle app = tarnel::testing::make_test_app(rt::Broadcast<InvalidationEvent>::channel(16).first, nullptr);

    template <class T>
    T run(rt::Task<T> t) {
        return testkit::block_on(runtime, std::move(t));
    }
};

TEST(SystemInfoManager, MemoryAndProcessors) {
    Harness h;
    auto m = h.app->system_info_manager(h.app);
    const auto total = h.run(get_total_ram(m));
    EXPECT_GT(total, 0u);
    EXPECT_EQ(h.run(get_total_ram(m)), total);  // fixed for the run
    const auto used = h.run(get_used_ram(m));
    const auto available = h.run(get_available_ram(m));
    EXPECT_GT(used, 0u);
    EXPECT_GT(available, 0u);
    EXPECT_LE(used, total);
    EXPECT_LE(available, total);
    EXPECT_EQ(h.run(get_cpus(m)), platform::logical_cpu_count());
    EXPECT_GT(h.run(get_cpus(m)), 0u);
}

TEST(SystemInfoManager, ProcessMetrics) {
    Harness h;
    auto m = h.app->system_info_manager(h.app);
    auto self = h.run(get_process_metrics(m, static_cast<std::uint32_t>(::getpid())));
    ASSERT_TRUE(self);
    EXPECT_GT(self->resident_bytes, 0u);
    EXPECT_GE(self->cpu_percent, 0.0f);
    EXPECT_LE(self->cpu_percent, 100.0f);

    const pid_t child = ::fork();
    // The child only waits to be killed. It must not return into the test, where it would run the
    // parent's code a second time.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // Has to stop the test here: a failed fork gives -1, and `kill(-1, SIGKILL)` would signal
    // every process the user may signal.
    ASSERT_GT(child, 0);
    EXPECT_TRUE(h.run(get_process_metrics(m, static_cast<std::uint32_t>(child))));
    ::kill(child, SIGKILL);
    // Until it is waited for, a killed child stays in the process table as a zombie and could
    // still be found.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_FALSE(h.run(get_process_metrics(m, static_cast<std::uint32_t>(child))));
}

}  // namespace
}  // namespace tarnel::system_info
