#pragma once
// How the scheduler treats the calling thread beside the process's other
// threads, when they outnumber the processors. Neither changes the thread's
// share of processor time nor its niceness; both are hints that a system
// without them ignores.

namespace tarnel::platform {

// For a thread that answers requests: once woken it runs before threads that
// are in the middle of longer work, instead of waiting for their turn to end.
// (Linux 6.12 and later: a time slice of 0.1 ms, see sched_setattr.)
void prefer_prompt_wakeups();

// For a thread that does long work (hashing, writing files, unpacking): it
// keeps its share, but waking it never cuts another thread's turn short.
// (Linux: SCHED_BATCH at the thread's niceness.)
void prefer_throughput();

}  // namespace tarnel::platform
