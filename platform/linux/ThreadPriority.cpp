#include "platform/ThreadPriority.hpp"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace tarnel::platform {
namespace {

// The kernel's struct sched_attr (linux/sched/types.h clashes with <sched.h>).
struct SchedAttr {
    std::uint32_t size;
    std::uint32_t policy;
    std::uint64_t flags;
    std::int32_t nice;
    std::uint32_t priority;
    std::uint64_t runtime;
    std::uint64_t deadline;
    std::uint64_t period;
    std::uint32_t util_min;
    std::uint32_t util_max;
};

// The shortest slice the kernel accepts: a woken thread with a shorter slice
// than the running one takes the processor from it.
constexpr std::uint64_t kPromptSliceNs = 100'000;
// SCHED_FLAG_RESET_ON_FORK: the threads and processes the thread starts (a
// game, a probe) begin with the kernel's usual slice, not the prompt one.
constexpr std::uint64_t kResetOnFork = 0x01;
// The highest niceness: a weight of 15 against 1024 at nice 0, about 1.5 % of
// a processor beside one busy thread at the usual priority.
constexpr std::int32_t kBulkNice = 19;

bool read_attr(SchedAttr& attr) {
    attr = SchedAttr{};
    return ::syscall(SYS_sched_getattr, 0, &attr, sizeof(attr), 0) == 0;
}

// Failures leave the thread as it was: a kernel without the field refuses it
// or ignores it, and an unprivileged thread may not leave SCHED_IDLE.
void write_attr(SchedAttr attr) {
    attr.size = sizeof(attr);
    (void)::syscall(SYS_sched_setattr, 0, &attr, 0);
}

}  // namespace

void prefer_prompt_wakeups() {
    SchedAttr attr;
    if (!read_attr(attr) || (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH)) return;
    attr.runtime = kPromptSliceNs;
    attr.flags |= kResetOnFork;
    write_attr(attr);
}

void lower_priority_for_bulk_work() {
    SchedAttr attr;
    if (!read_attr(attr) || (attr.policy != SCHED_OTHER && attr.policy != SCHED_BATCH)) return;
    attr.policy = SCHED_BATCH;
    attr.nice = kBulkNice;
    attr.runtime = 0;
    write_attr(attr);
}

}  // namespace tarnel::platform
