/*
 * Counts the cores the calling thread may run on: pinned to 2 of 16, it gets 2.
 */
#include "platform/UsableCores.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tarnel::platform {

unsigned usable_core_count() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (::sched_getaffinity(0, sizeof(mask), &mask) == 0) {
        const int count = CPU_COUNT(&mask);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // hardware_concurrency() may answer 0, hence the minimum of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace tarnel::platform
