#pragma once
// Options of a download batch and their builder.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_net/download/Progress.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"

namespace tarnel::net {

class LandingJournal;

// Receives the extra digests of a verified file: its index in the batch and
// the lowercase hexadecimal digests, in the order they were asked for.
using ExtraDigestSink = std::function<void(std::size_t index, std::vector<std::string> hex)>;

struct DownloadOptions {
    // Transfers at once (at least 1); up to four times as many files are
    // prepared, so that next requests wait ready behind each running one.
    std::size_t concurrency = 4;
    unsigned max_retries = 3;     // further attempts per file after the first
    rt::CancellationToken cancel;
    // Owned: dropped when the batch ends, which closes the channel.
    std::optional<ProgressSender> progress;
    bool only_validate = false;
    bool deep_check = false;
    // Delay before the first retry; four times longer for each further one
    // (50, 200, 800 ms, ..., at most 8 s). Other files go on meanwhile. After
    // a wait the server named (Retry-After) for the file or its host, the
    // steps start over.
    std::chrono::milliseconds retry_backoff{50};
    // Bound of a file without a declared size.
    std::uint64_t max_unsized_bytes = std::uint64_t{4} << 30;
    // Files with a checksum: these digests are computed in the same read as
    // the checksum's and given to `on_extra_digests` once the file is
    // verified, at most once per file, from any runtime thread (for several
    // files at once). A file found already in place is not read and gets none.
    std::vector<digest::Algorithm> extra_digests;
    ExtraDigestSink on_extra_digests;
    // Checked files land without waiting for their data to reach the disk,
    // named to this journal (written before the batch starts), whose owner
    // flushes them later. Without one, each group of files is flushed before
    // it lands.
    std::shared_ptr<LandingJournal> journal;
};

// The wait before retry number `attempt` of a file (1 for the first retry):
// `first`, four times longer for each further retry, at most 8 s.
std::chrono::milliseconds retry_delay(std::chrono::milliseconds first, unsigned attempt);

class DownloadOptionsBuilder {
public:
    DownloadOptionsBuilder& concurrency(std::size_t n) &;
    DownloadOptionsBuilder&& concurrency(std::size_t n) &&;
    DownloadOptionsBuilder& max_retries(unsigned n) &;
    DownloadOptionsBuilder&& max_retries(unsigned n) &&;
    DownloadOptionsBuilder& cancellation_token(rt::CancellationToken token) &;
    DownloadOptionsBuilder&& cancellation_token(rt::CancellationToken token) &&;
    DownloadOptionsBuilder& progress_sender(ProgressSender sender) &;
    DownloadOptionsBuilder&& progress_sender(ProgressSender sender) &&;
    // Check the files only; nothing is downloaded.
    DownloadOptionsBuilder& only_validate(bool on = true) &;
    DownloadOptionsBuilder&& only_validate(bool on = true) &&;
    // Validation also compares checksums (reads every present file).
    DownloadOptionsBuilder& deep_check(bool on = true) &;
    DownloadOptionsBuilder&& deep_check(bool on = true) &&;
    DownloadOptionsBuilder& retry_backoff(std::chrono::milliseconds first) &;
    DownloadOptionsBuilder&& retry_backoff(std::chrono::milliseconds first) &&;
    DownloadOptionsBuilder& max_unsized_bytes(std::uint64_t bytes) &;
    DownloadOptionsBuilder&& max_unsized_bytes(std::uint64_t bytes) &&;
    // Also computes these digests of each verified file, for `sink`.
    DownloadOptionsBuilder& extra_digests(std::vector<digest::Algorithm> kinds, ExtraDigestSink sink) &;
    DownloadOptionsBuilder&& extra_digests(std::vector<digest::Algorithm> kinds, ExtraDigestSink sink) &&;
    // Lands files unflushed, named to `journal` (see DownloadOptions::journal).
    DownloadOptionsBuilder& landing_journal(std::shared_ptr<LandingJournal> journal) &;
    DownloadOptionsBuilder&& landing_journal(std::shared_ptr<LandingJournal> journal) &&;

    // Unset values: concurrency 4, 3 retries, a new token, no progress
    // sender, both flags off, 4 GiB for a file without a declared size.
    DownloadOptions build() &&;

private:
    std::optional<std::size_t> concurrency_;
    std::optional<unsigned> max_retries_;
    std::optional<rt::CancellationToken> cancel_;
    std::optional<ProgressSender> progress_;
    bool only_validate_ = false;
    bool deep_check_ = false;
    std::optional<std::chrono::milliseconds> retry_backoff_;
    std::optional<std::uint64_t> max_unsized_bytes_;
    std::vector<digest::Algorithm> extra_digests_;
    ExtraDigestSink on_extra_digests_;
    std::shared_ptr<LandingJournal> journal_;
};

}  // namespace tarnel::net
