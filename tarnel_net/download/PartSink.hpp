#pragma once
// Internal: receives one file's body into its part file "<target>.__vxl_part~",
// hashing and counting while it writes. `on_chunk` runs on the transfer
// thread; everything else on the worker, before or after the transfer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/Hasher.hpp"
#include "tarnel_net/download/ProgressReporter.hpp"
#include "tarnel_net/http/HttpResponse.hpp"

namespace tarnel::net::detail {

class PartSink {
public:
    enum class Failure { None, TooLarge, BadRange, Write };

    // `fd` is open for writing and positioned at `offset`, the bytes already
    // in the file; `hasher` has seen those bytes.
    PartSink(int fd, std::uint64_t offset, std::optional<Hasher> hasher, std::optional<std::uint64_t> expected_size,
             ProgressReporter& progress);
    ~PartSink();
    PartSink(const PartSink&) = delete;
    PartSink& operator=(const PartSink&) = delete;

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

    // Closes the file, reporting a deferred write error.
    Result<void> close();
    // Digest of the file's bytes (none without a hasher).
    std::optional<std::string> digest();

private:
    Result<void> apply_head(const HttpResponse& head);

    int fd_;
    std::uint64_t offset_;
    std::optional<Hasher> hasher_;
    std::optional<std::uint64_t> expected_size_;
    ProgressReporter& progress_;

    bool head_seen_ = false;
    bool accepted_ = false;
    std::uint64_t written_ = 0;
    std::uint64_t error_bytes_ = 0;
    std::string error_body_;
    Failure failure_ = Failure::None;
    std::optional<Error> write_error_;
};

}  // namespace tarnel::net::detail
