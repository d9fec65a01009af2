#include "tarnel_scheduler/TaskGroup.hpp"

#include <map>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "tarnel_scheduler/Branch.hpp"
#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt {

struct TaskGroup::State : detail::SyncState {
    explicit State(Executor e) : ex(std::move(e)) {}

    Executor ex;
    bool cancelled = false;
    std::uint64_t next_id = 0;
    std::map<std::uint64_t, std::shared_ptr<detail::Branch>> tasks;  // null until started
    detail::WaitList idle;
    CancellationToken token;

    void finished(std::uint64_t id, const std::string& name, std::exception_ptr e) {
        // The failure is reported before waiters wake, so a finished wait() sees it.
        bool expected;
        {
            std::lock_guard lock(mutex);
            expected = cancelled;
        }
        if (e && !(expected && detail::is_operation_aborted(e))) report_task_failure(name, e);
        std::lock_guard lock(mutex);
        tasks.erase(id);
        if (tasks.empty()) idle.wake_all();
    }
};

TaskGroup::TaskGroup() : TaskGroup(executor()) {}

TaskGroup::TaskGroup(Executor ex) : state_(std::make_shared<State>(std::move(ex))) {}

TaskGroup::~TaskGroup() {
    cancel();
    std::lock_guard lock(state_->mutex);
    state_->idle.wake_all(asio::error::operation_aborted);
}

void TaskGroup::spawn(Task<void> task, std::string name) {
    auto state = state_;
    std::uint64_t id;
    {
        std::lock_guard lock(state->mutex);
        if (state->cancelled) return;
        id = state->next_id++;
        state->tasks.emplace(id, nullptr);
    }
    // Never under the lock: the task may run, and finish, inline.
    auto branch = detail::Branch::start(state->ex, std::move(task),
                                        [state, id, name = std::move(name)](std::exception_ptr e) {
                                            state->finished(id, name, e);
                                        });
    bool cancel_now = false;
    {
        std::lock_guard lock(state->mutex);
        if (auto it = state->tasks.find(id); it != state->tasks.end()) {
            it->second = branch;
            cancel_now = state->cancelled;
        }
    }
    if (cancel_now) branch->cancel();
}

Task<void> TaskGroup::wait() {
    auto state = state_;
    if (running() == 0) co_return;
    auto enqueue = [&](const detail::WaiterPtr& w) {
        if (state->tasks.empty()) return false;
        state->idle.push(w);
        return true;
    };
    co_await detail::suspend(state, std::move(enqueue));
}

void TaskGroup::cancel() {
    std::vector<std::shared_ptr<detail::Branch>> running;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        for (auto& [id, branch] : state_->tasks)
            if (branch) running.push_back(branch);
    }
    state_->token.cancel();
    for (auto& b : running) b->cancel();
}

bool TaskGroup::is_cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

std::size_t TaskGroup::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->tasks.size();
}

CancellationToken TaskGroup::token() const { return state_->token; }

}  // namespace tarnel::rt
