#include "tarnel_core/log/LogWriter.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "LogTempDir.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::log {
namespace {

using namespace std::chrono_literals;

// True once a thread of this process waits inside write() on `fd`.
bool a_thread_writes_to(int fd) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream in(task.path() / "syscall");  // "running", or the number and arguments in hex
        long number = -1;
        std::string first;
        if (in >> number >> first && number == SYS_write && std::stol(first, nullptr, 16) == fd) return true;
    }
    return false;
}

TEST(LogWriter, WritesLinesInOrder) {
    testing::TempDir tmp;
    const auto file = tmp.path() / "out.log";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    std::string expected;
    {
        LogWriter w(fd, 16);
        for (int i = 0; i < 10; ++i) {
            std::string line = "line " + std::to_string(i) + "\n";
            expected += line;
            EXPECT_TRUE(w.push(line));
        }
        EXPECT_TRUE(w.flush(5s));
        EXPECT_EQ(testing::read_file(file), expected);
        EXPECT_TRUE(w.push("last\n"));
    }  // destruction writes out the queue
    EXPECT_EQ(testing::read_file(file), expected + "last\n");
}

// The writer thread is stuck on a full pipe: the queue fills, further lines
// are dropped at once, and the guard's wait stays bounded.
TEST(LogWriter, FullQueueDropsWithoutBlocking) {
    io::ignore_sigpipe();
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::fcntl(p[1], F_SETFL, O_NONBLOCK);
    const std::string chunk(4096, 'x');
    while (::write(p[1], chunk.data(), chunk.size()) > 0) {
    }
    ::fcntl(p[1], F_SETFL, 0);  // the writer's next write blocks

    auto w = std::make_unique<LogWriter>(p[1], 4);
    ASSERT_TRUE(w->push("first\n"));  // taken by the thread, which then blocks
    ASSERT_TRUE(testkit::eventually([&] { return a_thread_writes_to(p[1]); }, 10s, 5ms))
        << "the writer thread never took the first line";
    int accepted = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) accepted += w->push("more\n") ? 1 : 0;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(accepted, 4);
    EXPECT_EQ(w->dropped(), 96u);
    EXPECT_FALSE(w->flush(50ms));

    EXPECT_FALSE(w->shutdown(100ms));  // bounded: the thread is still stuck
    EXPECT_FALSE(w->push("after\n"));
    // Closing the reader makes the stuck write fail (EPIPE); the thread skips
    // the failed lines and ends on its own.
    ::close(p[0]);
    w.reset();
}

}  // namespace
}  // namespace tarnel::log
