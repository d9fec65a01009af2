#include "tarnel_scheduler/CpuPool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/UsableCores.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"

namespace tarnel::rt {

struct CpuPool::State {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Job> jobs;
    bool stopping = false;
    std::vector<std::thread> threads;

    void run() {
        run_pool_thread_start();
        std::unique_lock lock(mutex);
        for (;;) {
            cv.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (jobs.empty()) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            job();
            job = Job();
            lock.lock();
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
    }
    state_->cv.notify_all();
    for (auto& t : state_->threads) t.join();
}

CpuPool& CpuPool::global() {
    // Never destroyed: jobs may still be running while the process exits.
    static CpuPool* pool = new CpuPool(platform::usable_core_count());
    return *pool;
}

void CpuPool::submit(Job job) {
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    state_->cv.notify_one();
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
