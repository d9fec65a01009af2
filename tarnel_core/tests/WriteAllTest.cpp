/*
 * Runs write_all and pwrite_all against real pipes and a temporary file. Both return 0 or an errno
 * value, and drain reads back what arrived.
 */
#include "tarnel_core/io/WriteAll.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace tarnel::io {
namespace {

// Reads a descriptor to its end.
std::string drain(int fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
}

// A pipe takes a few pages per write: the rest arrives through later writes.
TEST(WriteAll, ShortWritesContinueWhereTheyStopped) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::string bytes(1 << 20, '\0');
    // The term i * 7 repeats every 256 bytes; i / 4096 shifts it by one per 4096 bytes, so a block
    // lost or written twice shows up.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
    std::string read;
    // The reader has to run first: the text exceeds what a pipe normally buffers, and the write
    // would block forever.
    std::thread reader([&] { read = drain(p[0]); });
    EXPECT_EQ(write_all(p[1], bytes), 0);
    ::close(p[1]);
    // drain ends only once the write end is closed, so joining before that close would hang.
    reader.join();
    ::close(p[0]);
    EXPECT_EQ(read, bytes);
}

TEST(WriteAll, PositionalWritesLandAtTheirOffsetAndLeaveThePosition) {
    char name[] = "/tmp/tarnel-write-all-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    ASSERT_EQ(write_all(fd, "0123456789"), 0);
    EXPECT_EQ(pwrite_all(fd, "ab", 2), 0);
    EXPECT_EQ(pwrite_all(fd, "XY", 12), 0);  // past the end: a hole before it
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 10);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    // The length is given because the hole reads as two NULs.
    EXPECT_EQ(drain(fd), std::string("01ab456789\0\0XY", 14));
    ::close(fd);
}

// Writing nothing succeeds even on descriptor -1, where a real write would give EBADF.
TEST(WriteAll, FailuresReturnTheErrno) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const struct {
        const char* name;
        int result;
        int expected;
    } cases[] = {
        {"write to the read end", write_all(p[0], "x"), EBADF},
        {"positional write to a pipe", pwrite_all(p[1], "x", 0), ESPIPE},
        {"nothing to write", write_all(-1, ""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
    ::close(p[0]);
    ::close(p[1]);
}

}  // namespace
}  // namespace tarnel::io
