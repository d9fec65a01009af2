#include "tarnel_net/http/CurlEngine.hpp"

#include <algorithm>
#include <chrono>
#include <latch>

#include "platform/Descriptors.hpp"
#include "tarnel_scheduler/PoolThreads.hpp"

namespace tarnel::net::detail {

const std::shared_ptr<CurlEngine>& CurlEngine::shared() {
    static const std::shared_ptr<CurlEngine> engine = std::make_shared<CurlEngine>();
    return engine;
}

CurlEngine::CurlEngine(unsigned max_host_connections, TransferThread thread) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    // The multi handle's wake-up socket pair comes without close-on-exec.
    (void)platform::set_close_on_exec_from(3);
    if (max_host_connections > 0)
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(max_host_connections));
    // The thread has taken its priority before the engine is handed out, so
    // no transfer runs before that, and a thread start hook sees it at once.
    std::latch started(1);
    thread_ = std::thread([this, thread, &started] {
        if (thread == TransferThread::Bulk) rt::run_pool_thread_start();
        started.count_down();
        run();
    });
    started.wait();
}

CurlEngine::~CurlEngine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    curl_multi_cleanup(multi_);
}

void CurlEngine::start(std::shared_ptr<CurlTransfer> transfer) {
    // A request whose group runs all it may only waits: the end of one of the
    // group's transfers wakes the loop, which then takes it (see run).
    const std::shared_ptr<TransferLimit> limit = transfer->limit();
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            incoming_.push_back(std::move(transfer));
            transfer = nullptr;
        }
    }
    if (transfer) return transfer->fail(HttpErrorKind::Aborted, "the HTTP client is shutting down");
    if (limit && limit->running_.load() >= limit->max_) return;
    curl_multi_wakeup(multi_);
}

void CurlEngine::cancel(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        cancels_.push_back(id);
    }
    curl_multi_wakeup(multi_);
}

bool CurlEngine::take_queued() {
    std::vector<std::shared_ptr<CurlTransfer>> incoming;
    std::vector<std::uint64_t> cancels;
    {
        std::lock_guard lock(mutex_);
        incoming.swap(incoming_);
        cancels.swap(cancels_);
    }
    bool added = false;
    for (auto& t : incoming) {
        if (std::shared_ptr<TransferLimit> limit = t->limit()) {
            waiting_.emplace(t->id(), limit);
            limit->waiting_.push_back(std::move(t));
            limits_.emplace(limit.get(), std::move(limit));
            continue;
        }
        added |= add(std::move(t));
    }
    for (auto id : cancels) abort(id, "the request was cancelled");
    next_due_ = TransferLimit::Clock::time_point::max();
    std::vector<std::shared_ptr<TransferLimit>> limits;
    limits.reserve(limits_.size());
    for (const auto& [raw, limit] : limits_) limits.push_back(limit);
    for (const auto& limit : limits) added |= start_waiting(*limit);
    return added;
}

bool CurlEngine::add(std::shared_ptr<CurlTransfer> t) {
    if (t->cancel_requested()) {
        t->fail(HttpErrorKind::Aborted, "the request was cancelled");
        return false;
    }
    if (CURLMcode rc = curl_multi_add_handle(multi_, t->easy()); rc != CURLM_OK) {
        t->fail(HttpErrorKind::Other, curl_multi_strerror(rc));
        return false;
    }
    if (const auto& limit = t->limit()) ++limit->running_;
    active_.emplace(t->id(), std::move(t));
    return true;
}

bool CurlEngine::start_waiting(TransferLimit& limit) {
    bool added = false;
    const auto now = TransferLimit::Clock::now();
    auto& queue = limit.waiting_;
    for (auto it = queue.begin(); it != queue.end() && limit.running_ < limit.max_;) {
        if (limit.not_before_) {
            if (const auto due = limit.not_before_((*it)->url()); due > now) {
                next_due_ = std::min(next_due_, due);
                ++it;
                continue;
            }
        }
        auto t = std::move(*it);
        it = queue.erase(it);
        waiting_.erase(t->id());
        added |= add(std::move(t));
    }
    // Last: this may drop the limit itself.
    if (queue.empty()) limits_.erase(&limit);
    return added;
}

bool CurlEngine::release(const std::shared_ptr<CurlTransfer>& t) {
    curl_multi_remove_handle(multi_, t->easy());
    const auto& limit = t->limit();
    if (!limit) return false;
    --limit->running_;
    return start_waiting(*limit);
}

void CurlEngine::abort(std::uint64_t id, const char* why) {
    if (auto w = waiting_.find(id); w != waiting_.end()) {
        std::shared_ptr<TransferLimit> limit = std::move(w->second);
        waiting_.erase(w);
        auto& queue = limit->waiting_;
        auto it = std::find_if(queue.begin(), queue.end(), [id](const auto& t) { return t->id() == id; });
        if (it == queue.end()) return;
        auto t = std::move(*it);
        queue.erase(it);
        if (queue.empty()) limits_.erase(limit.get());
        return t->fail(HttpErrorKind::Aborted, why);
    }
    auto it = active_.find(id);
    if (it == active_.end()) return;
    auto t = std::move(it->second);
    active_.erase(it);
    release(t);
    t->fail(HttpErrorKind::Aborted, why);
}

bool CurlEngine::reap_finished() {
    bool added = false;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CurlTransfer* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        const CURLcode code = msg->data.result;
        auto it = active_.find(raw->id());
        if (it == active_.end()) continue;
        auto t = std::move(it->second);
        active_.erase(it);
        if (const auto& limit = t->limit(); limit && limit->on_answer_ && code == CURLE_OK)
            limit->on_answer_(t->url(), t->status(), t->headers());
        // The next of the group starts before this one's answer is handed over.
        added |= release(t);
        t->finish(code);
    }
    return added;
}

long CurlEngine::poll_timeout_ms() const {
    constexpr long kIdle = 1000;
    if (next_due_ == TransferLimit::Clock::time_point::max()) return kIdle;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_due_ - TransferLimit::Clock::now()).count();
    return std::clamp<long>(static_cast<long>(left), 0, kIdle);
}

void CurlEngine::run() {
    for (;;) {
        int running = 0;
        curl_multi_perform(multi_, &running);
        bool added = reap_finished();
        // New requests and cancels are taken after the reaping: requests sent
        // while their group was full were queued without a wake-up, and a slot
        // freed just now takes them at once. (A sender that saw the group full
        // had queued its request before the slot was freed, so this look finds it.)
        added |= take_queued();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        // Transfers just added start at once rather than after a wait.
        if (!added) curl_multi_poll(multi_, nullptr, 0, static_cast<int>(poll_timeout_ms()), nullptr);
    }
    // Process exit: whoever still waits gets an answer (if its executor is alive).
    take_queued();
    std::vector<std::uint64_t> ids;
    for (const auto& [id, t] : waiting_) ids.push_back(id);
    for (auto id : ids) abort(id, "the HTTP client is shutting down");
    ids.clear();
    for (const auto& [id, t] : active_) ids.push_back(id);
    for (auto id : ids) abort(id, "the HTTP client is shutting down");
}

}  // namespace tarnel::net::detail
