#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"

#include <atomic>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/vtask/InstallManager.hpp"

namespace tarnel::vtask {
namespace {

std::atomic<VisualTaskId> g_next_id{1};

void publish_changes(const AppInner& app, VisualTaskId id) {
    app.invalidate({"getTasks", "vtask.getTasks"});
    app.invalidate({"getTask", "vtask.getTask"}, Json(id));
}

// Publishes every change of task `id` until its owner completes it or every
// handle of it is gone, then removes it: a completed one after it was listed
// finished for kFinishedListedFor. The finished flag, not the notification's
// value, tells a completion: an update from a subtask handle right after it
// may replace the `Drop`. The registry is held weakly: it holds the task,
// whose notifications this waits for.
template <class R>
rt::Task<void> watch(std::weak_ptr<AppInner> app, std::weak_ptr<R> registry,
                     rt::Watch<NotifyState>::Receiver notifications, std::shared_ptr<const std::atomic<bool>> finished,
                     VisualTaskId id) {
    for (;;) {
        auto changed = co_await notifications.changed();
        if (!changed.ok()) break;
        if (auto strong = app.lock()) publish_changes(*strong, id);
        if (finished->load()) {
            co_await rt::sleep(VisualTaskManager::kFinishedListedFor);
            break;
        }
    }
    if (auto tasks = registry.lock()) {
        auto guard = co_await tasks->write();
        guard->erase(id);
    }
    if (auto strong = app.lock()) publish_changes(*strong, id);
}

}  // namespace

rt::Task<VisualTaskId> spawn_task(ManagerRef<VisualTaskManager> self, const VisualTask& task) {
    VisualTask copy(task);
    auto notifications = task.notifications();
    auto finished = task.finished_flag();
    const VisualTaskId id = g_next_id.fetch_add(1);
    auto registry = self->registry_;
    {
        auto guard = co_await registry->write();
        guard->emplace(id, std::move(copy));
    }
    self.app->invalidate({"getTasks", "vtask.getTasks"});
    rt::spawn(watch(std::weak_ptr<AppInner>(self.app), std::weak_ptr(registry), std::move(notifications),
                    std::move(finished), id),
              "vtask watcher");
    co_return id;
}

rt::Task<Result<void>> dismiss_task(ManagerRef<VisualTaskManager> self, VisualTaskId id) {
    auto tasks = co_await self->registry_->write();
    auto it = tasks->find(id);
    if (it == tasks->end()) co_return InvalidTaskIdError{};
    if (!it->second.is_failed()) co_return NonFailedDismissError{};
    tasks->erase(it);
    publish_changes(*self.app, id);
    co_return ok();
}

rt::Task<std::vector<domain::Task>> get_tasks(ManagerRef<VisualTaskManager> self) {
    auto tasks = co_await self->registry_->read();
    std::vector<domain::Task> out;
    out.reserve(tasks->size());
    for (const auto& [id, task] : *tasks) out.push_back(task.make_domain_task(id));
    co_return out;
}

rt::Task<std::optional<domain::Task>> get_task(ManagerRef<VisualTaskManager> self, VisualTaskId id) {
    auto tasks = co_await self->registry_->read();
    auto it = tasks->find(id);
    if (it == tasks->end()) co_return std::nullopt;
    co_return it->second.make_domain_task(id);
}

void install_manager(const AppHandle& app) { app->install(std::make_shared<VisualTaskManager>()); }

}  // namespace tarnel::vtask
