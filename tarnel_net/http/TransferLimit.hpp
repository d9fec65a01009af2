#pragma once
// A cap on how many requests of one group a client runs at once. Requests
// beyond it wait in the client's connection pool and start there the moment
// one of the group ends, without a trip back to the thread that sent them:
// a caller that keeps its next request waiting never leaves a connection idle.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace tarnel::net {

class HttpHeaders;

namespace detail {
class CurlEngine;
class CurlTransfer;
}  // namespace detail

class TransferLimit {
public:
    using Clock = std::chrono::steady_clock;
    // When a waiting request to `url` may start at the earliest (a past or
    // default time: now). Runs on the transfer thread; must not block.
    using NotBefore = std::function<Clock::time_point(const std::string& url)>;
    // Sees the status and headers of each answer to a request of the group
    // before the group's next request starts, so that an answer asking for a
    // pause holds back requests already waiting. Runs on the transfer thread;
    // must not block.
    using OnAnswer = std::function<void(const std::string& url, int status, const HttpHeaders& headers)>;

    explicit TransferLimit(std::size_t max, NotBefore not_before = {}, OnAnswer on_answer = {})
        : max_(max == 0 ? 1 : max), not_before_(std::move(not_before)), on_answer_(std::move(on_answer)) {}

    std::size_t max() const { return max_; }

    TransferLimit(const TransferLimit&) = delete;
    TransferLimit& operator=(const TransferLimit&) = delete;

private:
    friend class detail::CurlEngine;

    const std::size_t max_;
    const NotBefore not_before_;
    const OnAnswer on_answer_;
    // Written by the transfer thread of the one client the group's requests go
    // to; read by senders, which need not wake that thread while it is full.
    std::atomic<std::size_t> running_ = 0;
    // Touched by the transfer thread only.
    std::deque<std::shared_ptr<detail::CurlTransfer>> waiting_;
};

}  // namespace tarnel::net
