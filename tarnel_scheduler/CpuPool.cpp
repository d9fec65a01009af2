#include "tarnel_scheduler/CpuPool.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/UsableCores.hpp"
#include "tarnel_scheduler/IdleThreads.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"

namespace tarnel::rt {

struct CpuPool::State {
    std::mutex mutex;
    detail::IdleThreads idle;
    std::deque<Job> jobs;
    bool stopping = false;
    std::vector<std::thread> threads;

    void run() {
        run_pool_thread_start();
        detail::IdleThreads::Slot me;
        std::unique_lock lock(mutex);
        for (;;) {
            if (!jobs.empty()) {
                Job job = std::move(jobs.front());
                jobs.pop_front();
                lock.unlock();
                job();
                job = Job();
                lock.lock();
                continue;
            }
            if (stopping) return;
            idle.wait(lock, me);
        }
    }
};

CpuPool::CpuPool(unsigned threads) : state_(std::make_unique<State>()) {
    threads = std::max(1u, threads);
    for (unsigned i = 0; i < threads; ++i) state_->threads.emplace_back([s = state_.get()] { s->run(); });
}

CpuPool::~CpuPool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->idle.wake_all();
    }
    for (auto& t : state_->threads) t.join();
}

CpuPool& CpuPool::global() {
    // Never destroyed: jobs may still be running while the process exits.
    static CpuPool* pool = new CpuPool(platform::usable_core_count());
    return *pool;
}

void CpuPool::submit(Job job) {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(job));
    // None idle: a thread that ends its job takes this one.
    state_->idle.wake_one();
}

unsigned CpuPool::size() const { return static_cast<unsigned>(state_->threads.size()); }

namespace detail {

Error cpu_job_failure(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return Error::msg(std::string("CPU job failed: ") + ex.what());
    } catch (...) {
        return Error::msg("CPU job failed");
    }
}

}  // namespace detail
}  // namespace tarnel::rt
