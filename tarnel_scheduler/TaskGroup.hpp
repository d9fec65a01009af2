#pragma once
// Tracks spawned tasks: `wait` awaits all of them, `cancel` (or destroying the
// group) cancels those still running. Each task runs on a strand of its own.
// A task that fails is reported like a detached task, except for the
// cancellation error after `cancel`.
//
// Neither a cancelled `wait` nor the destructor waits for the cancelled tasks
// to end: they must own what they use. Tasks that refer to their caller's
// locals are run by a combinator (Combinators.hpp, Race.hpp) instead, which
// ends only after them. A runtime that shuts down cancels the tasks of every
// group on its context, destroyed groups' included, and gives them a while
// to unwind, as it does for detached tasks.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace boost::asio {
class io_context;
}

namespace tarnel::rt {

class TaskGroup {
public:
    // On the current runtime's executor.
    TaskGroup();
    explicit TaskGroup(Executor ex);
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // After `cancel` the task is dropped without being started.
    void spawn(Task<void> task, std::string name = "task");
    // Completes once no task of the group is running.
    Task<void> wait();
    // Cancels the running tasks (their pending awaits end with operation_aborted)
    // and the group's token; the group accepts no new task afterwards.
    void cancel();
    bool is_cancelled() const;
    std::size_t running() const;
    // Cancelled by `cancel`, for tasks that poll instead of awaiting.
    CancellationToken token() const;

    // Opaque outside TaskGroup.cpp.
    struct State;

private:
    std::shared_ptr<State> state_;
};

namespace detail {
// Cancels the tasks of every group on `io` and waits, until `until` at the
// latest, for them to end (the runtime's shutdown).
void unwind_task_groups(asio::io_context& io, std::chrono::steady_clock::time_point until);
}  // namespace detail

}  // namespace tarnel::rt
