/*
 * Hands out file indexes in rising order from one cursor and keeps failed jobs until they are due,
 * all under one mutex.
 */
#include "tarnel_net/download/DownloadQueue.hpp"

#include <algorithm>

namespace tarnel::net::detail {

rt::Task<std::optional<Job>> DownloadQueue::next(rt::CancellationToken stop) {
    for (;;) {
        Clock::time_point wake;
        {
            std::lock_guard lock(mutex_);
            if (stop.is_cancelled()) co_return std::nullopt;
            auto earliest = std::min_element(waiting_.begin(), waiting_.end(),
                                             [](const Job& a, const Job& b) { return a.due < b.due; });
            const auto now = Clock::now();
            if (earliest != waiting_.end() && earliest->due <= now) {
                Job job = std::move(*earliest);
                waiting_.erase(earliest);
                co_return job;
            }
            if (next_new_ < count_) {
                Job job;
                job.index = next_new_++;
                co_return job;
            }
            // A job another worker still holds may yet come back, but that worker asks again
            // itself after `retry`, so this one can leave.
            if (earliest == waiting_.end()) co_return std::nullopt;
            // Copied, since the iterator may dangle once the lock is released. After the sleep the
            // loop searches again: another worker may have taken the job.
            wake = earliest->due;
        }
        co_await rt::sleep(wake - Clock::now());
    }
}

std::vector<std::size_t> DownloadQueue::take_new(std::size_t max) {
    std::lock_guard lock(mutex_);
    std::vector<std::size_t> out;
    while (out.size() < max && next_new_ < count_) out.push_back(next_new_++);
    return out;
}

void DownloadQueue::retry(Job job) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(job));
}

}  // namespace tarnel::net::detail
