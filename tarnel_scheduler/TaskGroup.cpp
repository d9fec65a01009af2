#include "tarnel_scheduler/TaskGroup.hpp"

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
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

namespace {

void cancel_tasks(TaskGroup::State& state) {
    std::vector<std::shared_ptr<detail::Branch>> running;
    {
        std::lock_guard lock(state.mutex);
        state.cancelled = true;
        for (auto& [id, branch] : state.tasks)
            if (branch) running.push_back(branch);
    }
    state.token.cancel();
    for (auto& b : running) b->cancel();
}

// The groups of a context, so that its runtime's shutdown can end their tasks
// (a destroyed group's state lives on while its tasks run).
class Groups : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;
    explicit Groups(asio::execution_context& ctx) : asio::execution_context::service(ctx) {}

    void add(const std::shared_ptr<TaskGroup::State>& state) {
        std::lock_guard lock(mutex_);
        if (states_.size() >= prune_at_) {
            std::erase_if(states_, [](const auto& w) { return w.expired(); });
            prune_at_ = std::max<std::size_t>(64, 2 * states_.size());
        }
        states_.push_back(state);
    }
    std::vector<std::shared_ptr<TaskGroup::State>> live() {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<TaskGroup::State>> out;
        for (const auto& w : states_)
            if (auto s = w.lock()) out.push_back(std::move(s));
        return out;
    }

private:
    void shutdown() override {}
    std::mutex mutex_;
    std::vector<std::weak_ptr<TaskGroup::State>> states_;
    std::size_t prune_at_ = 64;
};

}  // namespace

TaskGroup::TaskGroup() : TaskGroup(executor()) {}

TaskGroup::TaskGroup(Executor ex) : state_(std::make_shared<State>(std::move(ex))) {
    if (const auto* io_ex = state_->ex.target<asio::io_context::executor_type>())
        asio::use_service<Groups>(io_ex->context()).add(state_);
}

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

void TaskGroup::cancel() { cancel_tasks(*state_); }

bool TaskGroup::is_cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

std::size_t TaskGroup::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->tasks.size();
}

CancellationToken TaskGroup::token() const { return state_->token; }

namespace detail {

void unwind_task_groups(asio::io_context& io, std::chrono::steady_clock::time_point until) {
    if (!asio::has_service<Groups>(io)) return;
    auto states = asio::use_service<Groups>(io).live();
    for (const auto& state : states) cancel_tasks(*state);
    const auto busy = [&] {
        for (const auto& state : states) {
            std::lock_guard lock(state->mutex);
            if (!state->tasks.empty()) return true;
        }
        return false;
    };
    while (busy() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

}  // namespace detail

}  // namespace tarnel::rt
