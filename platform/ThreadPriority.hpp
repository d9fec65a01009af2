#pragma once
// How the system's scheduler treats the calling thread beside the process's
// other threads and other programs, when they outnumber the processors. A
// system without a hint ignores it, and so does a thread whose scheduling the
// user set otherwise (real-time, or already the idle class).

namespace tarnel::platform {

// For a thread that answers requests: once woken it runs before threads that
// are in the middle of longer work, instead of waiting for their turn to end.
// Its share of processor time and its niceness stay as they were; the threads
// and processes it starts do not inherit the hint.
// (Linux 6.12 and later: a time slice of 0.1 ms, see sched_setattr, reset on
// fork, which also starts a child of negative niceness at 0.)
void prefer_prompt_wakeups();

// For a thread of bulk work (receiving, hashing, writing and unpacking files):
// it runs while processors are free, and gives way to the threads at the usual
// priority when they are not, so that an install delays neither an answer nor
// another program. Waking it never cuts another thread's turn short. There is
// no way back to the usual priority without privileges, and the threads and
// processes it starts inherit the lower one.
// (Linux: niceness 19 under SCHED_BATCH; macOS would use the utility QoS class.)
void lower_priority_for_bulk_work();

}  // namespace tarnel::platform
