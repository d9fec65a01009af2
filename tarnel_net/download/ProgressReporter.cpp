/*
 * Counts a batch's files and bytes in relaxed atomics and sends snapshots of them on the channel.
 * Each update ends in an attempt to publish, skipped while the last publication is under one
 * interval old. The newest counts may therefore stay unsent until `publish` or `close` sends them
 * whatever the time.
 */
#include "tarnel_net/download/ProgressReporter.hpp"

#include <algorithm>

namespace tarnel::net::detail {
namespace {

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

ProgressReporter::ProgressReporter(std::optional<ProgressSender> sender, std::uint64_t total_count,
                                   std::uint64_t total_size)
    : sender_(std::move(sender)), total_count_(total_count), total_size_(total_size) {}

void ProgressReporter::add_bytes(std::uint64_t n, Sized sized) {
    // The total rises before the bytes done, and `remove_bytes` lowers them in the reverse order,
    // so that done stays within the total between the two steps.
    if (sized == Sized::No) total_size_.fetch_add(n, std::memory_order_relaxed);
    done_size_.fetch_add(n, std::memory_order_relaxed);
    maybe_publish();
}

void ProgressReporter::remove_bytes(std::uint64_t n, Sized sized) {
    done_size_.fetch_sub(n, std::memory_order_relaxed);
    if (sized == Sized::No) total_size_.fetch_sub(n, std::memory_order_relaxed);
    maybe_publish();
}

void ProgressReporter::file_done() {
    done_count_.fetch_add(1, std::memory_order_relaxed);
    maybe_publish();
}

Progress ProgressReporter::snapshot() const {
    const std::uint64_t done = done_size_.load(std::memory_order_relaxed);
    const std::uint64_t total = total_size_.load(std::memory_order_relaxed);
    // The two counters are read apart, a step apart at most: never more done than in all.
    return Progress{total_count_, done_count_.load(std::memory_order_relaxed), std::max(total, done), done};
}

void ProgressReporter::publish() {
    last_publish_.store(now_ns(), std::memory_order_relaxed);
    if (sender_) (void)sender_->send(snapshot());
}

void ProgressReporter::close() {
    publish();
    sender_.reset();
}

void ProgressReporter::maybe_publish() {
    if (!sender_) return;
    const std::int64_t now = now_ns();
    std::int64_t last = last_publish_.load(std::memory_order_relaxed);
    // With the last publication at 1000 ms, a call at 1049 ms returns and one at 1050 ms goes on.
    if (now - last < std::chrono::nanoseconds(kInterval).count()) return;
    // One caller per interval wins the slot and publishes.
    if (!last_publish_.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
    (void)sender_->send(snapshot());
}

}  // namespace tarnel::net::detail
