#pragma once
// The end of the process that started this one, so that the service ends with
// the program that started it even when that program is killed outright.
// (Linux: a process descriptor of the parent, opened at start and readable
// once the parent has ended; PR_SET_PDEATHSIG would fire when the starting
// thread ends, which is too early for a program that starts the service from
// a worker thread. macOS would watch the parent with a kqueue EVFILT_PROC
// NOTE_EXIT filter.)

#include <memory>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::platform {

class ParentWatch {
public:
    // Watches the parent from now on, waits on `ex`. Watches nothing when the
    // parent is init (process id 1, or 0 for a parent outside this process's
    // namespace), which never ends; a parent that ended before the watch was
    // made counts as ended.
    static ParentWatch open(rt::Executor ex);
    ~ParentWatch();
    ParentWatch(ParentWatch&&) noexcept;
    ParentWatch& operator=(ParentWatch&&) noexcept;

    bool watching() const;
    // Returns once the parent has ended; never when nothing is watched. Cancellable.
    rt::Task<void> ended();

private:
    struct State;
    explicit ParentWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tarnel::platform
