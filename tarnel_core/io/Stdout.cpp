#include "tarnel_core/io/Stdout.hpp"

#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

#include <unistd.h>

#include "tarnel_core/io/WriteAll.hpp"

namespace tarnel::io {

namespace {
std::mutex g_write_mutex;
}

bool write_line(int fd, std::string_view line) {
    std::string buf;
    buf.reserve(line.size() + 1);
    buf.append(line);
    buf.push_back('\n');
    std::lock_guard lock(g_write_mutex);
    // Anything left in the C stream buffers goes first, to keep the order.
    if (fd == STDOUT_FILENO) std::fflush(stdout);
    if (fd == STDERR_FILENO) std::fflush(stderr);
    return write_all(fd, buf) == 0;
}

bool print_line(std::string_view line) { return write_line(STDOUT_FILENO, line); }

bool eprint_line(std::string_view line) { return write_line(STDERR_FILENO, line); }

void ignore_sigpipe() {
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace tarnel::io
