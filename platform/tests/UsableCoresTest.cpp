#include "platform/UsableCores.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace tarnel::platform {
namespace {

std::vector<int> cpus_of(const cpu_set_t& mask) {
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &mask)) cpus.push_back(c);
    return cpus;
}

TEST(UsableCores, FollowTheAffinityMaskNotTheOnlineCount) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(::sched_getaffinity(0, sizeof(mask), &mask), 0);
    const auto allowed = cpus_of(mask);
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(usable_core_count(), allowed.size());

    // A thread narrowed to the first one or two of those processors (as under
    // taskset) counts only those; the mask is per thread, so the rest of the
    // test process keeps its own.
    for (std::size_t take : {std::size_t{1}, std::size_t{2}}) {
        if (take > allowed.size()) continue;
        unsigned seen = 0;
        int set = -1;
        std::thread narrowed([&] {
            cpu_set_t few;
            CPU_ZERO(&few);
            for (std::size_t i = 0; i < take; ++i) CPU_SET(allowed[i], &few);
            set = ::sched_setaffinity(0, sizeof(few), &few);
            seen = usable_core_count();
        });
        narrowed.join();
        ASSERT_EQ(set, 0);
        EXPECT_EQ(seen, take);
    }
    EXPECT_EQ(usable_core_count(), allowed.size());
}

}  // namespace
}  // namespace tarnel::platform
