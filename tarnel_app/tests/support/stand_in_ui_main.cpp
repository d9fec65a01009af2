// A stand-in for the launcher's UI, a program of its own: it starts the
// service with its standard output on a pipe that it alone reads, as the UI
// does, passes the service's lines on, and ends when told, as a UI that
// crashes does: without a word to the service.
//
//   tarnel_stand_in_ui LIFETIME HOW SERVICE [ARGS...]
//
// LIFETIME: milliseconds from the start of the service to this program's
// end, or "-" to live until the service's output ends. HOW: "direct" starts
// the service itself; "sh" starts it through `sh -c` that stays its parent.
// The first line out is "_UI_:STARTED|<process id of what it started>".

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s LIFETIME direct|sh SERVICE [ARGS...]\n", argv[0]);
        return 2;
    }
    const bool forever = std::strcmp(argv[1], "-") == 0;
    const long lifetime_ms = forever ? 0 : std::stol(argv[1]);
    const bool through_sh = std::strcmp(argv[2], "sh") == 0;

    std::vector<char*> started;
    char sh[] = "/bin/sh", dash_c[] = "-c", script[] = "\"$@\"; exit $?", name[] = "sh";
    if (through_sh) started = {sh, dash_c, script, name};
    for (int i = 3; i < argc; ++i) started.push_back(argv[i]);
    started.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return 3;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, started.front(), &actions, nullptr, started.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 4;
    const auto spawned = std::chrono::steady_clock::now();
    ::close(out[1]);
    std::printf("_UI_:STARTED|%d\n", static_cast<int>(pid));
    std::fflush(stdout);

    char buf[4096];
    for (;;) {
        int wait_ms = -1;
        if (!forever) {
            const auto left = std::chrono::milliseconds(lifetime_ms) - (std::chrono::steady_clock::now() - spawned);
            if (left <= std::chrono::milliseconds::zero()) _exit(0);
            wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) continue;
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) _exit(0);
        if (::write(STDOUT_FILENO, buf, static_cast<size_t>(n)) != n) _exit(0);
    }
}
