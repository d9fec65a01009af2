#include "platform/ThreadPriority.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>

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

SchedAttr own_attr() {
    SchedAttr a;
    EXPECT_EQ(::syscall(SYS_sched_getattr, 0, &a, sizeof(a), 0), 0);
    return a;
}

int own_nice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

struct Case {
    const char* name;
    void (*apply)();
    std::uint32_t policy;
    bool short_slice;  // where the kernel has per-thread slices
};

// Each hint changes the calling thread alone, keeps its niceness (a thread the
// user started lower stays lower), and holds when given twice.
TEST(ThreadPriority, EachHintChangesTheCallingThreadAndKeepsItsNiceness) {
    const Case cases[] = {
        {"prompt wake-ups", prefer_prompt_wakeups, SCHED_OTHER, true},
        {"throughput", prefer_throughput, SCHED_BATCH, false},
    };
    const SchedAttr main_before = own_attr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread([&c] {
            const int nice = std::min(own_nice() + 1, 19);
            ASSERT_EQ(::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice), 0);
            // Linux 6.12 and later report the slice of a fair thread, older ones 0.
            const bool slices = own_attr().runtime != 0;
            c.apply();
            c.apply();
            const SchedAttr after = own_attr();
            EXPECT_EQ(after.policy, c.policy);
            EXPECT_EQ(own_nice(), nice);
            if (slices) {
                if (c.short_slice) EXPECT_EQ(after.runtime, 100'000u);
                else EXPECT_GT(after.runtime, 100'000u);
            }
        }).join();
    }
    const SchedAttr main_after = own_attr();
    EXPECT_EQ(main_after.policy, main_before.policy);
    EXPECT_EQ(main_after.runtime, main_before.runtime);
    EXPECT_EQ(own_nice(), main_before.nice);
}

}  // namespace
}  // namespace tarnel::platform
