#pragma once
// What the threads of bulk work run first: the threads that the blocking pool,
// the CPU pool and the bulk executor (Task.hpp) start, and any other thread
// that does bulk work only and says so (a downloader's transfer thread).

namespace tarnel::rt {

// Runs first on each of those threads, e.g. to tell the system's scheduler
// that their work may wait while other threads have some. Set at the start of
// main, before any of them starts; none by default.
void set_pool_thread_start(void (*start)());

// Runs that start on the calling thread.
void run_pool_thread_start();

}  // namespace tarnel::rt
