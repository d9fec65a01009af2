/*
 * Checks read_some and pread_some against real pipes and a temporary file. A second thread blocks
 * in a read while the first one waits for that state, interrupts it with a signal and only then
 * supplies a byte. The other tests cover offsets, short reads and the errno left by failures.
 */
#include "tarnel_core/io/ReadSome.hpp"

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "testkit/Eventually.hpp"

namespace tarnel::io {
namespace {

// The handler runs on the reader thread while the test thread polls the counter, hence the atomic.
std::atomic<int> g_signals{0};
void count_signal(int) { g_signals.fetch_add(1); }

// The scheduler state of thread `tid` of this process ('S' while it waits in a read).
char thread_state(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself contain blanks or a closing one, so
    // the last one counts: "7 (a) b) S 1" gives 'S'. An unreadable or short line gives '?'.
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// A handler installed without SA_RESTART makes the kernel end a waiting read
// with EINTR: the read goes on and returns what arrives afterwards.
TEST(ReadSome, AReadInterruptedByASignalIsRetried) {
    struct sigaction action {}, previous{};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::atomic<pid_t> reader_tid{0};
    ssize_t got = 0;
    int error = 0;
    char byte = 0;
    std::thread reader([&] {
        reader_tid = static_cast<pid_t>(::syscall(SYS_gettid));
        got = read_some(p[0], &byte, 1);
        // errno belongs to the thread that made the call, so it is copied here before the join.
        error = got < 0 ? errno : 0;
    });
    // Expectations only until the reader is released, so a failure still joins it.
    EXPECT_TRUE(testkit::eventually([&] { return reader_tid != 0 && thread_state(reader_tid) == 'S'; }));
    const int before = g_signals.load();
    // The signal is aimed at the reader itself; one sent to the process could be handled by
    // another thread and leave the read undisturbed.
    EXPECT_EQ(::pthread_kill(reader.native_handle(), SIGUSR1), 0);
    // The byte may only be written once the handler has run, or the read could finish normally
    // without ever being interrupted.
    EXPECT_TRUE(testkit::eventually([&] { return g_signals.load() > before; }));
    EXPECT_EQ(::write(p[1], "x", 1), 1);
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    ::close(p[0]);
    ::close(p[1]);
    EXPECT_EQ(got, 1) << "errno " << error;
    EXPECT_EQ(byte, 'x');
}

TEST(ReadSome, PositionalReadsTakeTheirOffsetAndLeaveThePosition) {
    char name[] = "/tmp/tarnel-read-some-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::unlink(name);
    // The name is already removed, so the file lives only as long as the descriptor and nothing is
    // left behind when an assertion ends the test.
    ASSERT_EQ(::write(fd, "0123456789", 10), 10);
    ASSERT_EQ(::lseek(fd, 3, SEEK_SET), 3);
    char buffer[8] = {};
    EXPECT_EQ(pread_some(fd, buffer, 4, 6), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(pread_some(fd, buffer, 4, 10), 0);  // at the end
    // The position is still 3 after both positional reads, so the plain read below gets the 7
    // remaining bytes, a short count for a buffer of 8.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 3);
    EXPECT_EQ(read_some(fd, buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer, 7), "3456789");
    ::close(fd);
}

TEST(ReadSome, FailuresReturnMinusOneWithTheErrno) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    char byte = 0;
    // Members in a braced list are initialised from left to right, so each errno is taken right
    // after the call before it. Reordering the members would break that.
    const struct {
        const char* name;
        ssize_t result;
        int error;
        int expected;
    } cases[] = {
        {"read from the write end", read_some(p[1], &byte, 1), errno, EBADF},
        {"positional read from a pipe", pread_some(p[0], &byte, 1, 0), errno, ESPIPE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, -1) << c.name;
        EXPECT_EQ(c.error, c.expected) << c.name;
    }
    ::close(p[0]);
    ::close(p[1]);
}

}  // namespace
}  // namespace tarnel::io
