/*
 * Hashes a growing file through a descriptor of its own, with one hasher per algorithm, and starts
 * its writeback alongside. `grew` stores the new size and claims idle work by setting a flag; the
 * pool job clears the flag, then looks at the size again. `finish` waits for those flags, keeps
 * them for good and hashes the rest, so it can run only once per stream.
 */
#include "tarnel_net/download/StreamHash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/FileFlush.hpp"
#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_net/download/HashFileOnPool.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::net::detail {
namespace {

// Read back in pieces that stay in the cache between the read and the hashing.
constexpr std::size_t kReadPiece = 256 << 10;

}  // namespace

std::shared_ptr<StreamHash> StreamHash::follow(int fd, std::uint64_t size, digest::Algorithm algorithm,
                                               std::span<const digest::Algorithm> extra) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return nullptr;
    return std::shared_ptr<StreamHash>(new StreamHash(own, size, algorithm, extra));
}

// Chains start hashing at zero even if the file already holds `size` bytes, since the digest
// covers those too; writeback starts beyond them.
StreamHash::StreamHash(int fd, std::uint64_t size, digest::Algorithm algorithm,
                       std::span<const digest::Algorithm> extra)
    : fd_(fd), set_(algorithm, extra), written_(size), written_back_(size) {
    for (digest::Algorithm a : set_.algorithms()) chains_.push_back(std::make_unique<Chain>(a));
}

StreamHash::~StreamHash() { ::close(fd_); }

void StreamHash::grew(std::uint64_t size) {
    written_.store(size);
    if (abandoned_.load()) return;
    for (auto& chain : chains_) {
        // At 5 MiB written and 2 MiB hashed, 3 MiB wait, more than `kSlice`, so an idle chain gets
        // a job. The exchange is what claims the chain; the load before it spares a write to a
        // busy flag.
        if (size - chain->hashed.load() < kSlice || chain->busy.load() || chain->busy.exchange(true)) continue;
        start(*chain);
    }
    if (size - written_back_.load() < kWritebackSlice || writing_back_.load() || writing_back_.exchange(true)) return;
    try {
        rt::submit_blocking([self = shared_from_this()] { self->write_back(); });
    } catch (...) {
        // The end starts the rest.
        writing_back_.store(false);
        writing_back_.notify_all();
    }
}

void StreamHash::start_writeback_up_to(std::uint64_t end) {
    for (std::uint64_t from = written_back_.load(); end > from;) {
        // Whoever moves the mark owns the bytes it passed, so no range is started twice; a failed
        // exchange reloads `from`, and the loop ends once another thread has reached `end`.
        if (written_back_.compare_exchange_weak(from, end)) {
            platform::start_writeback(fd_, from, end - from);
            return;
        }
    }
}

void StreamHash::write_back() {
    for (;;) {
        start_writeback_up_to(written_.load());
        // Clearing must come before the second look: the other way round, a `grew` between the two
        // would find the flag set, start nothing, and leave its bytes waiting.
        writing_back_.store(false);
        // Bytes that came after the look above, whose writer saw this job
        // still running and started none.
        if (abandoned_.load() || written_.load() - written_back_.load() < kWritebackSlice || writing_back_.exchange(true))
            break;
    }
    writing_back_.notify_all();
}

void StreamHash::end_writeback(std::uint64_t size) {
    // A failed exchange writes true into `idle`, hence the reset each turn.
    for (bool idle = false; !writing_back_.compare_exchange_strong(idle, true); idle = false) writing_back_.wait(true);
    start_writeback_up_to(size);
}

void StreamHash::abandon() { abandoned_.store(true); }

void StreamHash::start(Chain& chain) {
    try {
        rt::submit_blocking([self = shared_from_this(), &chain] { self->run(chain); });
    } catch (...) {
        // No pool to run on (the runtime is going): the end hashes the rest.
        chain.busy.store(false);
        chain.busy.notify_all();
    }
}

void StreamHash::run(Chain& chain) {
    for (;;) {
        hash_up_to(chain, written_.load());
        chain.busy.store(false);
        // A slice that gathered after the look above, whose writer saw this job
        // still running and started none.
        if (abandoned_.load() || chain.error || written_.load() - chain.hashed.load() < kSlice ||
            chain.busy.exchange(true))
            break;
    }
    chain.busy.notify_all();
}

void StreamHash::hash_up_to(Chain& chain, std::uint64_t end) {
    std::string piece(kReadPiece, '\0');
    std::uint64_t at = chain.hashed.load();
    while (at < end && !chain.error && !abandoned_.load()) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, end - at));
        const ssize_t n = io::pread_some(fd_, piece.data(), want, at);
        // Zero means the file ended before `end`; without this test the loop would never advance.
        if (n <= 0) {
            chain.error = n < 0 ? Error(rt_path::last_os_error()) : Error::msg("the part file ended early");
            break;
        }
        chain.hasher.update(std::string_view(piece.data(), static_cast<std::size_t>(n)));
        at += static_cast<std::uint64_t>(n);
        chain.hashed.store(at);
    }
    // Hashed bytes are on their way to disk, whichever chain got there first.
    start_writeback_up_to(at);
}

Result<std::string> StreamHash::finish_chain(Chain& chain, std::uint64_t size) {
    // Only the first chain does this: a second call would wait forever on the flag the first one
    // kept.
    if (&chain == chains_.front().get()) end_writeback(size);
    for (bool idle = false; !chain.busy.compare_exchange_strong(idle, true); idle = false) chain.busy.wait(true);
    hash_up_to(chain, size);
    if (chain.error) return *chain.error;
    // Abandoning stops the hashing early, so the hasher may lack bytes by now.
    if (abandoned_.load()) return Error::msg("the part file changed while it was hashed");
    return chain.hasher.finish_hex();
}

rt::Task<Result<FileDigests>> StreamHash::finish(std::shared_ptr<StreamHash> stream, std::uint64_t size) {
    std::vector<std::string> hex;
    // What the first chain has left stands for all: below `kDigestPerJobBytes` one job finishes
    // the chains in turn, otherwise each gets its own.
    if (stream->chains_.size() == 1 || size - stream->chains_.front()->hashed.load() < kDigestPerJobBytes) {
        auto all = [stream, size]() -> Result<std::vector<std::string>> {
            std::vector<std::string> out;
            for (auto& chain : stream->chains_) out.push_back(TRY(stream->finish_chain(*chain, size)));
            return out;
        };
        CO_TRY(hex, co_await rt::spawn_blocking(std::move(all)));
    } else {
        std::vector<rt::Task<Result<std::string>>> jobs;
        for (auto& chain : stream->chains_)
            jobs.push_back(rt::spawn_blocking([stream, size, &chain] { return stream->finish_chain(*chain, size); }));
        auto joined = rt::join_all(std::move(jobs));
        std::vector<Result<std::string>> hexes = co_await std::move(joined);
        for (Result<std::string>& h : hexes) {
            if (!h) co_return std::move(h).error();
            hex.push_back(std::move(*h));
        }
    }
    // `hex` follows the order of `set_.algorithms()`, from which the chains were built.
    co_return stream->set_.finish_with(std::move(hex));
}

}  // namespace tarnel::net::detail
