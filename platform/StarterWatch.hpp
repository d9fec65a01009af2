#pragma once
// The end of the program that started this process, so that the service ends
// with it even when that program is killed outright, dies before the service
// has run a line of its own, or started it through a wrapper that stays (a
// `sh -c` that does not exec, a pipeline `| cat` or `| tee`). Any sign is
// enough:
// - its parent ends. The parent is read as the first statement of main()
//   (`starter_now`), before any thread; a parent that has ended since counts
//   as ended. A parent that had already ended then cannot be told from the
//   process that adopted the orphan (init, or a subreaper such as a desktop
//   session's service manager) and is not watched.
// - the leader of its process group ends, or has ended already by the first
//   statement of main() while the parent does not run in the group (a UI
//   whose launcher script has ended still starts the service): a GUI
//   launched from a desktop or a shell leads its group, and whatever it
//   starts, wrappers included, stays in it. A process that leads its own
//   group does not watch it.
// - the leader of its session ends (a session whose leader had already ended
//   is not watched: such sessions outlive their leaders by design).
// - the reader of its standard output goes away. By the start protocol the
//   starter reads the readiness line there; once standard output is a pipe or
//   a socket whose far end has closed, nobody is left to read it, whoever the
//   parent is. While the watch waits, a bare line feed goes out there every
//   few seconds, so that a wrapper between the two (`cat`, `tee`) fails at its
//   next write once the starter's end is gone, and closes this end in turn. A
//   terminal, a file or /dev/null is not watched.
// Another start that finds this process holding its folder asks it to look at
// once (SIGWINCH, see FolderLock.hpp): every sign is read then, the output's
// after a line feed and the moment a wrapper needs to take it and fail, and
// the wait either tells the starter's end or answers that it saw none.
// (Linux: process descriptors of the parent and the leaders, readable once
// the process has ended (PR_SET_PDEATHSIG would fire when the starting thread
// ends, too early for a program that starts the service from a worker
// thread); a group's or session's id names no other process while the group
// lives; the write end of a pipe polls as an error once its last reader has
// closed (a socket polls as hung up). macOS would watch the processes with a
// kqueue EVFILT_PROC NOTE_EXIT filter and standard output with EVFILT_WRITE,
// whose EV_EOF flag is set once the reader has gone.)

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::platform {

class StarterWatch {
public:
    // What started this process, as it stood at the first statement of main();
    // 0 for what could not be read.
    struct Starter {
        int parent = 0;
        int group_leader = 0;
        int session_leader = 0;
    };
    // Reads them: the first statement of main().
    static Starter starter_now();

    // Watches `starter` and standard output from now on, waits on `ex`. A
    // process is not watched when it is init (process id 1, or 0 for one
    // outside this process's namespace), which never ends, or this process.
    static StarterWatch open(rt::Executor ex, Starter starter);
    ~StarterWatch();
    StarterWatch(StarterWatch&&) noexcept;
    StarterWatch& operator=(StarterWatch&&) noexcept;

    // Whether any sign can be seen at all.
    bool watching() const;
    // Whether a sign of the starter's own end can be seen: its parent, its
    // group's leader or its output (a session's leader is no starter).
    bool watches_starter() const;
    // Whether the starter is known to have gone, now.
    bool gone() const;
    enum class Sign { ParentEnded, LeaderEnded, OutputClosed };
    // Told, after a look another start asked for found no sign, when that
    // look began (the boot's clock, FolderLock.hpp's BootTime).
    using CheckAnswer = std::function<rt::Task<void>(std::chrono::nanoseconds looked)>;
    // Returns once the starter has gone, with the sign that told; never when
    // nothing is watched. Answers each look asked for meanwhile. Cancellable;
    // one wait at a time.
    rt::Task<Sign> ended(CheckAnswer answer = {});

private:
    struct State;
    std::optional<Sign> sign_now() const;
    explicit StarterWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tarnel::platform
