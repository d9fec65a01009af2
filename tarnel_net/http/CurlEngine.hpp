#pragma once
// Internal: the process-wide curl multi handle and the one thread that drives
// it. Other threads only queue work (start, cancel) and wake the thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "tarnel_net/http/CurlTransfer.hpp"

namespace tarnel::net::detail {

class CurlEngine {
public:
    static CurlEngine& instance();

    // Hands the transfer to the curl thread; its completion fires there.
    void start(std::shared_ptr<CurlTransfer> transfer);
    // Stops the transfer with id `id` (Aborted); unknown or finished ids are ignored.
    void cancel(std::uint64_t id);

    ~CurlEngine();
    CurlEngine(const CurlEngine&) = delete;
    CurlEngine& operator=(const CurlEngine&) = delete;

private:
    CurlEngine();
    void run();
    void take_queued();
    void reap_finished();
    void abort(std::uint64_t id, const char* why);

    CURLM* multi_ = nullptr;

    std::mutex mutex_;
    std::vector<std::shared_ptr<CurlTransfer>> incoming_;
    std::vector<std::uint64_t> cancels_;
    bool stopping_ = false;

    // Curl thread only.
    std::unordered_map<std::uint64_t, std::shared_ptr<CurlTransfer>> active_;

    std::thread thread_;
};

}  // namespace tarnel::net::detail
