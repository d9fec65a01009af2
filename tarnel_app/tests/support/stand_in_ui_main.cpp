// A stand-in for the launcher's UI, a program of its own: it starts the
// service with its standard output on a pipe that it alone reads, as the UI
// does, passes the service's lines on, and ends when told, as a UI that
// crashes does: without a word to the service.
//
//   tarnel_stand_in_ui LIFETIME HOW[,leader] SERVICE [ARGS...]
//
// LIFETIME: milliseconds from the start of the service to this program's
// end, or "-" to live until the service's output ends. HOW: "direct" starts
// the service itself; "sh" starts it through `sh -c` that stays its parent;
// "cat" and "tee" through `sh -c '... | cat'` and `sh -c '... 2>&1 | tee FILE'`;
// "file" starts it itself with its output to FILE; "detached" starts it with
// its output to FILE in a session of its own, through a `sh -c` that execs it
// only once this program has ended. FILE is the environment's
// STAND_IN_UI_OUTPUT. ",leader" makes this program lead a process group of
// its own first, as a GUI launched from a desktop or a shell does;
// ",launched" also plays a launcher script that leads that group, starts the
// UI in it and ends at once (this process ends; a child of it goes on as the
// UI).
// The first line out is "_UI_:STARTED|<process id of what it started>".

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s LIFETIME HOW[,leader] SERVICE [ARGS...]\n", argv[0]);
        return 2;
    }
    const bool forever = std::strcmp(argv[1], "-") == 0;
    const long lifetime_ms = forever ? 0 : std::stol(argv[1]);
    std::string how = argv[2];
    if (const auto comma = how.find(','); comma != std::string::npos) {
        const std::string flag = how.substr(comma + 1);
        how.resize(comma);
        if (flag == "leader" || flag == "launched") ::setpgid(0, 0);
        if (flag == "launched") {
            const pid_t launcher = ::getpid();
            const pid_t ui = ::fork();
            if (ui < 0) return 6;
            if (ui > 0) _exit(0);
            // The UI, once the launcher has ended and left the group without its leader.
            while (::getppid() == launcher) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const char* file = std::getenv("STAND_IN_UI_OUTPUT");
    const bool to_file = how == "file" || how == "detached";
    if ((to_file || how == "tee") && !file) return 5;

    std::vector<char*> started;
    char sh[] = "/bin/sh", dash_c[] = "-c", name[] = "sh";
    char stays[] = "\"$@\"; exit $?", cat[] = "\"$@\" | cat", tee[] = "\"$@\" 2>&1 | tee \"$STAND_IN_UI_OUTPUT\"",
         late[] = "sleep 0.3; exec \"$@\"";
    if (how == "sh") started = {sh, dash_c, stays, name};
    if (how == "cat") started = {sh, dash_c, cat, name};
    if (how == "tee") started = {sh, dash_c, tee, name};
    if (how == "detached") started = {sh, dash_c, late, name};
    for (int i = 3; i < argc; ++i) started.push_back(argv[i]);
    started.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return 3;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (to_file)
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    if (how == "detached") ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, started.front(), &actions, &attributes, started.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (rc != 0) return 4;
    const auto spawned = std::chrono::steady_clock::now();
    ::close(out[1]);
    std::printf("_UI_:STARTED|%d\n", static_cast<int>(pid));
    std::fflush(stdout);
    if (to_file) {
        std::this_thread::sleep_until(spawned + std::chrono::milliseconds(lifetime_ms));
        _exit(0);
    }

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
