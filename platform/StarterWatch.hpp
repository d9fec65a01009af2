#pragma once
// The end of the program that started this process, so that the service ends
// with it even when that program is killed outright, dies before the service
// has run a line of its own, or started it through a wrapper that stays (a
// `sh -c` that does not exec). Either sign is enough:
// - its parent ends. The parent is read as the first statement of main()
//   (`parent_now`), before any thread; a parent that has ended since counts
//   as ended. A parent that had already ended then cannot be told from the
//   process that adopted the orphan (init, or a subreaper such as a desktop
//   session's service manager) and is not watched.
// - the reader of its standard output goes away. By the start protocol the
//   starter reads the readiness line there; once standard output is a pipe or
//   a socket whose far end has closed, nobody is left to read it, whoever the
//   parent is. A terminal, a file or /dev/null is not watched.
// (Linux: a process descriptor of the parent, readable once the parent has
// ended (PR_SET_PDEATHSIG would fire when the starting thread ends, too early
// for a program that starts the service from a worker thread), and the write
// end of a pipe, which polls as an error once its last reader has closed (a
// socket polls as hung up). macOS would watch the parent with a kqueue
// EVFILT_PROC NOTE_EXIT filter and standard output with EVFILT_WRITE, whose
// EV_EOF flag is set once the reader has gone.)

#include <memory>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::platform {

class StarterWatch {
public:
    // This process's parent now; 0 for none that could be watched.
    struct Parent {
        int pid = 0;
    };
    // Reads the parent: the first statement of main().
    static Parent parent_now();

    // Watches `parent` and standard output from now on, waits on `ex`. The
    // parent is not watched when it is init (process id 1, or 0 for a parent
    // outside this process's namespace), which never ends.
    static StarterWatch open(rt::Executor ex, Parent parent);
    ~StarterWatch();
    StarterWatch(StarterWatch&&) noexcept;
    StarterWatch& operator=(StarterWatch&&) noexcept;

    // Whether either sign can be seen at all.
    bool watching() const;
    // Whether the starter is known to have gone, now.
    bool gone() const;
    enum class Sign { ParentEnded, OutputClosed };
    // Returns once the starter has gone, with the sign that told; never when
    // nothing is watched. Cancellable; one wait at a time.
    rt::Task<Sign> ended();

private:
    struct State;
    explicit StarterWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tarnel::platform
