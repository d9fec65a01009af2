#pragma once
// The downloader. Every transfer goes through the shared libcurl multi handle
// (connections are kept alive and reused; HTTP/2 where the server offers it).
// A file is received into "<target>.__vxl_part~", hashed while it arrives,
// and renamed onto the target only after its size and checksum matched.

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

// Fetches every file of `files` (borrowed until the task completes) that is
// not already valid at its target: present, of the declared size, and with
// `deep_check` of the declared checksum. At most `concurrency` files are in
// flight. A file failing with a connection error, a 5xx/408 answer, a short
// body or wrong bytes is retried up to `max_retries` times with exponential
// back-off (resuming its part file with a range request where the server
// allows it, starting over where it does not or where the bytes were wrong);
// a 429 pauses every request to that host for its Retry-After. Other statuses
// fail at once. The first failure ends the batch with a `DownloadError`;
// cancelling the token stops every transfer and ends it with a Cancelled one.
// Either way no part file is left and no target holds a partial or wrong file.
//
// Progress: a first value with the totals before any transfer, then at most
// one value per 50 ms, and a final one; the sender is dropped on return.
//
// With `only_validate` nothing is downloaded: the result is true when at least
// one file would need downloading. Otherwise the result is false.
rt::Task<Result<bool>> download_multiple(const std::vector<Downloadable>& files, DownloadOptions options);

}  // namespace tarnel::net
