#include "tarnel_net/http/CurlEngine.hpp"

#include "platform/Descriptors.hpp"

namespace tarnel::net::detail {

const std::shared_ptr<CurlEngine>& CurlEngine::shared() {
    static const std::shared_ptr<CurlEngine> engine = std::make_shared<CurlEngine>();
    return engine;
}

CurlEngine::CurlEngine(unsigned max_host_connections) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    // The multi handle's wake-up socket pair comes without close-on-exec.
    (void)platform::set_close_on_exec_from(3);
    if (max_host_connections > 0)
        curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(max_host_connections));
    thread_ = std::thread([this] { run(); });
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
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            incoming_.push_back(std::move(transfer));
            transfer = nullptr;
        }
    }
    if (transfer) return transfer->fail(HttpErrorKind::Aborted, "the HTTP client is shutting down");
    curl_multi_wakeup(multi_);
}

void CurlEngine::cancel(std::uint64_t id) {
    {
        std::lock_guard lock(mutex_);
        cancels_.push_back(id);
    }
    curl_multi_wakeup(multi_);
}

void CurlEngine::take_queued() {
    std::vector<std::shared_ptr<CurlTransfer>> incoming;
    std::vector<std::uint64_t> cancels;
    {
        std::lock_guard lock(mutex_);
        incoming.swap(incoming_);
        cancels.swap(cancels_);
    }
    for (auto& t : incoming) {
        if (t->cancel_requested()) {
            t->fail(HttpErrorKind::Aborted, "the request was cancelled");
            continue;
        }
        if (CURLMcode rc = curl_multi_add_handle(multi_, t->easy()); rc != CURLM_OK) {
            t->fail(HttpErrorKind::Other, curl_multi_strerror(rc));
            continue;
        }
        active_.emplace(t->id(), std::move(t));
    }
    for (auto id : cancels) abort(id, "the request was cancelled");
}

void CurlEngine::abort(std::uint64_t id, const char* why) {
    auto it = active_.find(id);
    if (it == active_.end()) return;
    auto t = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi_, t->easy());
    t->fail(HttpErrorKind::Aborted, why);
}

void CurlEngine::reap_finished() {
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
        curl_multi_remove_handle(multi_, t->easy());
        t->finish(code);
    }
}

void CurlEngine::run() {
    for (;;) {
        take_queued();
        int running = 0;
        curl_multi_perform(multi_, &running);
        reap_finished();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // Process exit: whoever still waits gets an answer (if its executor is alive).
    take_queued();
    std::vector<std::uint64_t> ids;
    for (const auto& [id, t] : active_) ids.push_back(id);
    for (auto id : ids) abort(id, "the HTTP client is shutting down");
}

}  // namespace tarnel::net::detail
