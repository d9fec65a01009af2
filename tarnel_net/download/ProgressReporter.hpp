#pragma once
// Internal: the batch's progress counters. Updated from any thread (the
// transfer thread for received bytes); published on the channel at most once
// per interval, plus explicitly at the start and the end. The bytes done never
// pass the total.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "tarnel_net/download/Progress.hpp"

namespace tarnel::net::detail {

class ProgressReporter {
public:
    static constexpr std::chrono::milliseconds kInterval{50};

    ProgressReporter(std::optional<ProgressSender> sender, std::uint64_t total_count, std::uint64_t total_size);

    // Bytes of a file whose size was declared are within the batch's total;
    // those of a file without one join the total as they are counted.
    enum class Sized : bool { No, Yes };
    void add_bytes(std::uint64_t n, Sized sized);
    void remove_bytes(std::uint64_t n, Sized sized);
    void file_done();
    // Publishes the current value now.
    void publish();
    Progress snapshot() const;
    // Publishes the final value and drops the sender, which closes the
    // channel. Only once nothing else updates the counters.
    void close();

private:
    void maybe_publish();

    std::optional<ProgressSender> sender_;
    const std::uint64_t total_count_;
    std::atomic<std::uint64_t> total_size_;
    std::atomic<std::uint64_t> done_count_{0};
    std::atomic<std::uint64_t> done_size_{0};
    std::atomic<std::int64_t> last_publish_{0};  // steady clock, ns
};

}  // namespace tarnel::net::detail
