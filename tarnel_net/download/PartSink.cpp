/*
 * Receives the body of a download, over one or more responses, into memory for small new files and
 * into a descriptor otherwise. The first chunk of a response, or its completion when there is
 * none, has its head decide whether the bytes continue the part, replace it or are only an error
 * text. written_ counts the accepted bytes, including those a resumed part began with, and is what
 * a partial answer must continue from. next_response() has to come before each further response,
 * and spill() or close_unsynced() moves a held body to the descriptor.
 */
#include "tarnel_net/download/PartSink.hpp"

#include <cerrno>
#include <charconv>
#include <unistd.h>

#include "platform/FileFlush.hpp"
#include "tarnel_net/download/StreamHash.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::net::detail {
namespace {

constexpr std::size_t kErrorBodyKept = 512;
constexpr std::uint64_t kErrorBodyLimit = 1 << 20;
// Bodies of new files up to this size are held in memory until the transfer
// ends (at most this much per request on its way).
constexpr std::uint64_t kHeldBodyMax = 256 << 10;

// First byte position of "bytes <first>-<last>/<total>".
std::optional<std::uint64_t> range_start(const std::optional<std::string>& header) {
    if (!header) return std::nullopt;
    std::string_view v = *header;
    if (v.rfind("bytes ", 0) != 0) return std::nullopt;
    v.remove_prefix(6);
    std::uint64_t first = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), first);
    if (ec != std::errc() || p == v.data() + v.size() || *p != '-') return std::nullopt;
    return first;
}

// A strong ETag, else Last-Modified: what If-Range may name.
std::optional<std::string> validator_of(const HttpResponse& head) {
    // If-Range needs a strong validator, so a weak ETag (W/) is passed over for the date.
    if (auto etag = head.headers.get("ETag"); etag && !etag->empty() && etag->rfind("W/", 0) != 0) return etag;
    return head.headers.get("Last-Modified");
}

// False when the answer names another version of the file than `validator`.
bool same_version(const HttpResponse& head, const std::string& validator) {
    // A strong ETag begins with a quote and a date does not, which tells which header to compare.
    const bool is_etag = !validator.empty() && validator.front() == '"';
    const auto now = head.headers.get(is_etag ? "ETag" : "Last-Modified");
    return !now || *now == validator;
}

}  // namespace

bool PartSink::holds(std::optional<std::uint64_t> expected_size) {
    return expected_size && *expected_size <= kHeldBodyMax;
}

// Only a file started from zero is held: a resumed one already has bytes behind the descriptor.
PartSink::PartSink(int fd, std::uint64_t offset, Limits limits, ProgressReporter& progress,
                   std::optional<std::string> validator)
    : fd_(fd), offset_(offset), limits_(limits), progress_(progress),
      validator_(std::move(validator)), written_(offset) {
    if (offset == 0 && holds(limits.expected_size)) {
        hold_ = true;
        held_.reserve(static_cast<std::size_t>(*limits.expected_size));
    }
}

PartSink::PartSink(platform::UnnamedFile file, std::filesystem::path part, Limits limits, ProgressReporter& progress)
    : PartSink(file.fd(), 0, limits, progress) {
    unnamed_.emplace(std::move(file));
    part_ = std::move(part);
}

PartSink::~PartSink() {
    if (stream_) stream_->abandon();
    // With unnamed_ set, the descriptor belongs to that object and is not closed here.
    if (fd_ >= 0 && !unnamed_) ::close(fd_);
}

void PartSink::hash_while_writing(digest::Algorithm algorithm, std::span<const digest::Algorithm> extra) {
    // A held body is not in the descriptor yet, so there is nothing there to follow.
    if (!hold_ && fd_ >= 0) stream_ = StreamHash::follow(fd_, written_, algorithm, extra);
}

// written_ and validator_ stay, since the next response may continue the same part.
void PartSink::next_response() {
    head_seen_ = false;
    accepted_ = false;
    error_bytes_ = 0;
    error_body_.clear();
}

Result<void> PartSink::apply_head(const HttpResponse& head) {
    head_seen_ = true;
    accepted_ = false;
    if (head.status == 206) {
        // The rest of the same version of the file, from where it was cut.
        if (range_start(head.headers.get("Content-Range")) != written_ ||
            (validator_ && !same_version(head, *validator_))) {
            failure_ = Failure::BadRange;
            return Error::msg("the server sent another range than the one asked for");
        }
        accepted_ = true;
        return ok();
    }
    // Not a failure here: accepted_ stays false and on_chunk() collects the body as an error text.
    if (head.status < 200 || head.status > 299) return ok();
    accepted_ = true;
    validator_ = validator_of(head);
    if (written_ == 0) return ok();
    // The whole file again: start over. (No job has hashed the bytes kept:
    // the stream's first slice starts with this answer's first chunk.)
    if (stream_) stream_->abandon();
    // Truncating leaves the file position where it was, so without the seek the next write would
    // leave a gap of zeros at the start.
    if (hold_) {
        held_.clear();
    } else if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        failure_ = Failure::Write;
        write_error_ = rt_path::last_os_error();
        return *write_error_;
    }
    // Uses the old count, so it must come before written_ is cleared.
    progress_.remove_bytes(written_, sized());
    written_ = 0;
    return ok();
}

Result<void> PartSink::on_chunk(const HttpResponse& head, std::string_view chunk) {
    if (!head_seen_) TRY(apply_head(head));
    if (!accepted_) {
        if (error_body_.size() < kErrorBodyKept)
            error_body_.append(chunk.substr(0, kErrorBodyKept - error_body_.size()));
        error_bytes_ += chunk.size();
        if (error_bytes_ > kErrorBodyLimit) return Error::msg("error answer too long");
        return ok();
    }
    // Checked before anything is stored: with 1000 declared and 900 written, a chunk of 100 passes
    // and one of 101 is refused whole.
    if (limits_.expected_size && written_ + chunk.size() > *limits_.expected_size) {
        failure_ = Failure::TooLarge;
        return Error::msg("the body is longer than the declared size");
    }
    if (!limits_.expected_size && written_ + chunk.size() > limits_.unsized_bound) {
        failure_ = Failure::PastLimit;
        return Error::msg("the body is longer than the bound of a file without a declared size");
    }
    if (hold_) held_.append(chunk);
    else TRY(write_all(chunk));
    // Counted only after the chunk is stored, and the stream hears of the new length last, so it
    // is never told of bytes that are not written.
    written_ += chunk.size();
    if (stream_) stream_->grew(written_);
    progress_.add_bytes(chunk.size(), sized());
    return ok();
}

// A response without a body brings no chunk, yet its head must still be judged: an empty 200 has
// to drop the bytes of an earlier part.
Result<void> PartSink::on_complete(const HttpResponse& head) {
    if (head_seen_) return ok();
    return apply_head(head);
}

Result<void> PartSink::write_all(std::string_view data) {
    auto written = rt_path::write_all(fd_, data);
    if (!written.ok()) {
        failure_ = Failure::Write;
        write_error_ = written.error();
    }
    return written;
}

std::optional<std::string_view> PartSink::held_body() const {
    if (!hold_) return std::nullopt;
    return std::string_view(held_);
}

Result<void> PartSink::write_held() {
    // spilled_ keeps close_unsynced() from writing the body a second time after spill().
    if (!hold_ || spilled_ || fd_ < 0) return ok();
    spilled_ = true;
    return write_all(held_);
}

void PartSink::spill() {
    if (unnamed_ && fd_ >= 0 && written_ > 0) {
        // Named, it is an ordinary part file from here on. (Where the name is
        // taken, its bytes go with the sink.)
        if (!unnamed_->link_as(part_)) return;
        // From here the sink owns the descriptor; with unnamed_ empty, the destructor or
        // close_unsynced() closes it.
        fd_ = std::move(*unnamed_).release();
        unnamed_.reset();
    }
    (void)write_held();
}

Result<void> PartSink::close_unsynced(bool start_writeback) {
    const Result<void> written = write_held();
    int fd = fd_;
    // Cleared first, so that neither the destructor nor a second call closes the descriptor again.
    fd_ = -1;
    if (fd < 0) return ok();
    // An unnamed file stays open in unnamed_, as closing it would lose its data; it is dropped
    // only when the held body could not be written.
    if (unnamed_) {
        if (!written) unnamed_.reset();
        return written;
    }
    if (!written) {
        ::close(fd);
        return written;
    }
    // Needs the open descriptor, so it comes before close.
    if (start_writeback) platform::start_writeback(fd);
    if (::close(fd) != 0 && errno != EINTR) return rt_path::last_os_error();
    return ok();
}

}  // namespace tarnel::net::detail
