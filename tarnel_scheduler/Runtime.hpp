#pragma once
// The async runtime: one multi-threaded io_context (one worker per core), a
// second one for bulk work (see bulk_executor), a growing blocking pool (at
// most 256 threads), timers and detached spawning. Code that only spawns,
// awaits or offloads needs Task.hpp alone.

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

class Runtime {
public:
    // workers == 0: one per logical processor.
    explicit Runtime(unsigned workers = 0, unsigned max_blocking = 256);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& io() { return io_; }
    Executor executor() { return io_.get_executor(); }
    // Bulk work (see rt::bulk_executor): as many threads as workers, started on
    // first use; each runs the pool thread start first (PoolThreads.hpp).
    Executor bulk_executor();
    BlockingPool& blocking() { return *blocking_; }
    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

    // Runs `task` on the workers and waits for it on the calling thread.
    // An exception escaping the task is rethrown here.
    void block_on(Task<void> task);

    // The runtime of the process (the last one constructed and still alive).
    static Runtime& current();

    // Stops the workers after the outstanding work is abandoned (tests use it).
    void shutdown();

private:
    struct Bulk;
    // Declared before the workers' context: a task of theirs that ends with
    // the runtime may still hand work to a bulk thread.
    std::unique_ptr<Bulk> bulk_;
    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::vector<std::thread> threads_;
    std::unique_ptr<BlockingPool> blocking_;
    Runtime* previous_ = nullptr;
};

// Returns once every job that a task of `ctx` offloaded (detail::hand_off) has
// run and its thread has returned from posting the result back. Whoever
// destroys a context its tasks offloaded from calls it after the context's
// threads have ended, as the runtime does with its own.
void wait_for_outside_posts(asio::execution_context& ctx);

// Runs blocking jobs on threads created on demand (idle ones retire after 10 s).
class BlockingPool {
public:
    explicit BlockingPool(unsigned max_threads);
    ~BlockingPool();
    void submit(Job job);
    unsigned max_threads() const { return max_; }

private:
    struct State;
    std::shared_ptr<State> state_;
    unsigned max_;
};

}  // namespace tarnel::rt
