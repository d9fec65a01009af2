// One worker of a batch and the attempts it makes for each file: prepare the
// part file, request (following redirects hop by hop, resuming with a range),
// check what arrived, and hand it to the batch's landing or decide about a retry.

#include <algorithm>
#include <cstdio>
#include <ctime>

#include <boost/system/system_error.hpp>
#include <boost/asio/error.hpp>

#include "platform/FileFlush.hpp"
#include "platform/Rename.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_net/download/Batch.hpp"
#include "tarnel_net/download/DownloadError.hpp"
#include "tarnel_net/download/FilePrep.hpp"
#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_net/download/HashFileOnPool.hpp"
#include "tarnel_net/download/LandingJournal.hpp"
#include "tarnel_net/download/RetryAfter.hpp"
#include "tarnel_net/download/StreamHash.hpp"
#include "tarnel_net/http/HttpError.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::net::detail {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxRedirects = 10;
// Files up to this size are written (when held in memory) and hashed on the
// event loop, a fraction of a millisecond; larger ones on the blocking pool.
constexpr std::uint64_t kHashOnLoopBytes = 256 << 10;

enum class Outcome { Done, Retry, Fail, Cancelled };

struct Step {
    Outcome outcome = Outcome::Done;
    std::optional<Error> error;
    bool restart = false;                   // the part file's bytes must go
    std::optional<Clock::duration> delay;  // instead of the back-off
    bool named = false;                     // `delay` is the wait the server named
};

Step done() { return Step{}; }
Step cancelled() { return Step{Outcome::Cancelled, std::nullopt, false, std::nullopt}; }
Step fail(Error e) { return Step{Outcome::Fail, std::move(e), false, std::nullopt}; }
Step retry(Error e, bool restart = false, std::optional<Clock::duration> delay = std::nullopt, bool named = false) {
    return Step{Outcome::Retry, std::move(e), restart, delay, named};
}

DownloadError error(DownloadErrorKind kind, const Downloadable& file, std::string reason) {
    return DownloadError(kind, file, std::move(reason));
}

Clock::duration backoff(const Batch& b, unsigned attempt) {
    return retry_delay(b.retry_backoff, attempt);
}

std::string status_text(const HttpResponse& res, const std::string& body) {
    std::string out = "the server answered " + std::to_string(res.status);
    if (auto reason = reason_phrase(res.status); !reason.empty()) out += " " + std::string(reason);
    if (!body.empty() && body.size() <= 200) out += ": " + body;
    return out;
}

// A failure of the sink itself (not of the network).
Step sink_failure(const PartSink& sink, const Downloadable& file, std::uint64_t bound) {
    switch (sink.failure()) {
        case PartSink::Failure::Write:
            return fail(Error::wrap(error(DownloadErrorKind::Io, file, "could not write the part file"),
                                    *sink.write_error()));
        case PartSink::Failure::TooLarge:
            return retry(error(DownloadErrorKind::SizeMismatch, file,
                               "received more than the declared " + std::to_string(*file.size) + " bytes"),
                         true);
        case PartSink::Failure::PastLimit:
            return fail(error(DownloadErrorKind::TooLarge, file,
                              "received more than " + std::to_string(bound) +
                                  " bytes, the bound of a file without a declared size"));
        case PartSink::Failure::BadRange:
            return retry(error(DownloadErrorKind::Transfer, file, "the server answered with another range"), true);
        case PartSink::Failure::None: break;
    }
    return retry(error(DownloadErrorKind::Transfer, file, "the transfer failed"));
}

// Checks the size of a complete answer: none when it is right.
std::optional<Step> check_size(PartSink& sink, const Downloadable& file) {
    if (file.size && sink.file_size() != *file.size)
        return retry(error(DownloadErrorKind::SizeMismatch, file,
                           "size mismatch: expected " + std::to_string(*file.size) + " bytes, got " +
                               std::to_string(sink.file_size())),
                     true);
    return std::nullopt;
}

// Checks the checksum of the complete, closed part file: none when it is right.
std::optional<Step> check_digest(const Result<FileDigests>& digests, const Downloadable& file) {
    if (!digests)
        return fail(Error::wrap(error(DownloadErrorKind::Io, file, "could not read the part file"), digests.error()));
    if (!file.checksum->matches(digests->hex))
        return retry(error(DownloadErrorKind::ChecksumMismatch, file,
                           "checksum mismatch: expected " + std::string(to_string(file.checksum->kind)) + " " +
                               file.checksum->hex + ", got " + digests->hex),
                     true);
    return std::nullopt;
}

// Hands the checked part file, closed, to the batch's landing.
Step hand_over(Batch& b, Job& job, Result<void> closed, const Downloadable& file, PartSink& sink) {
    if (!closed)
        return fail(Error::wrap(error(DownloadErrorKind::Io, file, "could not write the part file"),
                                std::move(closed).error()));
    b.defer_landing(PendingLanding{std::move(*job.part), job.index, sink.file_size(), sink.take_unnamed()});
    job.part.reset();
    return done();
}

rt::Task<Step> attempt(std::shared_ptr<Batch> b, Job& job) {
    const Downloadable& file = b->files[job.index];
    // Bytes kept from a cut answer are continued only when the server can be
    // asked for the same version (If-Range), or a checksum checks the result.
    PrepareArgs args;
    args.check_target = job.attempt == 0 && !job.part;
    args.deep_check = b->deep_check;
    args.resume = !job.restart && (file.checksum.has_value() || (job.part.has_value() && job.validator.has_value()));
    args.validator = job.restart ? std::nullopt : job.validator;
    args.unsized_bound = b->max_unsized_bytes;
    args.unnamed_at_most = b->unnamed_at_most;
    args.folders = &b->folders;
    // Most files start from nothing: opening the part file costs less than a
    // trip to the blocking pool. Reading what is on disk goes there.
    auto quick = prepare_attempt_without_reading(file, args, b->progress);
    if (!quick) {
        auto prep = [&file, args, &progress = b->progress] { return prepare_attempt(file, args, progress); };
        quick.emplace(co_await rt::spawn_blocking(std::move(prep)));
    }
    Result<Prepared> prepared = std::move(*quick);
    if (!prepared)
        co_return fail(Error::wrap(error(DownloadErrorKind::Io, file, "could not prepare the target"),
                                   std::move(prepared).error()));
    const auto sized = file.size ? ProgressReporter::Sized::Yes : ProgressReporter::Sized::No;
    if (prepared->already_valid) {
        b->progress.add_bytes(prepared->valid_size, sized);
        co_return done();
    }
    if (!job.part) job.part.emplace(part_path_of(file.path), rt_path::TempKind::File);
    job.restart = false;
    std::shared_ptr<PartSink> sink = std::move(prepared->sink);
    if (file.checksum) sink->hash_while_writing(file.checksum->kind, b->extra_digests);
    // The part's bytes now stand for this file in the progress.
    if (sink->file_size() >= job.counted) b->progress.add_bytes(sink->file_size() - job.counted, sized);
    else b->progress.remove_bytes(job.counted - sink->file_size(), sized);
    job.counted = sink->file_size();

    std::string url = file.url;
    Result<HttpResponse> result = Error::msg("no request was sent");
    DownloaderState& downloader = *b->downloader;
    for (int hop = 0;; ++hop) {
        // After a pause the server named for the host, the back-off starts over.
        if (co_await downloader.gate.wait(host_of(url))) job.backoffs = 0;
        if (b->stop.is_cancelled()) co_return cancelled();
        HttpRequest req = HttpRequest::get(url);
        req.limit = b->limit;
        if (sink->file_size() > 0) {
            req.header("Range", "bytes=" + std::to_string(sink->file_size()) + "-");
            if (sink->validator()) req.header("If-Range", *sink->validator());
        }
        if (file.size && *file.size >= sink->file_size()) req.expected_body_size = *file.size - sink->file_size();
        req.sink = [sink](const HttpResponse& head, std::string_view chunk) { return sink->on_chunk(head, chunk); };
        result = co_await downloader.client.send(std::move(req));
        job.counted = sink->file_size();
        job.validator = sink->validator();
        if (!result || !result->is_redirect()) break;
        auto location = result->headers.get("Location");
        if (!location) break;
        if (hop == kMaxRedirects) co_return fail(error(DownloadErrorKind::Transfer, file, "too many redirects"));
        auto next = text::resolve_url(url, *location);
        if (!next) co_return fail(error(DownloadErrorKind::Transfer, file, "bad redirect to " + *location));
        url = std::move(*next);
        sink->next_response();
    }

    if (!result) {
        // What arrived before the cut stays for the next attempt.
        sink->spill();
        if (b->stop.is_cancelled()) co_return cancelled();
        if (sink->failure() != PartSink::Failure::None) co_return sink_failure(*sink, file, b->max_unsized_bytes);
        co_return retry(Error::wrap(error(DownloadErrorKind::Transfer, file, "the transfer failed"),
                                    std::move(result).error()));
    }
    const HttpResponse& res = *result;
    if (!sink->on_complete(res)) co_return sink_failure(*sink, file, b->max_unsized_bytes);
    job.counted = sink->file_size();
    if (!sink->accepted()) {
        Error e = error(DownloadErrorKind::Status, file, status_text(res, sink->error_body()));
        // The server says when to come back: nothing goes to it before then.
        // (The batch's limit paused the host already, when the answer came in;
        // this pause is measured from the attempt's own back-off.) A 429
        // without a wait of its own takes the next back-off step.
        if (auto wait = host_pause(res.status, res.headers, backoff(*b, job.backoffs + 1))) {
            downloader.gate.pause(host_of(url), Clock::now() + *wait);
            const bool named = retry_after(res.headers.get("Retry-After").value_or(""),
                                           std::chrono::system_clock::now()).has_value();
            if (!named) ++job.backoffs;
            co_return retry(std::move(e), false, *wait, named);
        }
        if (res.status == 416) co_return retry(std::move(e), true, Clock::duration::zero());
        if (res.status >= 500 || res.status == 408) co_return retry(std::move(e));
        co_return fail(std::move(e));
    }
    if (auto wrong = check_size(*sink, file)) co_return std::move(*wrong);
    // Closing writes a held body: a large one is written, like a large file
    // is hashed, on the blocking pool. There its writeback starts too, so that
    // the landing's sync finds most of the bytes on disk; a small file's waits
    // for that sync: starting it allocates blocks, and on the event loop
    // that would wait behind a commit of the file system's journal.
    // A body hashed as it arrived had its writeback started with its hashing:
    // the end only hashes its last slice, and the file closes here.
    const bool on_loop = sink->file_size() <= kHashOnLoopBytes;
    const std::shared_ptr<StreamHash> stream = sink->stream();
    const bool streamed = !on_loop && file.checksum && stream && !stream->abandoned();
    std::optional<Result<FileDigests>> digests;
    Result<void> closed = ok();
    if (streamed) {
        auto finishing = StreamHash::finish(stream, sink->file_size());
        digests.emplace(co_await std::move(finishing));
        closed = sink->close_unsynced(false);
    } else if (on_loop) {
        closed = sink->close_unsynced(false);
    } else {
        auto close = [&sink] { return sink->close_unsynced(true); };
        closed = co_await rt::spawn_blocking(std::move(close));
    }
    if (closed && file.checksum) {
        // Not on the transfer thread: a body held in memory is hashed as it
        // is, another read back from the page cache. A small one is hashed
        // right here: the trip to the blocking pool and back would cost more
        // than its hashing.
        // The extra digests the caller asked for come from the same pass.
        auto hash = [path = job.part->path(), held = sink->held_body(), kind = file.checksum->kind,
                     &extra = b->extra_digests]() -> Result<FileDigests> {
            if (held) return hash_bytes(*held, kind, extra);
            return hash_file(path, kind, extra);
        };
        if (digests) {
            // Hashed as it arrived.
        } else if (on_loop) {
            digests.emplace(hash());
        } else if (sink->held_body()) {
            digests.emplace(co_await rt::spawn_blocking(std::move(hash)));
        } else {
            auto pooled = hash_file_on_pool(job.part->path(), sink->file_size(), file.checksum->kind, b->extra_digests);
            digests.emplace(co_await std::move(pooled));
        }
        if (auto wrong = check_digest(*digests, file)) co_return std::move(*wrong);
        if (b->on_extra_digests && !b->extra_digests.empty())
            b->on_extra_digests(job.index, std::move((*digests)->extra));
    }
    co_return hand_over(*b, job, std::move(closed), file, *sink);
}

// Validation only: checks the files in chunks until none is left, one is
// found invalid or the batch is stopped.
rt::Task<void> validate_only(std::shared_ptr<Batch> b) {
    for (;;) {
        if (b->stop.is_cancelled()) co_return;
        std::vector<std::size_t> chunk = b->queue.take_new(b->validation_chunk);
        if (chunk.empty()) co_return;
        auto check = [&files = b->files, &chunk, deep = b->deep_check, &stop = b->stop] {
            std::vector<Validation> out;
            out.reserve(chunk.size());
            TargetChecker checker(deep);
            for (std::size_t k = 0; k < chunk.size(); ++k) {
                if (stop.is_cancelled()) break;
                const Downloadable* next = k + 1 < chunk.size() ? &files[chunk[k + 1]] : nullptr;
                out.push_back(checker.check(files[chunk[k]], next));
                if (!out.back().valid) break;
            }
            return out;
        };
        std::vector<Validation> results = co_await rt::spawn_blocking(std::move(check));
        for (std::size_t k = 0; k < results.size(); ++k) {
            const Validation& v = results[k];
            if (!v.valid) co_return b->found_invalid();
            const bool sized = b->files[chunk[k]].size.has_value();
            b->progress.add_bytes(v.size, sized ? ProgressReporter::Sized::Yes : ProgressReporter::Sized::No);
            b->progress.file_done();
        }
    }
}

// Files landed together while the batch goes on (see Batch::take_group): a
// large batch then leaves its end only the sync and moves of its last group.
// A sync's cost follows the data written since the last one, and the disk
// writes nothing of a held file before a sync asks: small groups start it
// after the first files, and since a group waits while another lands, the
// next one holds what came during that sync. The disk then works from the
// start of the transfers to their end, and the end waits for what came
// during the last sync. That sync starts with the last file, beside a group
// still landing: its writeback waits for the group's and both end about
// together, where one after the other added the group's moves, a trip to the
// pool and a sync of their own (1,000 assets on 2 cores: 20 ms from the last
// transfer to the end instead of 30). (Groups of 512 files or 64 MiB left the
// disk idle for the first third of 1,000 assets of 70 MiB on 2 cores, and
// half of their data for the end: 1.4x the time of an unsynced download,
// against 1.3x. Landing whatever is pending, however little, costs more: a
// sync's commit and cache flush each time.)
// Each group syncs its file systems, however few its files: a batch that
// lands in groups ends with such a sync anyway (see land_rest), so that of
// the first group writes nothing the batch would not wait for, where a sync
// per file costs a journal commit, or without a journal a write of the file's
// inode block and a cache flush, each (60 pack files of 112 MiB on 2 cores:
// the first group of a dozen large files took 180-220 ms to sync one by one,
// while the groups after it waited, against 35-80 ms).
constexpr std::size_t kLandingGroup = 128;
constexpr std::uint64_t kLandingGroupBytes = 8 << 20;

rt::Task<void> work(std::shared_ptr<Batch> b) {
    if (b->only_validate) co_return co_await validate_only(b);
    for (;;) {
        std::optional<Job> job = co_await b->queue.next(b->stop);
        if (!job) co_return;
        Step step = co_await attempt(b, *job);
        switch (step.outcome) {
            case Outcome::Done: {
                b->progress.file_done();
                if (auto rest = b->file_done()) {
                    auto landing = land_rest(b, std::move(*rest));
                    Result<void> landed = co_await std::move(landing);
                    if (!landed) co_return b->fail(std::move(landed).error());
                    break;
                }
                auto group = b->take_group(kLandingGroup, kLandingGroupBytes);
                if (!group) break;
                auto landing = [&batch = *b, group = std::move(*group)]() mutable {
                    return land_pending(batch, std::move(group), platform::FlushScope::FileSystems);
                };
                Result<void> landed = co_await rt::spawn_blocking(std::move(landing));
                b->group_landed();
                if (!landed) co_return b->fail(std::move(landed).error());
                break;
            }
            case Outcome::Cancelled: co_return;
            case Outcome::Fail: co_return b->fail(std::move(*step.error));
            case Outcome::Retry: {
                if (job->attempt >= b->max_retries) co_return b->fail(std::move(*step.error));
                ++job->attempt;
                job->restart = step.restart;
                // The back-off grows with the failures since the server last
                // named a wait for the file (or its host, see attempt).
                if (step.named) job->backoffs = 0;
                const Clock::duration wait = step.delay ? *step.delay : backoff(*b, ++job->backoffs);
                job->due = Clock::now() + wait;
                TLOG_DEBUG("tarnel_net::download", "retry {} of {} in {} ms: {}", job->attempt,
                           b->files[job->index].url,
                           std::chrono::duration_cast<std::chrono::milliseconds>(wait).count(),
                           step.error->display_chain());
                b->queue.retry(std::move(*job));
                break;
            }
        }
    }
}

bool names_existing(const Result<void>& r) {
    const auto* io = r ? nullptr : r.error().find<rt_path::IoError>();
    return io && io->code() == std::errc::file_exists;
}

// Puts a flushed file in place without replacing anything: something at the
// target now came there while the file was fetched (its preparation removed a
// wrong file). That is replaced by the checked file, which a file without a
// name reaches as the part file; `replaced` tells.
Result<void> land_one(PendingLanding& p, const Downloadable& file, bool& replaced) {
    Result<void> placed = p.unnamed ? p.unnamed->link_as(file.path) : platform::rename_no_replace(p.part.path(), file.path);
    if (!names_existing(placed)) return placed;
    if (p.unnamed) TRY(p.unnamed->link_as(p.part.path()));
    TRY(rt_path::move_entry(p.part.path(), file.path));
    replaced = true;
    return ok();
}

// Puts the data of the pending files on disk before any of them lands.
Result<void> flush_pending(const Batch& batch, const std::vector<PendingLanding>& pending, platform::FlushScope scope) {
    std::vector<fs::path> parts;
    std::vector<int> unnamed;
    for (const PendingLanding& p : pending) {
        if (p.unnamed) unnamed.push_back(p.unnamed->fd());
        else parts.push_back(p.part.path());
    }
    if (auto flushed = platform::flush_files(parts, unnamed, scope); !flushed) {
        const Downloadable& file = batch.files[pending.front().index];
        return Error::wrap(error(DownloadErrorKind::Io, file, "could not write the part file"),
                           std::move(flushed).error());
    }
    return ok();
}

}  // namespace

Result<void> land_pending(const Batch& batch, std::vector<PendingLanding> pending, platform::FlushScope scope) {
    // With a journal the files land unflushed; its owner flushes them later.
    if (!batch.journal) TRY(flush_pending(batch, pending, scope));
    std::vector<fs::path> landed;
    std::optional<Error> first;
    std::size_t replaced = 0;
    const Downloadable* last_replaced = nullptr;
    for (PendingLanding& p : pending) {
        const Downloadable& file = batch.files[p.index];
        bool replacing = false;
        if (auto landed = land_one(p, file, replacing); !landed) {
            if (!first)
                first = Error::wrap(error(DownloadErrorKind::Io, file, "could not move the part file into place"),
                                    std::move(landed).error());
            continue;
        }
        (void)std::move(p.part).release();
        p.unnamed.reset();
        if (batch.journal) landed.push_back(file.path.to_path());
        if (replacing) {
            ++replaced;
            last_replaced = &file;
        }
    }
    if (batch.journal) batch.journal->landed(landed);
    if (last_replaced)
        TLOG_WARN("tarnel_net::download", "{} file(s) came to their targets while they were downloaded and were replaced, "
                  "the last {}", replaced, last_replaced->path.string());
    if (first) return std::move(*first);
    return ok();
}

rt::Task<Result<void>> land_rest(std::shared_ptr<Batch> batch, std::vector<PendingLanding> rest) {
    // The groups synced their file systems a moment ago: one sync of each
    // costs less than one per file.
    const auto scope = batch->landed_groups() ? platform::FlushScope::FileSystems : platform::FlushScope::ByCount;
    auto landing = [&batch = *batch, rest = std::move(rest), scope]() mutable {
        return land_pending(batch, std::move(rest), scope);
    };
    co_return co_await rt::spawn_blocking(std::move(landing));
}

rt::Task<void> download_worker(std::shared_ptr<Batch> batch) {
    try {
        co_await work(batch);
    } catch (const boost::system::system_error& e) {
        if (e.code() == boost::asio::error::operation_aborted) throw;  // the batch is being cancelled
        batch->fail(Error::msg(std::string("download worker failed: ") + e.what()));
    } catch (const std::exception& e) {
        batch->fail(Error::msg(std::string("download worker failed: ") + e.what()));
    }
}

}  // namespace tarnel::net::detail
