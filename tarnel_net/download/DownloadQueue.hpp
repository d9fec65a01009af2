#pragma once
// Internal: hands the files of a batch to the workers. A file that waits for
// a retry is put aside with the time it becomes due, so a worker moves on to
// other files instead of sleeping through the back-off.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_rt_path/TempEntry.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::net::detail {

using Clock = std::chrono::steady_clock;

// One file's way through the batch.
struct Job {
    std::size_t index = 0;
    unsigned attempt = 0;                     // attempts made so far
    unsigned backoffs = 0;                    // back-off steps since the server last named a wait
    bool restart = false;                     // the part file's bytes are wrong
    std::optional<std::string> validator;     // of the part file's bytes (ETag or Last-Modified)
    std::uint64_t counted = 0;                // bytes of this file in the progress
    std::optional<rt_path::TempEntry> part;   // removed unless the file lands
    Clock::time_point due{};
};

class DownloadQueue {
public:
    explicit DownloadQueue(std::size_t count) : count_(count) {}

    // The next job: a due retry first, then a new file; waits for the earliest
    // retry when only retries are left; none when nothing is left or `stop`
    // is cancelled.
    rt::Task<std::optional<Job>> next(rt::CancellationToken stop);
    void retry(Job job);
    // Up to `max` files not handed out yet (for passes without retries).
    std::vector<std::size_t> take_new(std::size_t max);

private:
    std::mutex mutex_;
    const std::size_t count_;
    std::size_t next_new_ = 0;
    std::vector<Job> waiting_;
};

}  // namespace tarnel::net::detail
