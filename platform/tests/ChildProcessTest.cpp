/*
 * Runs short shell scripts as real children and checks how they are spawned, killed, waited for,
 * fed and captured. The fixture's sh() spawns on its runtime's executor and run() blocks the test
 * thread on a coroutine of that same runtime, so the cases read as straight code. Where a kill or
 * a destruction is tested, the child's first line is read beforehand, which proves that the script
 * has got that far. The pipe is then read to its end: the end comes only when no process holds the
 * write side, so it shows that no descendant survived.
 */
#include "platform/ChildProcess.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <map>
#include <thread>
#include <cerrno>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/tests/FdListing.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "tarnel_scheduler/Timeout.hpp"
#include "testkit/BlockOn.hpp"

namespace tarnel::platform {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testkit::block_on;

// Reads until the pipe reports an error. Cancellation is thrown and not returned, since a read cut
// off by a timeout must not pass for a complete text.
rt::Task<Result<std::string>> read_all(ChildProcess::Pipe& pipe) {
    std::string text;
    std::array<char, 4096> buf;
    for (;;) {
        auto [ec, n] = co_await pipe.async_read_some(asio::buffer(buf), asio::as_tuple(asio::use_awaitable));
        // Appended before the error is looked at: the count is valid beside an error too, and is 0
        // at the plain end of the pipe.
        text.append(buf.data(), n);
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        // Every error but cancellation counts as the end, so the result is a text, never an Error.
        if (ec) co_return text;
    }
}

// Up to and with the first newline: the child's sign that it is ready.
rt::Task<Result<std::string>> read_line(ChildProcess::Pipe& pipe) {
    // Reads one byte at a time, so that nothing after the newline is taken from the pipe and a
    // later read_to_end() still finds it.
    auto one_line = [](ChildProcess::Pipe& p) -> rt::Task<Result<std::string>> {
        std::string text;
        char c = 0;
        while (c != '\n') {
            auto [ec, n] = co_await p.async_read_some(asio::buffer(&c, 1), asio::as_tuple(asio::use_awaitable));
            if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
            // A child that ends before its newline gives an error at once instead of using up the
            // time limit.
            if (ec) co_return Error::msg("no line");
            text.push_back(c);
        }
        co_return text;
    };
    co_return co_await rt::with_timeout(one_line(pipe), 5s);
}

// The pipe's contents up to its end; a TimeoutError when something still holds it open.
rt::Task<Result<std::string>> read_to_end(ChildProcess::Pipe& pipe) {
    co_return co_await rt::with_timeout(read_all(pipe), 5s);
}

// Not (or no longer) a child of this process: reaped. Looking reaps nothing.
bool reaped(pid_t pid) {
    // A running child gives 0 because of WNOHANG, and one that has exited but is not yet collected
    // gives 0 and stays collectable because of WNOWAIT. Only ECHILD means that the process is no
    // child of ours any more.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

class ChildProcessTest : public ::testing::Test {
protected:
    // A failed spawn is recorded as a test failure and gives null, so a caller has to assert the
    // pointer before using it.
    std::unique_ptr<ChildProcess> sh(const std::string& script, ChildProcess::Options options = {}) {
        auto spawned = ChildProcess::spawn(runtime.executor(), "/bin/sh", {"-c", script}, options);
        EXPECT_TRUE(spawned.ok()) << spawned.error().display();
        return spawned.ok() ? std::move(spawned).value() : nullptr;
    }
    template <class T>
    T run(rt::Task<T> task) {
        return block_on(runtime, std::move(task));
    }

    // The children are locals of the test bodies and so are destroyed before this runtime, on
    // whose executor they were spawned.
    rt::Runtime runtime{2};
};

// In the second case the shell is gone before the kill while its sleep lives on in the group. The
// kill must still reach the sleep, and the status must stay the shell's own 3 and not turn into a
// signal.
TEST_F(ChildProcessTest, KillReachesEverythingInItsOwnGroup) {
    struct Case {
        const char* name;
        const char* script;
        bool exits_first;
        const char* final_status;
    };
    // The background sleep holds standard output: its end comes only when the sleep is killed too.
    const Case cases[] = {
        {"running leader", "sleep 30 & echo started; wait", false, "signal: 9 (SIGKILL)"},
        {"exited leader", "sleep 30 & echo started; exit 3", true, "exit status: 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The options by position: working directory (empty, so none is asked for), standard
        // input, process group.
        auto child = sh(c.script, {{}, ChildProcess::Stdin::Null, ChildProcess::Group::Own});
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->id());
        auto out = child->take_stdout();
        ASSERT_TRUE(out);
        // The pipe is handed over once; a second take gives null.
        EXPECT_FALSE(child->take_stdout());
        auto started = run(read_line(*out));
        ASSERT_TRUE(started.ok()) << started.error().display();
        if (c.exits_first) {
            auto status = run(child->wait());
            ASSERT_TRUE(status.ok());
            EXPECT_EQ(status->code(), 3);
            EXPECT_TRUE(child->exited());
            // The id is withheld once the exit is known, yet kill() below still has to find the
            // group.
            EXPECT_FALSE(child->id());
        }
        ASSERT_TRUE(child->kill().ok());
        // For the exited leader this is the second wait: it must give the same status again.
        auto status = run(child->wait());
        ASSERT_TRUE(status.ok()) << status.error().display();
        EXPECT_EQ(status->display(), c.final_status);
        // An end within the limit proves that the background sleep died as well, since it
        // inherited the write side of this pipe.
        auto text = run(read_to_end(*out));
        EXPECT_TRUE(text.ok()) << text.error().display();
    }
}

// The destructor alone has to end the child and collect it, whether it runs, leads a group or has
// exited already.
TEST_F(ChildProcessTest, DestructionKillsAndReaps) {
    struct Case {
        const char* name;
        const char* script;
        ChildProcess::Group group;
        bool exits_first;
    };
    const Case cases[] = {
        {"running child", "echo started; exec sleep 30", ChildProcess::Group::Inherit, false},
        {"running group", "sleep 30 & echo started; wait", ChildProcess::Group::Own, false},
        {"exited child", "echo started", ChildProcess::Group::Inherit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = sh(c.script, {{}, ChildProcess::Stdin::Null, c.group});
        ASSERT_TRUE(child);
        // Copied now, because id() is empty after an exit and the object itself is gone after the
        // reset.
        const auto pid = static_cast<pid_t>(*child->id());
        auto out = child->take_stdout();
        auto started = run(read_line(*out));
        ASSERT_TRUE(started.ok()) << started.error().display();
        if (c.exits_first) {
            ASSERT_TRUE(run(child->wait()).ok());
        }
        // Holds for the exited child too: wait() learns the status but leaves the process
        // uncollected. Its number therefore cannot go to a stranger while the object could still
        // signal it or its group.
        EXPECT_FALSE(reaped(pid));
        child.reset();
        EXPECT_TRUE(reaped(pid));
        // Signal 0 delivers nothing and only asks whether the process exists.
        EXPECT_NE(::kill(pid, 0), 0);
        auto text = run(read_to_end(*out));
        EXPECT_TRUE(text.ok()) << text.error().display();
    }
}

// A timeout gives up the waiting, not the child: it still runs afterwards, and a second wait()
// gets its real status.
TEST_F(ChildProcessTest, WaitIsCancellable) {
    // With exec the sleep replaces the shell, so the signal seen below is that of the process
    // spawned.
    auto child = sh("exec sleep 30");
    ASSERT_TRUE(child);
    auto waited = run(rt::with_timeout(child->wait(), 50ms));
    ASSERT_FALSE(waited.ok());
    EXPECT_TRUE(waited.error().is<rt::TimeoutError>());
    EXPECT_FALSE(child->exited());
    ASSERT_TRUE(child->kill().ok());
    auto status = run(child->wait());
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->signal(), SIGKILL);
    EXPECT_FALSE(status->success());
}

TEST_F(ChildProcessTest, ChildStartsWithEmptyStdinAndDefaultSignals) {
    // As the service does; the child must not inherit it (`yes` would
    // complain about a broken pipe instead of ending quietly).
    io::ignore_sigpipe();
    // `cat` returns only because its input is empty. `head` leaves after four bytes, and `yes`,
    // still writing, should then die of SIGPIPE.
    auto child = sh("cat; yes | head -c 4", {{}, ChildProcess::Stdin::Null, ChildProcess::Group::Inherit});
    ASSERT_TRUE(child);
    auto captured = run(child->capture());
    ASSERT_TRUE(captured.ok()) << captured.error().display();
    EXPECT_TRUE(captured->status.success());
    EXPECT_EQ(captured->out, "y\ny\n");
    // A shell pipeline reports the status of its last command, here `head`, so the success above
    // says nothing about `yes`. This empty stream is what shows that it ended quietly.
    EXPECT_EQ(captured->err, "");
}

TEST_F(ChildProcessTest, PipedStdinReachesTheChildAndClosingItEndsItsInput) {
    // `read` takes just the first line, leaving "two" to `cat`; "end" is printed only after `cat`
    // has seen the end of its input.
    auto child = sh("read a; echo \"got $a\"; cat; echo end", {{}, ChildProcess::Stdin::Pipe, ChildProcess::Group::Inherit});
    ASSERT_TRUE(child);
    auto in = child->take_stdin();
    ASSERT_TRUE(in);
    EXPECT_FALSE(child->take_stdin());
    runtime.block_on([](ChildProcess::InputPipe& pipe) -> rt::Task<void> {
        const std::string text = "one\ntwo\n";
        auto [ec, n] = co_await asio::async_write(pipe, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
        EXPECT_FALSE(ec);
        EXPECT_EQ(n, text.size());
    }(*in));
    in.reset();  // end of input: `cat` returns
    auto captured = run(child->capture());
    ASSERT_TRUE(captured.ok()) << captured.error().display();
    EXPECT_EQ(captured->out, "got one\ntwo\nend\n");
    EXPECT_TRUE(captured->status.success());
}

TEST_F(ChildProcessTest, CaptureKeepsAtMostTheCapOfEachStreamAndReadsOn) {
    // More than a pipe holds: the child finishes only when the rest is read.
    auto child = sh("head -c 200000 /dev/zero; printf abc >&2; exit 4");
    ASSERT_TRUE(child);
    // With a cap of 1000, the other 199,000 bytes must be read and dropped. If reading stopped at
    // the cap, `head` would block on a full pipe and the script would never reach its exit 4.
    auto captured = run(child->capture(1000));
    ASSERT_TRUE(captured.ok()) << captured.error().display();
    EXPECT_EQ(captured->out, std::string(1000, '\0'));
    EXPECT_EQ(captured->err, "abc");
    EXPECT_EQ(captured->status.code(), 4);
    // A child can be captured once; a second call is an error, not an empty result.
    EXPECT_FALSE(run(child->capture()).ok());
}

// The head and the tail of a long stream, with the count of what fell
// between; the cuts fall between UTF-8 sequences. A short stream is whole.
TEST_F(ChildProcessTest, CaptureKeepsTheHeadAndTailOfALongStream) {
    // 100,000 times a two-byte "\xc3\xa9", then "END": 200,003 bytes.
    auto child = sh("yes '\xc3\xa9' | head -n 100000 | tr -d '\\n'; printf END; printf err >&2");
    ASSERT_TRUE(child);
    auto captured = run(child->capture(ChildProcess::OutputBound{1001, 10}));
    ASSERT_TRUE(captured.ok()) << captured.error().display();
    // The last 10 bytes are "END" and 7 bytes of three and a half sequences; without the half, 9
    // remain. The count includes what the cuts dropped: 200,003 - 1000 - 9 = 198,994. The expected
    // literal is split before "END" because E is a hex digit and would be read as part of the
    // escape \xa9.
    std::string e_acute;
    for (int i = 0; i < 500; ++i) e_acute += "\xc3\xa9";
    // 1001 bytes end inside a sequence and 10 begin inside one: 1000 and 9 are kept.
    EXPECT_EQ(captured->out, e_acute + "\n[... 198994 bytes left out ...]\n\xc3\xa9\xc3\xa9\xc3\xa9" "END");
    EXPECT_EQ(captured->err, "err");
    EXPECT_TRUE(captured->status.success());
}

// Nothing the service holds reaches a child, close-on-exec or not: not a
// listening socket, not an open file, not its own standard output.
TEST_F(ChildProcessTest, StartsWithOnlyItsThreeStandardStreams) {
    // Opened without close-on-exec, as is the socket, so a plain fork and exec would pass both on.
    const int file = ::open("/dev/null", O_RDONLY);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(file, 0);
    ASSERT_GE(listener, 0);
    // Listening on an unbound TCP socket makes the kernel pick a free port, so none has to be
    // chosen here.
    ASSERT_EQ(::listen(listener, 1), 0);
    struct Case {
        const char* name;
        ChildProcess::Output out;
        const char* target;  // of standard output and error
    };
    const Case cases[] = {{"piped", ChildProcess::Output::Pipe, "pipe:"},
                          {"to /dev/null", ChildProcess::Output::Null, "/dev/null"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess::Options options;
        options.out = c.out;
        auto child = sh("exec sleep 30", options);
        ASSERT_TRUE(child);
        EXPECT_EQ(child->take_stdout() != nullptr, c.out == ChildProcess::Output::Pipe);
        const auto fds = test::settled_fds(static_cast<pid_t>(*child->id()));
        std::vector<int> numbers;
        for (const auto& [fd, target] : fds) numbers.push_back(fd);
        // Numbers are compared before targets, as a pipe's target carries an inode number that
        // differs from run to run; hence also the prefix match below.
        EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2}));
        // at() throws for a missing number; a short list has already been reported by the line
        // above.
        if (numbers.size() >= 3) {
            EXPECT_EQ(fds.at(0), "/dev/null");
            EXPECT_TRUE(fds.at(1).starts_with(c.target)) << fds.at(1);
            EXPECT_TRUE(fds.at(2).starts_with(c.target)) << fds.at(2);
        }
        ASSERT_TRUE(child->kill().ok());
        ASSERT_TRUE(run(child->wait()).ok());
    }
    ::close(file);
    ::close(listener);
}

// A program that cannot be started is an error of spawn() itself, not a child with an odd exit
// status.
TEST_F(ChildProcessTest, SpawnFailuresCarryTheSystemError) {
    struct Case {
        const char* name;
        std::filesystem::path program, cwd;
        const char* display;
    };
    // In the second case the program exists, so the error can only come from changing the
    // directory. In the third, "/" exists but is a directory, which exec refuses with EACCES.
    const Case cases[] = {
        {"missing program", "/nonexistent/program", {}, "No such file or directory (os error 2)"},
        {"missing directory", "/bin/sh", "/nonexistent/dir", "No such file or directory (os error 2)"},
        {"not a program", "/", {}, "Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spawned = ChildProcess::spawn(runtime.executor(), c.program, {}, {c.cwd});
        ASSERT_FALSE(spawned.ok());
        EXPECT_TRUE(spawned.error().is<rt_path::IoError>());
        EXPECT_EQ(spawned.error().display(), c.display);
    }
}

}  // namespace
}  // namespace tarnel::platform
