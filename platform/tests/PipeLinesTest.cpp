#include "platform/PipeLines.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>

#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

enum class Kind { Line, Full, End };

struct Piece {
    std::string text;
    Kind kind;
    bool operator==(const Piece&) const = default;
};

void PrintTo(const Piece& p, std::ostream* os) {
    *os << (p.kind == Kind::Line ? "line" : p.kind == Kind::Full ? "full" : "end") << " \"" << p.text << "\"("
        << p.text.size() << ")";
}

// Every piece up to and with the last one; the code of the last one in `ended`,
// which a further call gives again.
rt::Task<std::vector<Piece>> all_pieces(PipeLines& lines, boost::system::error_code& ended) {
    std::vector<Piece> pieces;
    for (;;) {
        auto reading = lines.next();
        const auto piece = co_await std::move(reading);
        pieces.push_back({std::string(piece.text), !piece.ended ? Kind::Line : piece.full() ? Kind::Full : Kind::End});
        if (piece.last()) {
            ended = piece.ended;
            auto again = lines.next();
            const auto after = co_await std::move(again);
            if (after.ended != ended || !after.text.empty()) ended = asio::error::fault;
            co_return pieces;
        }
    }
}

// What the pipe gives, written in `chunks`: each one only once the reader has
// taken everything before it, so that each read ends where a chunk does.
std::vector<Piece> read_written(rt::Runtime& runtime, const std::vector<std::string>& chunks, std::size_t capacity,
                                boost::system::error_code& ended) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ChildProcess::Pipe pipe(runtime.executor(), fds[0]);
    std::thread writer([&chunks, in = fds[0], out = fds[1]] {
        for (const auto& chunk : chunks) {
            for (std::size_t at = 0; at < chunk.size();) {
                const ssize_t n = ::write(out, chunk.data() + at, chunk.size() - at);
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            testkit::eventually([&] {
                int unread = 0;
                return ::ioctl(in, FIONREAD, &unread) == 0 && unread == 0;
            }, 10s, 1ms);
        }
        ::close(out);
    });
    PipeLines lines(pipe, capacity);
    auto pieces = testkit::block_on(runtime, all_pieces(lines, ended));
    writer.join();
    return pieces;
}

// The pieces of each stream, whatever the reads it comes in: the stream
// written whole, split in two at every byte, and a byte at a time.
TEST(PipeLines, PiecesDoNotDependOnHowTheStreamArrives) {
    struct Case {
        const char* name;
        std::string stream;
        std::vector<Piece> pieces;
    };
    const std::size_t capacity = 8;
    const Case cases[] = {
        {"nothing", "", {{"", Kind::End}}},
        {"lines", "a\nbc\n", {{"a", Kind::Line}, {"bc", Kind::Line}, {"", Kind::End}}},
        {"empty lines", "\n\n", {{"", Kind::Line}, {"", Kind::Line}, {"", Kind::End}}},
        {"a last line without a line feed", "a\nlast", {{"a", Kind::Line}, {"last", Kind::End}}},
        {"carriage returns are the caller's", "a\r\nb\r", {{"a\r", Kind::Line}, {"b\r", Kind::End}}},
        {"any byte but a line feed is text", std::string("a\0\xFF\r b\n", 7), {{std::string("a\0\xFF\r b", 6), Kind::Line},
                                                                          {"", Kind::End}}},
        {"a line of the capacity", "01234567\nx",
         {{"01234567", Kind::Full}, {"", Kind::Line}, {"x", Kind::End}}},
        {"a line one byte short of it", "0123456\n", {{"0123456", Kind::Line}, {"", Kind::End}}},
        {"a long line in full pieces", "0123456789abcdefXY\nz\n",
         {{"01234567", Kind::Full}, {"89abcdef", Kind::Full}, {"XY", Kind::Line}, {"z", Kind::Line}, {"", Kind::End}}},
        {"a long last line", "0123456789abcdef", {{"01234567", Kind::Full}, {"89abcdef", Kind::Full}, {"", Kind::End}}},
        {"lines after a long one", "ab\n0123456789\ncd",
         {{"ab", Kind::Line}, {"01234567", Kind::Full}, {"89", Kind::Line}, {"cd", Kind::End}}},
    };
    rt::Runtime runtime{1};
    for (const auto& c : cases) {
        std::vector<std::vector<std::string>> arrivals = {{c.stream}};
        for (std::size_t at = 1; at < c.stream.size(); ++at)
            arrivals.push_back({c.stream.substr(0, at), c.stream.substr(at)});
        std::vector<std::string> bytes;
        for (const char b : c.stream) bytes.emplace_back(1, b);
        arrivals.push_back(bytes);
        for (const auto& chunks : arrivals) {
            SCOPED_TRACE(std::string(c.name) + ", in " + std::to_string(chunks.size()) + " reads, the first of " +
                         std::to_string(chunks.empty() ? 0 : chunks[0].size()) + " bytes");
            boost::system::error_code ended;
            EXPECT_EQ(read_written(runtime, chunks, capacity, ended), c.pieces);
            EXPECT_EQ(ended, asio::error::eof);
        }
    }
}

// The buffer grows to its capacity over several reads and moves what it keeps
// to its front: a line far longer than one read comes whole, one longer than
// the capacity in pieces of it.
TEST(PipeLines, LinesLongerThanOneReadComeWholeUpToTheCapacity) {
    const std::size_t capacity = 1 << 20;
    const std::string whole = std::string(300 << 10, 'a');
    const std::string over(2 * capacity + 5, 'b');
    rt::Runtime runtime{1};
    boost::system::error_code ended;
    const auto pieces = read_written(runtime, {"x\n" + whole + "\n" + over + "\n" + whole}, capacity, ended);
    const std::vector<Piece> expected = {{"x", Kind::Line},
                                         {whole, Kind::Line},
                                         {std::string(capacity, 'b'), Kind::Full},
                                         {std::string(capacity, 'b'), Kind::Full},
                                         {"bbbbb", Kind::Line},
                                         {whole, Kind::End}};
    ASSERT_EQ(pieces.size(), expected.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_EQ(pieces[i].kind, expected[i].kind) << i;
        EXPECT_TRUE(pieces[i].text == expected[i].text) << i << ": " << pieces[i].text.size() << " bytes";
    }
    EXPECT_EQ(ended, asio::error::eof);
}

// A read that fails ends the stream with its error, after the lines read before it.
TEST(PipeLines, AFailedReadEndsTheStreamWithItsError) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    rt::Runtime runtime{1};
    // The write end cannot be read: its read fails at once.
    ChildProcess::Pipe pipe(runtime.executor(), fds[1]);
    PipeLines lines(pipe, 8);
    boost::system::error_code ended;
    const auto pieces = testkit::block_on(runtime, all_pieces(lines, ended));
    EXPECT_EQ(pieces, (std::vector<Piece>{{"", Kind::End}}));
    EXPECT_EQ(ended, boost::system::error_code(EBADF, boost::system::system_category()));
    ::close(fds[0]);
}

}  // namespace
}  // namespace tarnel::platform
