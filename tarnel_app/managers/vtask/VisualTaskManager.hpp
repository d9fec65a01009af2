#pragma once
// The registry of the visual tasks the UI can see. Registered tasks get ids
// 1, 2, 3, ... in registration order; a watcher per task publishes the
// invalidations of `vtask.getTasks` and `vtask.getTask` on every change. A
// task its owner completes stays listed, finished (whole: VisualTask.hpp),
// for kFinishedListedFor, so that a UI following the invalidations or polling
// sees its end; then the watcher removes it and publishes once more. A failed
// task stays until `dismiss_task`.

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/domain/Task.hpp"
#include "tarnel_app/managers/vtask/VisualTask.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Locked.hpp"

namespace tarnel::vtask {

class InvalidTaskIdError final : public ErrorValue {
public:
    std::string display() const override { return "task id does not refer to a valid task"; }
    std::string debug() const override { return "InvalidTaskIdError"; }
    std::string_view type_name() const override { return "InvalidTaskIdError"; }
};

class NonFailedDismissError final : public ErrorValue {
public:
    std::string display() const override { return "tasks that are not in a failed state cannot be dismissed"; }
    std::string debug() const override { return "NonFailedDismissError"; }
    std::string_view type_name() const override { return "NonFailedDismissError"; }
};

class VisualTaskManager {
public:
    // How long a completed task stays listed: a UI that polls about once a second sees it.
    static constexpr std::chrono::milliseconds kFinishedListedFor{2000};

private:
    using Registry = rt::RwLocked<std::map<VisualTaskId, VisualTask>>;

    friend rt::Task<VisualTaskId> spawn_task(ManagerRef<VisualTaskManager> self, const VisualTask& task);
    friend rt::Task<Result<void>> dismiss_task(ManagerRef<VisualTaskManager> self, VisualTaskId id);
    friend rt::Task<std::vector<domain::Task>> get_tasks(ManagerRef<VisualTaskManager> self);
    friend rt::Task<std::optional<domain::Task>> get_task(ManagerRef<VisualTaskManager> self, VisualTaskId id);

    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

// Registers a copy of `task`, publishes the change and starts its watcher; returns its id.
rt::Task<VisualTaskId> spawn_task(ManagerRef<VisualTaskManager> self, const VisualTask& task);
// Removes a failed task; InvalidTaskIdError or NonFailedDismissError otherwise.
rt::Task<Result<void>> dismiss_task(ManagerRef<VisualTaskManager> self, VisualTaskId id);
// Snapshots of every registered task (the finished ones still listed too), ascending by id.
rt::Task<std::vector<domain::Task>> get_tasks(ManagerRef<VisualTaskManager> self);
rt::Task<std::optional<domain::Task>> get_task(ManagerRef<VisualTaskManager> self, VisualTaskId id);

}  // namespace tarnel::vtask
