#pragma once
// Internal: hashes a part file while its body arrives. The transfer thread
// tells how far the file has grown; once a slice of unhashed bytes has
// gathered, a job on the blocking pool reads them back from the page cache
// and hashes them, so that the body's end leaves only its last slice to hash.
// Another job starts the writeback of each written slice as it gathers,
// without waiting for its hashing, so that the landing's sync finds most of
// the file on disk. Each distinct algorithm has a chain of
// jobs of its own (one job at a time per chain), so that several digests of a
// large file take the time of the slowest.
//
// A turn of the body that changes bytes already written (an answer starting
// the file over) abandons the stream: the closed file is then hashed whole.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::net::detail {

class StreamHash : public std::enable_shared_from_this<StreamHash> {
public:
    // Unhashed bytes that start a job.
    static constexpr std::uint64_t kSlice = 2 << 20;
    // Written bytes whose writeback a job starts, ahead of their hashing,
    // which trails the transfer on a busy machine.
    static constexpr std::uint64_t kWritebackSlice = 1 << 20;

    // Follows the file open as `fd` (duplicated: the caller keeps its own),
    // which holds `size` bytes already; none when the descriptor cannot be
    // duplicated.
    static std::shared_ptr<StreamHash> follow(int fd, std::uint64_t size, digest::Algorithm algorithm,
                                              std::span<const digest::Algorithm> extra);
    ~StreamHash();
    StreamHash(const StreamHash&) = delete;
    StreamHash& operator=(const StreamHash&) = delete;

    // Transfer thread: the file now holds `size` bytes (it only grows).
    void grew(std::uint64_t size);
    // The bytes may change: nothing more is hashed, jobs running stop soon.
    void abandon();
    bool abandoned() const { return abandoned_.load(); }

    // Once the file is complete at `size` bytes (not abandoned): the digests,
    // after the jobs still running, and the writeback of the whole file
    // started. Hashes what is left on the blocking pool.
    static rt::Task<Result<FileDigests>> finish(std::shared_ptr<StreamHash> stream, std::uint64_t size);

private:
    struct Chain {
        explicit Chain(digest::Algorithm algorithm) : hasher(algorithm) {}
        digest::Hasher hasher;
        std::atomic<std::uint64_t> hashed{0};
        std::atomic<bool> busy{false};  // a job runs or is queued, or the end claimed it
        std::optional<Error> error;     // a read failed (the chain stops)
    };

    StreamHash(int fd, std::uint64_t size, digest::Algorithm algorithm, std::span<const digest::Algorithm> extra);
    void start(Chain& chain);
    // Starts the writeback of the bytes before `end` not started yet.
    void start_writeback_up_to(std::uint64_t end);
    // Job: starts the writeback of what was written, until it has caught up.
    void write_back();
    // The end: waits for the writeback job, keeps others from starting, and
    // starts the writeback of the whole file.
    void end_writeback(std::uint64_t size);
    // Job: hashes until the chain has caught up with the file, then lets go
    // of the chain (or takes it again for a slice that gathered meanwhile).
    void run(Chain& chain);
    // Hashes [chain.hashed, end): the chain is this thread's.
    void hash_up_to(Chain& chain, std::uint64_t end);
    // The end: waits for the chain's job, then hashes up to `size`.
    Result<std::string> finish_chain(Chain& chain, std::uint64_t size);

    const int fd_;
    const DigestSet set_;  // only for assembling the digests in the caller's order
    std::vector<std::unique_ptr<Chain>> chains_;  // the main algorithm's first
    std::atomic<std::uint64_t> written_;
    std::atomic<std::uint64_t> written_back_;  // writeback started up to here
    std::atomic<bool> writing_back_{false};    // a writeback job runs or is queued, or the end claimed it
    std::atomic<bool> abandoned_{false};
};

}  // namespace tarnel::net::detail
