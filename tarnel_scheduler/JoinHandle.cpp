/*
 * Follows a started task through a core shared by its handle, its joiner and its completion
 * callback. The callback records the end under the core's mutex and wakes the joiner, which then
 * takes the exception. Aborting and abandoning copy the branch out under that mutex and cancel it
 * after unlocking.
 */
#include "tarnel_scheduler/JoinHandle.hpp"

#include "tarnel_scheduler/Branch.hpp"
#include "tarnel_scheduler/WaitList.hpp"

namespace tarnel::rt::detail {

class JoinCore : public SyncState {
public:
    explicit JoinCore(std::string n) : name(std::move(n)) {}

    std::string name;
    std::shared_ptr<Branch> branch;  // null until started
    bool finished = false;
    bool abandoned = false;
    std::exception_ptr error;
    WaitList waiters;

    // The failure of a task nobody will join, unless it is the cancellation.
    void report_if_unjoined() const {
        if (error && !is_operation_aborted(error)) report_task_failure(name, error);
    }
};

std::shared_ptr<JoinCore> start_joinable(Executor ex, Task<void> task, std::string name) {
    auto core = std::make_shared<JoinCore>(std::move(name));
    // Never under the lock: the task may run, and finish, inline.
    auto branch = Branch::start(std::move(ex), std::move(task), [core](std::exception_ptr e) {
        bool report;
        {
            std::lock_guard lock(core->mutex);
            core->finished = true;
            core->error = e;
            core->branch.reset();
            // `finished` and `abandoned` are set under one lock, so whichever side comes second
            // sees both and reports; the failure is reported once.
            report = core->abandoned;
            core->waiters.wake_all();
        }
        if (report) core->report_if_unjoined();
    });
    std::lock_guard lock(core->mutex);
    // If the task ended inline, the callback has already reset the branch, and storing it now
    // would keep a finished one.
    if (!core->finished) core->branch = std::move(branch);
    return core;
}

Task<void> join_core(std::shared_ptr<JoinCore> core) {
    auto enqueue = [&](const WaiterPtr& w) {
        // Once finished, wake_all has run and nothing would wake a waiter queued now.
        if (core->finished) return false;
        core->waiters.push(w);
        return true;
    };
    co_await suspend(core, std::move(enqueue));
    std::exception_ptr error;
    {
        std::lock_guard lock(core->mutex);
        // Taking the error out leaves null behind, so abandoning the core after a join reports
        // nothing.
        error = std::exchange(core->error, nullptr);
    }
    if (error) std::rethrow_exception(error);
}

void abandon_core(const std::shared_ptr<JoinCore>& core) {
    std::shared_ptr<Branch> running;
    bool report;
    {
        std::lock_guard lock(core->mutex);
        core->abandoned = true;
        // The copy keeps the branch alive for cancel() even if the callback resets the core's
        // pointer meanwhile.
        running = core->branch;
        report = core->finished;
    }
    if (running) running->cancel();
    if (report) core->report_if_unjoined();
}

void abort_core(const std::shared_ptr<JoinCore>& core) {
    std::shared_ptr<Branch> running;
    {
        std::lock_guard lock(core->mutex);
        running = core->branch;
    }
    if (running) running->cancel();
}

}  // namespace tarnel::rt::detail
