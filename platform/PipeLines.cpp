/*
 * Cuts a pipe's bytes into lines within one reused buffer. `next` gives out a line that is already
 * held, and otherwise reads more and searches again. An end or failure of the stream is only noted
 * at the read, and is reported once the lines before it have been given out.
 */
#include "platform/PipeLines.hpp"

#include <algorithm>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarnel::platform {

namespace asio = boost::asio;

namespace {
// The most one read asks for, and the first size of the buffer.
constexpr std::size_t kChunk = 64 << 10;
}  // namespace

bool PipeLines::Piece::full() const { return ended == asio::error::not_found; }

// The capacity is at least 1: with 0, an empty buffer would count as full and `next` would never
// read.
PipeLines::PipeLines(ChildProcess::Pipe& pipe, std::size_t capacity)
    : pipe_(pipe), capacity_(std::max<std::size_t>(capacity, 1)) {}

rt::Task<PipeLines::Piece> PipeLines::next() {
    for (;;) {
        const std::size_t held = end_ - begin_;
        char* const data = buffer_.data() + begin_;
        if (const void* feed = searched_ < held ? std::memchr(data + searched_, '\n', held - searched_) : nullptr) {
            const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - data);
            begin_ += length + 1;
            searched_ = 0;
            co_return Piece{{data, length}, {}};
        }
        searched_ = held;
        if (held == capacity_ || ended_) {
            begin_ = end_;
            searched_ = 0;
            // With capacity 4, "abcd\n" gives "abcd" marked full, then an empty text for the line
            // feed.
            co_return Piece{{data, held}, held == capacity_ ? boost::system::error_code(asio::error::not_found) : ended_};
        }
        // Room for the next read: the held bytes move to the front, and the
        // buffer grows up to its capacity.
        if (begin_ > 0) {
            std::memmove(buffer_.data(), data, held);
            begin_ = 0;
            end_ = held;
        }
        if (buffer_.size() - end_ < std::min(kChunk, capacity_ - end_))
            buffer_.resize(std::min(capacity_, std::max(end_ + kChunk, buffer_.size() * 2)));
        // Never 0, since fewer than `capacity_` bytes are held here; a read of 0 bytes would be
        // taken for the end of the stream.
        const std::size_t room = std::min(kChunk, buffer_.size() - end_);
        auto [ec, n] = co_await pipe_.async_read_some(asio::buffer(buffer_.data() + end_, room),
                                                      asio::as_tuple(asio::use_awaitable));
        end_ += n;
        if (ec) ended_ = ec;
        else if (n == 0) ended_ = asio::error::eof;
    }
}

}  // namespace tarnel::platform
