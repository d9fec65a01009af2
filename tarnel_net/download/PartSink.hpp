#pragma once
// Internal: receives one file's body into its part file "<target>.__vxl_part~"
// (a small new file's into a file without a name, see UnnamedFile.hpp),
// counting while it writes. `on_chunk` runs on the transfer thread; everything
// else on the worker, before or after the transfer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <memory>
#include <span>

#include "platform/UnnamedFile.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/ProgressReporter.hpp"
#include "tarnel_net/http/HttpResponse.hpp"

namespace tarnel::net::detail {

class StreamHash;

class PartSink {
public:
    enum class Failure {
        None,
        TooLarge,   // longer than the declared size
        PastLimit,  // no declared size, and longer than the bound
        BadRange,   // a 206 for other bytes than those asked for
        Write,
    };

    struct Limits {
        std::optional<std::uint64_t> expected_size;  // declared
        std::uint64_t unsized_bound = 0;             // without a declared size
    };

    // `fd` is open for writing and positioned at `offset`, the bytes already
    // in the file; `validator` (an ETag or Last-Modified value) names the
    // version of the file they came from. The sink runs on the transfer
    // thread, which every transfer shares: it only writes (the checksum is
    // computed elsewhere: of a body written to the file, on the blocking pool
    // while it arrives, see hash_while_writing). A small body of a new
    // file is held in memory instead, and written by the worker when it
    // closes the file: the transfer thread then makes no file system call
    // for it, and the worker hashes what it holds rather than reading it back.
    PartSink(int fd, std::uint64_t offset, Limits limits, ProgressReporter& progress,
             std::optional<std::string> validator = std::nullopt);
    // A new file written without a name (`holds` it): it becomes the part file
    // `part` only if the transfer is cut, so that a later attempt continues it;
    // otherwise the landing names it.
    PartSink(platform::UnnamedFile file, std::filesystem::path part, Limits limits, ProgressReporter& progress);
    ~PartSink();

    // Whether the body of a new file of this declared size is held in memory.
    static bool holds(std::optional<std::uint64_t> expected_size);
    PartSink(const PartSink&) = delete;
    PartSink& operator=(const PartSink&) = delete;

    // A body written to the file (not held) is hashed as it arrives with
    // these algorithms (see StreamHash.hpp); before the transfer.
    void hash_while_writing(digest::Algorithm algorithm, std::span<const digest::Algorithm> extra);
    // The stream hashing the file, when there is one.
    const std::shared_ptr<StreamHash>& stream() const { return stream_; }

    // The body sink of the request.
    Result<void> on_chunk(const HttpResponse& head, std::string_view chunk);
    // After the transfer: a response without body still decides what the
    // file holds (a 200 to a range request empties it).
    Result<void> on_complete(const HttpResponse& head);
    // Before following a redirect: the next response starts afresh.
    void next_response();

    // The answer carries the file's bytes (2xx).
    bool accepted() const { return accepted_; }
    Failure failure() const { return failure_; }
    const std::optional<Error>& write_error() const { return write_error_; }
    // Bytes in the part file now.
    std::uint64_t file_size() const { return written_; }
    // Start of the body of an error answer, for the error text.
    const std::string& error_body() const { return error_body_; }

    // The validator of the file's bytes, for an If-Range on resuming: a strong
    // ETag, else a Last-Modified value, of the answer they came with.
    const std::optional<std::string>& validator() const { return validator_; }

    // The whole body, when it was held in memory (valid until the sink goes).
    std::optional<std::string_view> held_body() const;
    // After a failed transfer: writes what is held to the part file, so that
    // a later attempt can continue from it (a failure leaves the part file
    // shorter, which the next attempt sees). A file without a name gets the
    // part file's name first.
    void spill();
    // Writes what is held, then closes the file, reporting a deferred write
    // error; its data may still be in memory. With `start_writeback` its
    // writing to disk starts before the close (the caller blocks meanwhile:
    // the file system allocates its blocks then). A file without a name
    // stays open, for `take_unnamed`.
    Result<void> close_unsynced(bool start_writeback);
    // The written file without a name, after `close_unsynced`.
    std::optional<platform::UnnamedFile> take_unnamed() { return std::exchange(unnamed_, std::nullopt); }

private:
    ProgressReporter::Sized sized() const {
        return limits_.expected_size ? ProgressReporter::Sized::Yes : ProgressReporter::Sized::No;
    }
    Result<void> apply_head(const HttpResponse& head);
    Result<void> write_all(std::string_view data);
    // Writes the held body, once.
    Result<void> write_held();

    int fd_;
    std::optional<platform::UnnamedFile> unnamed_;  // owns `fd_` while it has no name
    std::filesystem::path part_;                    // its name if the transfer is cut
    std::uint64_t offset_;
    Limits limits_;
    ProgressReporter& progress_;
    std::optional<std::string> validator_;

    bool head_seen_ = false;
    bool accepted_ = false;
    std::uint64_t written_ = 0;
    bool hold_ = false;     // the body goes to `held_`, not to the file
    std::string held_;
    bool spilled_ = false;  // `held_` is in the file
    std::uint64_t error_bytes_ = 0;
    std::string error_body_;
    Failure failure_ = Failure::None;
    std::optional<Error> write_error_;
    std::shared_ptr<StreamHash> stream_;
};

}  // namespace tarnel::net::detail
