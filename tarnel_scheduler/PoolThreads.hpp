#pragma once
// What the threads of the blocking pool and the CPU pool run first.

namespace tarnel::rt {

// Runs first on each thread that the blocking pool and the CPU pool start, e.g.
// to tell the system's scheduler that their work is long. Set at the start of
// main, before the pools start threads; none by default.
void set_pool_thread_start(void (*start)());

namespace detail {
// Called by the pools on each new thread.
void on_pool_thread_start();
}  // namespace detail

}  // namespace tarnel::rt
