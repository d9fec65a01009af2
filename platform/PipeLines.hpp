#pragma once
// A child's output cut into lines: read in large chunks into a buffer of its
// own and searched for line feeds with memchr, so that a child printing long
// lines costs little. A line longer than the buffer comes in pieces of the
// buffer's size, each marked as full; the caller decides what to show of it.
//
//     PipeLines lines(*pipe, 64 << 10);
//     for (;;) {
//         auto reading = lines.next();
//         const auto piece = co_await std::move(reading);
//         ... piece.text ...
//         if (piece.last()) break;
//     }

#include <cstddef>
#include <string_view>
#include <vector>

#include <boost/system/error_code.hpp>

#include "platform/ChildProcess.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::platform {

class PipeLines {
public:
    struct Piece {
        // Without the line feed that ended it; valid until the next `next`.
        std::string_view text;
        // Empty: a line that ended with a line feed. `asio::error::not_found`:
        // the buffer is full and holds no line feed (the line goes on in the
        // next pieces). Otherwise the stream has ended (`asio::error::eof`) or
        // failed, and `text` is what was left after the last line feed
        // (possibly nothing); every later piece is empty with the same code.
        boost::system::error_code ended;

        bool full() const;
        bool last() const { return ended && !full(); }
    };

    // `pipe` outlives this; a line feed is looked for within `capacity` bytes.
    PipeLines(ChildProcess::Pipe& pipe, std::size_t capacity);

    // The next piece; a cancelled read (operation_aborted) is a failure like any other.
    rt::Task<Piece> next();

private:
    ChildProcess::Pipe& pipe_;
    const std::size_t capacity_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;     // the first byte not given out yet
    std::size_t end_ = 0;       // past the last byte read
    std::size_t searched_ = 0;  // bytes from `begin_` known to hold no line feed
    boost::system::error_code ended_;
};

}  // namespace tarnel::platform
