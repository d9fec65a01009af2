#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "platform/Trash.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::instance {
namespace {

namespace db = repos::db;
constexpr std::string_view kDeleteInstanceLog = "tarnel_app::managers::instance";

void invalidate_instance(const AppHandle& app, InstanceId id) {
    app->invalidate(instance::keys::kGetGroups);
    app->invalidate(instance::keys::kGetAllInstances);
    app->invalidate(instance::keys::kGetInstanceDetails, Json(id.value));
}

// A folder that is already gone has nothing left to remove: the record goes all the same.
Result<void> remove_folder(const std::filesystem::path& folder, bool to_trash) {
    std::error_code probe;
    if (std::filesystem::symlink_status(folder, probe).type() == std::filesystem::file_type::not_found) {
        TLOG_WARN(kDeleteInstanceLog, "Instance folder {} is already gone; removing its record", folder.string());
        return ok();
    }
    if (to_trash) return platform::move_to_trash(folder);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) return rt_path::io_error(ec, "failed to remove " + folder.string());
    return ok();
}

// The deletion, telling the caller whether it had set the state to Deleting.
rt::Task<Result<void>> delete_now(InstanceManagerRef self, InstanceId id, bool& marked_deleting) {
    {
        auto registry = co_await self->instances.write();
        auto it = registry->find(id);
        if (it == registry->end()) co_return InvalidInstanceIdError(id);
        // An instance listed as invalid (its instance.json damaged) never prepares
        // nor runs: it has no state to mark, and the operation lock below keeps
        // a second deletion behind this one.
        if (auto* data = it->second.data()) {
            if (data->state.kind() != domain::LaunchStateKind::Inactive)
                co_return Error::msg("Instance " + domain::to_string(id) +
                                     " cannot be deleted while it is preparing or running; stop it first");
            data->state = domain::LaunchState{serde::kind<domain::LaunchStateKind::Deleting>};
            marked_deleting = true;
        }
    }
    invalidate_instance(self.app, id);
    // Taken after the mark, so that a second deletion is refused at once. The
    // operation lock lets an update that writes the instance's files end
    // first; the change lease waits for brief work on the folder and is
    // refused while an install, an export or a duplication reads or writes it.
    auto op_lock = self->op_lock(id);
    auto op_guard = co_await op_lock->lock();
    // The folder name is read again: an update that held the operation lock
    // meanwhile may have moved the folder.
    auto changing = change_instance(self, id, InstanceChange::Deletion);
    CO_TRY(auto change, co_await std::move(changing));
    const auto folder = change.folder;
    CO_TRY(auto settings, co_await settings::get_settings(self.app->settings_manager(self.app)));
    const bool to_trash = settings.deletion_through_recycle_bin;
    auto removal = [folder, to_trash] { return remove_folder(folder, to_trash); };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(removal)));

    const auto& client = *self.app->db_client;
    // Read before the order lock: the lookup may create the group, which takes
    // the order locks. The order lock then keeps a move from putting an
    // instance into the library folder this deletion may leave empty.
    CO_TRY(const GroupId default_group, co_await get_default_group(self));
    auto order = co_await self->index_lock.lock();
    auto row_query = client.instance().find_unique(db::instance::id.equals(id.value));
    CO_TRY(auto row, co_await row_query.exec());

    auto registry = co_await self->instances.write();
    registry->erase(id);
    if (row) {
        auto remove = client.instance().delete_(db::instance::id.equals(id.value));
        CO_TRY(auto removed, co_await remove.exec());
        (void)removed;
    }
    co_await self.app->meta_cache_manager(self.app)->gc_mod_metadata(self.app);
    invalidate_instance(self.app, id);

    if (row) {
        if (row->group_id != default_group.value) {
            auto counting = client.instance().count({db::instance::group_id.equals(row->group_id)});
            CO_TRY(auto left, co_await counting.exec());
            if (left == 0) {
                auto remove_group = client.instance_group().delete_(db::instance_group::id.equals(row->group_id));
                CO_TRY(auto removed_group, co_await remove_group.exec());
                (void)removed_group;
                self.app->invalidate(instance::keys::kGetGroups);
            }
        }
    }
    co_return ok();
}

rt::Task<void> delete_in_background(AppHandle app, InstanceId id) {
    // Not cut short by the service's stop, which waits for it: a deletion is finished, not left half done.
    auto job = app->jobs.begin("an instance deletion");
    auto self = app->instance_manager(app);
    auto step = co_await delete_instance_step(self, id);
    if (step.result.ok()) co_return;
    const std::string error = step.result.error().display_chain();
    TLOG_ERROR(kDeleteInstanceLog, "Failed to delete instance {}: {}", id.value, error);
    auto restored = co_await restore_after_failed_deletion(self, id, step.marked_deleting);
    Json name = nullptr;
    if (restored) name = *restored;
    invalidate_instance(app, id);
    Json payload = Json::object();
    payload["instanceId"] = id.value;
    payload["instanceName"] = std::move(name);
    payload["error"] = error;
    app->invalidate(instance::keys::kDeleteInstanceFailed, std::move(payload));
}

}  // namespace

rt::Task<DeleteStep> delete_instance_step(InstanceManagerRef self, InstanceId id) {
    DeleteStep step;
    step.result = co_await delete_now(self, id, step.marked_deleting);
    // Only a finished deletion drops the operation lock: a refused one must
    // not let a second operation start beside the running one.
    if (step.result.ok()) self->remove_op_lock(id);
    co_return step;
}

rt::Task<std::optional<std::string>> restore_after_failed_deletion(InstanceManagerRef self, InstanceId id,
                                                                   bool marked_deleting) {
    auto registry = co_await self->instances.write();
    auto it = registry->find(id);
    if (it == registry->end()) co_return std::nullopt;
    auto* data = it->second.data();
    if (!data) co_return std::nullopt;
    if (marked_deleting && data->state.kind() == domain::LaunchStateKind::Deleting)
        data->state = domain::LaunchState::inactive();
    co_return data->config.name;
}

void delete_instance(InstanceManagerRef self, InstanceId id) {
    rt::spawn(delete_in_background(self.app, id), "delete-instance");
}

rt::Task<Result<void>> _delete_instance(InstanceManagerRef self, InstanceId id) {
    auto step = co_await delete_instance_step(self, id);
    co_return std::move(step.result);
}

}  // namespace tarnel::instance
