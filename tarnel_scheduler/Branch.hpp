#pragma once
// A task started on a strand of its own, so that a cancellation requested from
// any thread reaches it in step with its own execution.

#include <exception>
#include <functional>
#include <memory>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt::detail {

class Branch {
public:
    using Done = std::function<void(std::exception_ptr)>;
    virtual ~Branch() = default;

    // Starts `task` (possibly inline); `done` runs once it has finished.
    static std::shared_ptr<Branch> start(Executor ex, Task<void> task, Done done);
    // Asks the task to stop, from any thread; no effect once it has finished.
    virtual void cancel() = 0;
};

// Whether `e` is the operation_aborted a cancelled task ends with.
bool is_operation_aborted(std::exception_ptr e);

}  // namespace tarnel::rt::detail
