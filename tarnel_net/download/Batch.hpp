#pragma once
// Internal: what the workers of one `download_multiple` call share.

#include <mutex>
#include <optional>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/DownloadOptions.hpp"
#include "tarnel_net/download/DownloadQueue.hpp"
#include "tarnel_net/download/Downloadable.hpp"
#include "tarnel_net/download/HostGate.hpp"
#include "tarnel_net/download/ProgressReporter.hpp"
#include "tarnel_net/http/HttpClient.hpp"

namespace tarnel::net::detail {

struct Batch {
    Batch(const std::vector<Downloadable>& files, DownloadOptions& options, std::uint64_t total_size);

    const std::vector<Downloadable>& files;
    const unsigned max_retries;
    const bool only_validate;
    const bool deep_check;
    const std::chrono::milliseconds retry_backoff;
    const rt::CancellationToken cancel;  // the caller's
    const rt::CancellationToken stop;    // ends the batch: the caller's cancel or a failure
    ProgressReporter progress;
    DownloadQueue queue;
    HostGate gate;
    HttpClient client;

    // The first failure ends the batch.
    void fail(Error error);
    std::optional<Error> failure() const;
    // Validation only: a file needs downloading; ends the batch.
    void found_invalid();
    bool any_invalid() const;

private:
    mutable std::mutex mutex_;
    std::optional<Error> failure_;
    bool invalid_ = false;
};

// The client all downloads go through (no decompression, no automatic
// redirects: each hop is a request of its own, so that per-host keys never
// follow a redirect to another host).
const HttpClient& download_client();

// One worker: takes jobs until the queue is empty or the batch is stopped.
rt::Task<void> download_worker(std::shared_ptr<Batch> batch);

}  // namespace tarnel::net::detail
