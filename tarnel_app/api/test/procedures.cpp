#include "tarnel_app/api/test/procedures.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "tarnel_app/api/instance/library_types.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/ModpackInfo.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/managers/launch/LaunchRequest.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"

namespace tarnel::api::test_procedures {
namespace {

using domain::InstanceId;
using domain::Translation;
using domain::TranslationKey;
using domain::VisualTaskId;

// A task owned on behalf of the test, with its one subtask.
struct OwnedTask {
    explicit OwnedTask(Translation title) : task(std::move(title)), files(task.subtask(Translation::of<TranslationKey::InstanceTaskLaunchDownloadFiles>())) {}
    tarnel::vtask::VisualTask task;
    tarnel::vtask::Subtask files;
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

// The modpack update flags of an instance (absent: not checked).
struct ModpackUpdates {
    std::optional<bool> curseforge;
    std::optional<bool> modrinth;
};
BOOST_DESCRIBE_STRUCT(ModpackUpdates, (), (curseforge, modrinth))

// A launch for a test account: offline without a token.
struct LaunchArgs {
    std::int32_t instance = 0;
    std::string username;
    std::optional<std::string> access_token;
};
BOOST_DESCRIBE_STRUCT(LaunchArgs, (), (instance, username, access_token))
TARNEL_SERDE_CONFIG(LaunchArgs, c) { c.rename_all(serde::Case::Camel); }

rt::Task<Result<std::int32_t>> launch(AppHandle app, InstanceId id, std::optional<tarnel::account::FullAccount> account) {
    auto preparing = ::tarnel::launch::prepare_game(app->launch_manager(app), id, std::move(account), std::nullopt, false);
    CO_TRY(auto handle, co_await std::move(preparing));
    co_return handle.task_id;
}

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
        owned->task.edit([](tarnel::vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
        owned->files.update_progress(tarnel::vtask::ItemProgress{1, 4});
        const VisualTaskId id = co_await tarnel::vtask::spawn_task(app->visual_task_manager(app), owned->task);
        std::lock_guard lock(g_mutex);
        g_owned.emplace(id, std::move(owned));
        co_return id;
    });
    r.mutation("progressTask", [](AppHandle, std::int32_t id) -> rt::Task<Result<void>> {
        std::lock_guard lock(g_mutex);
        auto it = g_owned.find(id);
        if (it == g_owned.end()) co_return unknown_task();
        it->second->files.update_progress(tarnel::vtask::ItemProgress{2, 4});
        co_return ok();
    });
    r.mutation("completeTask", [](AppHandle, std::int32_t id) -> rt::Task<Result<void>> {
        auto owned = take(id);
        if (!owned) co_return unknown_task();
        std::move(owned->task).complete();
        co_return ok();
    });
    r.mutation("failTask", [](AppHandle, std::int32_t id) -> rt::Task<Result<void>> {
        auto owned = take(id);
        if (!owned) co_return unknown_task();
        std::move(owned->task).fail(Error::msg("disk full").context("Failed to write the e2e file"));
        co_return ok();
    });
    // Drops the owner without completing or failing it.
    r.mutation("abandonTask", [](AppHandle, std::int32_t id) -> rt::Task<Result<void>> {
        auto owned = take(id);
        if (!owned) co_return unknown_task();
        owned.reset();
        co_return ok();
    });
    // The launch road, for tests until the run procedures exist.
    r.mutation("launchInstance", [](AppHandle app, LaunchArgs a) -> rt::Task<Result<std::int32_t>> {
        tarnel::account::FullAccount acc;
        acc.username = a.username;
        acc.uuid = "00000000-0000-4000-8000-000000000001";
        acc.last_used = std::chrono::system_clock::now();
        if (a.access_token) {
            acc.microsoft.emplace();
            acc.microsoft->access_token = tarnel::account::Token(*a.access_token);
            acc.microsoft->token_expires = acc.last_used + std::chrono::hours(1);
        }
        const InstanceId instance_id{a.instance};
        co_return co_await launch(app, instance_id, std::move(acc));
    });
    r.mutation("prepareInstance", [](AppHandle app, std::int32_t id) -> rt::Task<Result<std::int32_t>> {
        const InstanceId instance_id{id};
        co_return co_await launch(app, instance_id, std::nullopt);
    });
    r.mutation("killInstance", [](AppHandle app, std::int32_t id) -> rt::Task<Result<void>> {
        auto killing = ::tarnel::launch::kill_instance(app->launch_manager(app), InstanceId{id});
        co_return co_await std::move(killing);
    });
    // The variant name of an instance's launch state.
    r.query("launchState", [](AppHandle app, std::int32_t id) -> rt::Task<Result<std::string>> {
        auto reading = ::tarnel::instance::read_instance(app->instance_manager(app), InstanceId{id});
        CO_TRY(auto entry, co_await std::move(reading));
        if (!entry.data()) co_return ::tarnel::instance::InvalidInstanceDataError();
        co_return std::string(domain::variant_name(entry.data()->state.kind()));
    });
    // The modpack facts of an instance, until the instance procedures exist.
    r.query("modpackInfo",
            [](AppHandle app, std::int32_t id) -> rt::Task<Result<std::optional<::tarnel::instance::FEInstanceModpackInfo>>> {
                auto info = ::tarnel::instance::get_modpack_info(app->instance_manager(app), InstanceId{id});
                co_return co_await std::move(info);
            });
    r.query("modpackUpdates", [](AppHandle app, std::int32_t id) -> rt::Task<Result<ModpackUpdates>> {
        auto reading = ::tarnel::instance::read_instance(app->instance_manager(app), InstanceId{id});
        CO_TRY(auto entry, co_await std::move(reading));
        if (!entry.data()) co_return ::tarnel::instance::InvalidInstanceDataError();
        co_return ModpackUpdates{entry.data()->curseforge_update, entry.data()->modrinth_update};
    });
    return r;
}

}  // namespace tarnel::api::test_procedures
