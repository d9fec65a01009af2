#pragma once
// A task started now and awaited later, beside the caller's own work: `join`
// yields its value (or rethrows its exception), so no result slot is shared by
// hand. Destroying a handle that was not joined cancels the task; a failure it
// ends with, other than that cancellation, is reported like a detached task's.
// The task runs on a strand of its own.
//
//   auto index = rt::JoinHandle(write_index(...), "asset index");
//   ... other work ...
//   CO_TRY_VOID(co_await index.join());

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt {

namespace detail {
class JoinCore;
// Starts `task`; the core tracks its end.
std::shared_ptr<JoinCore> start_joinable(Executor ex, Task<void> task, std::string name);
// Completes once the task has finished; rethrows its exception.
Task<void> join_core(std::shared_ptr<JoinCore> core);
// The handle is gone: cancels the task if it still runs.
void abandon_core(const std::shared_ptr<JoinCore>& core);
// Cancels the task if it still runs; the handle may still join it.
void abort_core(const std::shared_ptr<JoinCore>& core);
}  // namespace detail

// Stops a task started by a JoinHandle at its next suspension point, from any
// thread, without owning or joining it. No effect once the task has ended.
class AbortHandle {
public:
    AbortHandle() = default;
    void abort() const {
        if (auto core = core_.lock()) detail::abort_core(core);
    }

private:
    template <class T>
    friend class JoinHandle;
    explicit AbortHandle(std::weak_ptr<detail::JoinCore> core) : core_(std::move(core)) {}
    std::weak_ptr<detail::JoinCore> core_;
};

template <class T>
class JoinHandle {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

public:
    // On the current runtime's executor.
    explicit JoinHandle(Task<T> task, std::string name = "task") : JoinHandle(executor(), std::move(task), std::move(name)) {}
    JoinHandle(Executor ex, Task<T> task, std::string name = "task") : slot_(std::make_shared<std::optional<Stored>>()) {
        core_ = detail::start_joinable(std::move(ex), fill(std::move(task), slot_), std::move(name));
    }
    ~JoinHandle() {
        if (core_) detail::abandon_core(core_);
    }
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&&) = delete;
    JoinHandle(const JoinHandle&) = delete;

    AbortHandle abort_handle() const { return AbortHandle(core_); }

    // Awaits the task's end (at most once). Cancelling the caller ends only this
    // wait; the task goes on until the handle is destroyed (or aborted).
    Task<T> join() {
        co_await detail::join_core(core_);
        if constexpr (!std::is_void_v<T>) co_return std::move(**slot_);
    }

private:
    static Task<void> fill(Task<T> task, std::shared_ptr<std::optional<Stored>> slot) {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            slot->emplace(true);
        } else {
            slot->emplace(co_await std::move(task));
        }
    }

    std::shared_ptr<std::optional<Stored>> slot_;
    std::shared_ptr<detail::JoinCore> core_;
};

}  // namespace tarnel::rt
