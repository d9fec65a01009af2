#pragma once
// Internal: a curl multi handle (a connection pool) and the one thread that
// drives it. Other threads only queue work (start, cancel) and wake the
// thread. Clients share the process-wide one unless built with their own.

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "tarnel_net/http/CurlTransfer.hpp"
#include "tarnel_net/http/HttpClientOptions.hpp"
#include "tarnel_net/http/TransferLimit.hpp"

namespace tarnel::net::detail {

class CurlEngine {
public:
    // The process-wide pool.
    static const std::shared_ptr<CurlEngine>& shared();

    // At most `max_host_connections` connections to one host (0: no limit);
    // further transfers to it wait in the pool for a free connection.
    explicit CurlEngine(unsigned max_host_connections = 0, TransferThread thread = TransferThread::Usual);

    // Hands the transfer to the curl thread; its completion fires there.
    void start(std::shared_ptr<CurlTransfer> transfer);
    // Stops the transfer with id `id` (Aborted); unknown or finished ids are ignored.
    void cancel(std::uint64_t id);

    ~CurlEngine();
    CurlEngine(const CurlEngine&) = delete;
    CurlEngine& operator=(const CurlEngine&) = delete;

private:
    void run();
    // Each returns true when it added a transfer to the multi handle.
    bool take_queued();
    bool reap_finished();
    bool add(std::shared_ptr<CurlTransfer> t);
    // Starts what the limit lets start of its waiting transfers.
    bool start_waiting(TransferLimit& limit);
    // Removes an active transfer; its limit's next waiting one starts.
    bool release(const std::shared_ptr<CurlTransfer>& t);
    void abort(std::uint64_t id, const char* why);
    // How long the loop may sleep before a held transfer may start.
    long poll_timeout_ms() const;

    CURLM* multi_ = nullptr;

    std::mutex mutex_;
    std::vector<std::shared_ptr<CurlTransfer>> incoming_;
    std::vector<std::uint64_t> cancels_;
    bool stopping_ = false;

    // Curl thread only.
    std::unordered_map<std::uint64_t, std::shared_ptr<CurlTransfer>> active_;
    // Transfers waiting within their limit, by id; and the limits that hold some.
    std::unordered_map<std::uint64_t, std::shared_ptr<TransferLimit>> waiting_;
    std::unordered_map<TransferLimit*, std::shared_ptr<TransferLimit>> limits_;
    // The earliest time a held transfer may start (none held: max).
    TransferLimit::Clock::time_point next_due_ = TransferLimit::Clock::time_point::max();

    std::thread thread_;
};

}  // namespace tarnel::net::detail
