#include "tarnel_net/download/Downloader.hpp"

#include <algorithm>
#include <numeric>

#include "tarnel_core/BuildSettings.hpp"
#include "tarnel_net/download/Batch.hpp"
#include "tarnel_net/download/CdnAuthLayer.hpp"
#include "tarnel_net/download/FilePrep.hpp"
#include "tarnel_net/download/RetryAfter.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/RunToEnd.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"

namespace tarnel::net {

namespace detail {
namespace {

// Requests to a paused host, and those of a stopped batch, wait. An answer
// asking for a pause pauses its host at once, on the transfer thread, so that
// no request waiting behind it goes out first.
std::shared_ptr<TransferLimit> batch_limit(std::size_t concurrency, const rt::CancellationToken& stop,
                                           const std::shared_ptr<DownloaderState>& downloader,
                                           std::chrono::milliseconds first_backoff) {
    const std::weak_ptr<DownloaderState> state = downloader;
    auto not_before = [stop, state](const std::string& url) {
        if (stop.is_cancelled()) return TransferLimit::Clock::time_point::max();
        const auto live = state.lock();
        return live ? live->gate.paused_until(host_of(url)) : TransferLimit::Clock::time_point{};
    };
    auto on_answer = [state, first_backoff](const std::string& url, int status, const HttpHeaders& headers) {
        const auto wait = host_pause(status, headers, first_backoff);
        if (!wait) return;
        if (auto live = state.lock()) live->gate.pause(host_of(url), TransferLimit::Clock::now() + *wait);
    };
    return std::make_shared<TransferLimit>(concurrency, std::move(not_before), std::move(on_answer));
}

// A validation trip checks at least this many files (one trip per file would
// cost more than its size checks) and at most that many, so that each worker
// makes about two trips: on this kind of machine a trip's hand-offs and
// wake-ups cost as much as a few hundred checks.
constexpr std::size_t kMinValidationChunk = 64;
constexpr std::size_t kMaxValidationChunk = 256;

std::size_t validation_chunk(std::size_t files, std::size_t workers) {
    return std::clamp(files / (2 * std::max<std::size_t>(workers, 1)), kMinValidationChunk, kMaxValidationChunk);
}

// The batch lists the folders it finds there up to a few entries per file
// (see BatchFolders): an entry read costs a fraction of a look for a missing
// name, so a listing costs at most about what the looks it spares would.
constexpr std::size_t kListedPerFile = 4;
constexpr std::size_t kListedAtLeast = 256;

std::size_t listing_bound(std::size_t files) { return kListedAtLeast + kListedPerFile * files; }

}  // namespace

Batch::Batch(std::shared_ptr<DownloaderState> downloader_, const std::vector<Downloadable>& files_,
             DownloadOptions& options, std::uint64_t total_size)
    : files(files_),
      max_retries(options.max_retries),
      only_validate(options.only_validate),
      deep_check(options.deep_check),
      retry_backoff(options.retry_backoff),
      max_unsized_bytes(options.max_unsized_bytes),
      unnamed_at_most(unnamed_files_at_most()),
      validation_chunk(net::detail::validation_chunk(files_.size(), options.concurrency)),
      extra_digests(std::move(options.extra_digests)),
      on_extra_digests(std::move(options.on_extra_digests)),
      journal(std::move(options.journal)),
      cancel(options.cancel.child_token_with(downloader_->stop)),
      stop(cancel.child_token()),
      progress(std::move(options.progress), files_.size(), total_size),
      queue(files_.size()),
      folders(listing_bound(files_.size())),
      downloader(std::move(downloader_)),
      limit(batch_limit(options.concurrency, stop, downloader, options.retry_backoff)),
      files_left_(files_.size()) {}

void Batch::fail(Error error) {
    {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::move(error);
    }
    stop.cancel();
}

std::optional<Error> Batch::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void Batch::found_invalid() {
    {
        std::lock_guard lock(mutex_);
        invalid_ = true;
    }
    stop.cancel();
}

bool Batch::any_invalid() const {
    std::lock_guard lock(mutex_);
    return invalid_;
}

void Batch::defer_landing(PendingLanding landing) {
    std::lock_guard lock(mutex_);
    pending_bytes_ += landing.size;
    pending_.push_back(std::move(landing));
}

std::vector<PendingLanding> Batch::take_pending() {
    std::lock_guard lock(mutex_);
    pending_bytes_ = 0;
    return std::exchange(pending_, {});
}

std::optional<std::vector<PendingLanding>> Batch::take_group(std::size_t files, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    if (group_landing_ || (pending_.size() < files && pending_bytes_ < bytes)) return std::nullopt;
    group_landing_ = true;
    grouped_ = true;
    pending_bytes_ = 0;
    return std::exchange(pending_, {});
}

void Batch::group_landed() {
    std::lock_guard lock(mutex_);
    group_landing_ = false;
}

std::optional<std::vector<PendingLanding>> Batch::file_done() {
    std::lock_guard lock(mutex_);
    if (files_left_ > 0) --files_left_;
    if (files_left_ > 0 || pending_.empty()) return std::nullopt;
    pending_bytes_ = 0;
    return std::exchange(pending_, {});
}

bool Batch::landed_groups() const {
    std::lock_guard lock(mutex_);
    return grouped_;
}

}  // namespace detail

namespace {

// Three more workers per transfer keep requests waiting behind each running
// one: on a busy machine a finished file's worker may wait for a thread for
// longer than the next transfer takes, and the connection would idle.
std::size_t workers_for(const detail::Batch& batch, std::size_t concurrency) {
    return batch.only_validate ? concurrency : 4 * std::max<std::size_t>(concurrency, 1);
}

// Spawns the workers from a thread of the group's executor, which goes on to
// run the first of them while the others wake: the first files' transfers
// start in the batch's order. (Spawned from elsewhere, each worker waits for
// a thread to wake, in no particular order.)
rt::Task<void> start_workers(rt::TaskGroup& group, std::shared_ptr<detail::Batch> batch, std::size_t workers) {
    for (std::size_t i = 0; i < workers; ++i) group.spawn(detail::download_worker(batch), "download worker");
    co_return;
}

// Makes the missing folders of the batch's targets from the blocking pool
// while the first transfers run (see BatchFolders::create_ahead).
rt::Task<void> create_folders_ahead(std::shared_ptr<detail::Batch> batch, std::vector<std::string> folders) {
    auto made = rt::spawn_blocking([batch, folders = std::move(folders)] {
        for (const auto& folder : folders) {
            if (batch->stop.is_cancelled()) return;
            batch->folders.create_ahead(folder);
        }
    });
    co_await std::move(made);
}

rt::Task<void> run_workers(std::shared_ptr<detail::Batch> batch, std::size_t workers) {
    // Receiving, writing and hashing files is bulk work: it gives way to the
    // threads that answer requests.
    rt::TaskGroup group(rt::bulk_executor());
    group.spawn(start_workers(group, batch, workers), "download workers");
    // The workers make the folders of the first files themselves, at once.
    if (!batch->only_validate) {
        auto folders = detail::target_folders(batch->files);
        if (folders.size() > workers) group.spawn(create_folders_ahead(batch, std::move(folders)), "download folders");
    }
    auto first = co_await rt::race(group.wait(), batch->stop.cancelled());
    if (first.index() == 1) {
        // Cancelled or failed: stop the transfers still running.
        group.cancel();
        co_await group.wait();
    }
}

}  // namespace

Downloader::Downloader(DownloaderSettings settings) : state_(std::make_shared<detail::DownloaderState>()) {
    state_->client = HttpClient::builder()
                         .user_agent("tarnel/" + build::version())
                         .decompression(Decompression::Off)
                         .max_redirects(0)
                         .connect_timeout(std::chrono::seconds(30))
                         .stall_limit(StallLimit{1, std::chrono::seconds(30)})
                         .own_connection_pool(std::max(1u, settings.max_connections_per_host), TransferThread::Bulk)
                         .with(std::make_shared<detail::CdnAuthLayer>(std::move(settings.curseforge)))
                         .build();
}

void Downloader::stop() const { state_->stop.cancel(); }

rt::Task<Result<bool>> Downloader::download_multiple(const std::vector<Downloadable>& files,
                                                     DownloadOptions options) const {
    // The batch holds the state, so the task may outlive this handle. Its
    // workers use the caller's list until it ends: a cancellation of the
    // awaiting task stops it through a token of its own (the caller's token
    // stays as it is), and waits for that end.
    options.cancel = options.cancel.child_token();
    rt::CancellationToken cut = options.cancel;
    return rt::run_to_end(run(state_, files, std::move(options)), std::move(cut));
}

rt::Task<Result<bool>> Downloader::run(std::shared_ptr<detail::DownloaderState> state,
                                       const std::vector<Downloadable>& files, DownloadOptions options) {
    const std::uint64_t total_size = std::accumulate(files.begin(), files.end(), std::uint64_t{0},
                                                     [](std::uint64_t sum, const Downloadable& d) {
                                                         return sum + d.size.value_or(0);
                                                     });
    auto batch = std::make_shared<detail::Batch>(std::move(state), files, options, total_size);
    batch->progress.publish();
    if (!files.empty() && !batch->cancel.is_cancelled())
        co_await run_workers(batch, std::min(workers_for(*batch, options.concurrency), files.size()));
    // The last file's worker landed the rest of a batch that ended well;
    // files that were complete land even when the batch failed or was
    // cancelled.
    if (auto pending = batch->take_pending(); !pending.empty()) {
        auto landing = detail::land_rest(batch, std::move(pending));
        Result<void> landed = co_await std::move(landing);
        if (!landed) batch->fail(std::move(landed).error());
    }
    batch->progress.close();

    if (auto failure = batch->failure()) co_return std::move(*failure);
    if (batch->only_validate && batch->any_invalid()) co_return true;
    if (batch->cancel.is_cancelled()) co_return DownloadError::cancelled();
    co_return false;
}

}  // namespace tarnel::net
