#pragma once
// The downloader. Its transfers go through a libcurl multi handle of its own
// (connections are kept alive and reused; HTTP/2 where the server offers it),
// with at most `max_connections_per_host` connections to one host over all
// its batches. A file is received into "<target>.__vxl_part~" (never opened
// through a link), hashed while it arrives, synced to disk, and renamed onto
// the target only after its size and checksum matched. Its transfer thread and
// its workers (rt::bulk_executor) do bulk work: they give way to the threads
// that answer requests.
//
// The owner creates one downloader and passes it (copies share everything)
// to whoever downloads; nothing of it is global.

#include <memory>
#include <optional>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/Checksum.hpp"
#include "tarnel_net/download/CurseForgeAuth.hpp"
#include "tarnel_net/download/DownloadError.hpp"
#include "tarnel_net/download/DownloadOptions.hpp"
#include "tarnel_net/download/Downloadable.hpp"
#include "tarnel_net/download/Progress.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::net {

namespace detail {
struct DownloaderState;
}

struct DownloaderSettings {
    // Connections to one host, over every batch at once.
    unsigned max_connections_per_host = 10;
    // The CurseForge CDN key; attached to the CDN's requests only.
    std::optional<CurseForgeAuth> curseforge;
};

class Downloader {
public:
    explicit Downloader(DownloaderSettings settings = {});

    // Fetches every file of `files` (borrowed until the task completes: the
    // task completes only once no worker uses the list any more, however it
    // ends) that is not already valid at its target: present, of the declared
    // size, and with `deep_check` of the declared checksum. At most
    // `concurrency` files of the batch are in flight.
    //
    // Retries: a file failing with a connection error, a 5xx/408 answer, a
    // short body or wrong bytes is retried up to `max_retries` times with
    // exponential back-off. A 429, or a 5xx with Retry-After, pauses every
    // request of this downloader to that host (other batches too) for its
    // Retry-After (at most 60 s; the back-off without one) and retries then.
    // Other statuses fail at once.
    //
    // Resuming: a retry continues the part file with a range request and an
    // If-Range naming the version its bytes came from (the ETag, else
    // Last-Modified, of that answer); only a 206 starting where it was cut
    // (and naming no other version) continues it, anything else starts from
    // zero. Without such a validator a part is resumed only when a checksum
    // will vouch for the stitched file (a part file of an earlier run too).
    //
    // Bounds: a body longer than the declared size is retried from zero; a
    // file without a declared size fails with TooLarge past
    // `max_unsized_bytes`.
    //
    // The first failure ends the batch with a `DownloadError`; cancelling the
    // token stops every transfer and ends it with a Cancelled one. Cancelling
    // the awaiting task instead (a race it loses, a time-out, an aborted
    // JoinHandle, a cancelled TaskGroup) stops the batch as the token would;
    // the task still completes only once the batch has ended, and then throws
    // operation_aborted. Either way no part file is left and no target holds
    // a partial or wrong file; files that were complete land.
    //
    // Progress: a first value with the totals before any transfer, then at
    // most one value per 50 ms, and a final one; the sender is dropped before
    // the task completes (and `on_extra_digests` is not called after it). The
    // bytes of a file without a declared size join the total as they are
    // counted, so no value shows more bytes done than in all.
    //
    // With `only_validate` nothing is downloaded: the result is true when at
    // least one file would need downloading. Otherwise the result is false.
    rt::Task<Result<bool>> download_multiple(const std::vector<Downloadable>& files, DownloadOptions options) const;

    // Cancels every batch of this downloader (its copies included) as its
    // token would: running ones end with a Cancelled error, later ones at
    // once. The service's stop.
    void stop() const;

private:
    static rt::Task<Result<bool>> run(std::shared_ptr<detail::DownloaderState> state,
                                      const std::vector<Downloadable>& files, DownloadOptions options);

    std::shared_ptr<detail::DownloaderState> state_;
};

}  // namespace tarnel::net
