#include "tarnel_app/api/test_procedures.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "tarnel_app/managers/app/AppInner.hpp"

namespace tarnel::api::test_procedures {
namespace {

// A task owned on behalf of the test, with its one subtask.
struct OwnedTask {
    explicit OwnedTask(Translation title) : task(std::move(title)), files(task.subtask(Translation::of<TranslationKey::InstanceTaskLaunchDownloadFiles>())) {}
    VisualTask task;
    Subtask files;
};

std::mutex g_mutex;
std::map<VisualTaskId, std::unique_ptr<OwnedTask>> g_owned;

std::unique_ptr<OwnedTask> take(VisualTaskId id) {
    std::lock_guard lock(g_mutex);
    auto it = g_owned.find(id);
    if (it == g_owned.end()) return nullptr;
    auto owned = std::move(it->second);
    g_owned.erase(it);
    return owned;
}

Error unknown_task() { return Error::msg("no test task has that id"); }

}  // namespace

bool enabled() {
    const char* v = std::getenv("TARNEL_TEST_PROCEDURES");
    return v && std::string_view(v) == "1";
}

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::test");
    // Registers a task whose progress follows its one item subtask (1 of 4 done).
    r.mutation("spawnTask", [](AppHandle app) -> rt::Task<Result<std::int32_t>> {
        auto owned = std::make_unique<OwnedTask>(Translation::instance_task_launch("e2e"));
        owned->task.edit([](TaskData& d) { d.progress = domain::ProgressKnown{}; });
        owned->files.update_progress(ItemProgress{1, 4});
        const VisualTaskId id = co_await spawn_task(app->visual_task_manager(app), owned->task);
        std::lock_guard lock(g_mutex);
        g_owned.emplace(id, std::move(owned));
        co_return id;
    });
    r.mutation("progressTask", [](AppHandle, std::int32_t id) -> rt::Task<Result<serde::Unit>> {
        std::lock_guard lock(g_mutex);
        auto it = g_owned.find(id);
        if (it == g_owned.end()) co_return unknown_task();
        it->second->files.update_progress(ItemProgress{2, 4});
        co_return serde::Unit{};
    });
    r.mutation("completeTask", [](AppHandle, std::int32_t id) -> rt::Task<Result<serde::Unit>> {
        auto owned = take(id);
        if (!owned) co_return unknown_task();
        std::move(owned->task).complete();
        co_return serde::Unit{};
    });
    r.mutation("failTask", [](AppHandle, std::int32_t id) -> rt::Task<Result<serde::Unit>> {
        auto owned = take(id);
        if (!owned) co_return unknown_task();
        std::move(owned->task).fail(Error::msg("disk full").context("Failed to write the e2e file"));
        co_return serde::Unit{};
    });
    // Drops the owner without completing or failing it.
    r.mutation("abandonTask", [](AppHandle, std::int32_t id) -> rt::Task<Result<serde::Unit>> {
        auto owned = take(id);
        if (!owned) co_return unknown_task();
        owned.reset();
        co_return serde::Unit{};
    });
    return r;
}

}  // namespace tarnel::api::test_procedures
