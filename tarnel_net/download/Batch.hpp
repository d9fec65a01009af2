#pragma once
// Internal: what the workers of one `download_multiple` call share.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/FileFlush.hpp"
#include "platform/UnnamedFile.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/DownloadOptions.hpp"
#include "tarnel_net/download/DownloadQueue.hpp"
#include "tarnel_net/download/FilePrep.hpp"
#include "tarnel_net/download/Downloadable.hpp"
#include "tarnel_net/download/HostGate.hpp"
#include "tarnel_net/download/ProgressReporter.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_net/http/TransferLimit.hpp"

namespace tarnel::net::detail {

// What every batch of one downloader shares.
struct DownloaderState {
    // No decompression, no automatic redirects (each hop is a request of its
    // own, so that the CDN key never follows a redirect to another host), its
    // own connection pool with the per-host limit.
    HttpClient client;
    // Pauses per host (429, 5xx with Retry-After), across batches.
    HostGate gate;
    // Cancels every batch, those begun later too (Downloader::stop).
    rt::CancellationToken stop;
};

// A checked part file that waits for the batch's flush before it moves into
// place, or a file without a name that is then given the target's.
struct PendingLanding {
    rt_path::TempEntry part;
    std::size_t index = 0;
    std::uint64_t size = 0;  // bytes in the part file
    std::optional<platform::UnnamedFile> unnamed;
};

struct Batch {
    Batch(std::shared_ptr<DownloaderState> downloader, const std::vector<Downloadable>& files,
          DownloadOptions& options, std::uint64_t total_size);

    const std::vector<Downloadable>& files;
    const unsigned max_retries;
    const bool only_validate;
    const bool deep_check;
    const std::chrono::milliseconds retry_backoff;
    const std::uint64_t max_unsized_bytes;
    // Small files written without a name that may wait open at once (see FilePrep.hpp).
    const std::size_t unnamed_at_most;
    // Validation only: files checked per trip to the blocking pool.
    const std::size_t validation_chunk;
    const std::vector<digest::Algorithm> extra_digests;
    const ExtraDigestSink on_extra_digests;
    // Files land unflushed, named to it (see DownloadOptions::journal).
    const std::shared_ptr<LandingJournal> journal;
    const rt::CancellationToken cancel;  // the caller's, or the downloader's stop
    const rt::CancellationToken stop;    // ends the batch: the caller's cancel or a failure
    ProgressReporter progress;
    DownloadQueue queue;
    // The targets' folders, created or listed once each (see FilePrep.hpp).
    BatchFolders folders;
    const std::shared_ptr<DownloaderState> downloader;
    // At most `concurrency` transfers at once. Workers outnumber it, so that the
    // next request already waits in the connection pool when one ends; a waiting
    // request to a paused host, or of a stopped batch, is held there.
    const std::shared_ptr<TransferLimit> limit;

    // The first failure ends the batch.
    void fail(Error error);
    std::optional<Error> failure() const;
    // Validation only: a file needs downloading; ends the batch.
    void found_invalid();
    bool any_invalid() const;

    // Checked files land in groups after their data is synced in one go (a
    // sync per file as it completes costs a journal commit each), so every
    // file in place is on disk. A large batch lands a group whenever one is
    // full and none is landing, so that little is left for its end.
    void defer_landing(PendingLanding landing);
    std::vector<PendingLanding> take_pending();
    // The pending files, when there are at least `files` of them or they hold
    // at least `bytes`, and no group is landing; the caller lands them, then
    // calls `group_landed`.
    std::optional<std::vector<PendingLanding>> take_group(std::size_t files, std::uint64_t bytes);
    void group_landed();
    // A file of the batch is done (it landed, waits to land, or was valid).
    // After the last one, the pending files, even while a group is landing:
    // the caller lands them at once (see land_rest).
    std::optional<std::vector<PendingLanding>> file_done();
    // A group was taken: the rest of the batch lands after its file systems
    // were synced a moment ago.
    bool landed_groups() const;

private:
    mutable std::mutex mutex_;
    std::optional<Error> failure_;
    bool invalid_ = false;
    std::vector<PendingLanding> pending_;
    std::uint64_t pending_bytes_ = 0;
    bool group_landing_ = false;
    bool grouped_ = false;
    std::size_t files_left_;
};

// Flushes the pending part files (as `scope` says) and moves each into place
// (blocking). A file that cannot land fails the batch; the others still land.
Result<void> land_pending(const Batch& batch, std::vector<PendingLanding> pending,
                          platform::FlushScope scope = platform::FlushScope::ByCount);
// Lands the files left at the end of the batch on the blocking pool; after
// groups, with one sync of their file systems, as the groups were.
rt::Task<Result<void>> land_rest(std::shared_ptr<Batch> batch, std::vector<PendingLanding> rest);

// One worker: takes jobs until the queue is empty or the batch is stopped.
rt::Task<void> download_worker(std::shared_ptr<Batch> batch);

}  // namespace tarnel::net::detail
