/*
 * Collects a child's output within a byte bound while its exit is awaited. `capture` takes both
 * pipes, starts one reader per stream, waits for the exit and then joins the readers. Each reader
 * feeds its chunks to a `HeadAndTail`, which drops what exceeds the bound as it arrives and joins
 * the kept parts when the stream ends.
 */
#include "platform/ChildProcess.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tarnel_scheduler/JoinHandle.hpp"

namespace tarnel::platform {
namespace asio = boost::asio;

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of `s` without a UTF-8 sequence cut off at its end.
std::size_t whole_sequences(std::string_view s) {
    std::size_t continuations = 0;
    while (continuations < s.size() && continuations < 3 && is_continuation(s[s.size() - 1 - continuations]))
        ++continuations;
    if (continuations == s.size()) return s.size();
    const auto lead = static_cast<unsigned char>(s[s.size() - 1 - continuations]);
    // The lead byte tells how many continuation bytes must follow it. In "a\xE2\x82" one is found
    // where 0xE2 needs two, so the cut goes before the lead and 1 byte is left.
    const std::size_t needs = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    return needs > continuations ? s.size() - 1 - continuations : s.size();
}

// The first and last bytes of a stream, and how many fell between them.
class HeadAndTail {
public:
    explicit HeadAndTail(ChildProcess::OutputBound bound) : bound_(bound) {}

    void add(const char* data, std::size_t n) {
        total_ += n;
        const std::size_t to_head = std::min(n, bound_.head - std::min(bound_.head, head_.size()));
        head_.append(data, to_head);
        data += to_head;
        n -= to_head;
        if (n == 0 || bound_.tail == 0) return;
        // Trimmed once it holds twice the tail: each byte is moved at most once.
        if (n >= bound_.tail) {
            // A chunk at least as long as the tail replaces all that was held. With head 4 and
            // tail 3, "abcdefghij" in one chunk leaves "abcd" and "hij".
            tail_.assign(data + n - bound_.tail, bound_.tail);
            return;
        }
        tail_.append(data, n);
        if (tail_.size() >= 2 * bound_.tail) tail_.erase(0, tail_.size() - bound_.tail);
    }

    std::string finish() && {
        if (tail_.size() > bound_.tail) tail_.erase(0, tail_.size() - bound_.tail);
        // With nothing left out the two parts are contiguous, so a sequence split between them is
        // whole again once joined and must not be trimmed.
        if (bound_.tail == 0 || total_ == head_.size() + tail_.size()) return std::move(head_) + tail_;
        head_.resize(whole_sequences(head_));
        std::size_t skip = 0;
        while (skip < tail_.size() && skip < 3 && is_continuation(tail_[skip])) ++skip;
        tail_.erase(0, skip);
        // Counted after both cuts, so the bytes dropped to keep UTF-8 sequences whole are
        // included.
        const std::uint64_t left_out = total_ - head_.size() - tail_.size();
        return std::move(head_) + "\n[... " + std::to_string(left_out) + " bytes left out ...]\n" + tail_;
    }

private:
    ChildProcess::OutputBound bound_;
    std::string head_, tail_;
    std::uint64_t total_ = 0;
};

// Owns its pipe, so a cancelled reader never outlives what it reads.
rt::Task<std::string> read_bounded(std::unique_ptr<ChildProcess::Pipe> pipe, ChildProcess::OutputBound bound) {
    HeadAndTail kept(bound);
    std::array<char, 8192> buf;
    for (;;) {
        auto [ec, n] = co_await pipe->async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
        if (n > 0) kept.add(buf.data(), n);
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        // Any other error, end of file included, ends the stream with what was read so far.
        if (ec) co_return std::move(kept).finish();
    }
}

}  // namespace

rt::Task<Result<ChildProcess::Captured>> ChildProcess::capture(OutputBound bound) {
    auto out = take_stdout();
    auto err = take_stderr();
    if (!out || !err) co_return Error::msg("the output of the process was already taken");
    auto ex = co_await asio::this_coro::executor;
    // Both readers start before the wait, because a child blocked on a full pipe would never exit.
    rt::JoinHandle<std::string> out_reader(ex, read_bounded(std::move(out), bound), "child stdout");
    rt::JoinHandle<std::string> err_reader(ex, read_bounded(std::move(err), bound), "child stderr");
    Captured done;
    CO_TRY(done.status, co_await wait());
    done.out = co_await out_reader.join();
    done.err = co_await err_reader.join();
    co_return done;
}

}  // namespace tarnel::platform
