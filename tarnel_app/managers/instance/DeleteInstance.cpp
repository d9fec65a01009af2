#include "tarnel_app/managers/instance/InstanceOperations.hpp"

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::instance {
namespace {

namespace db = repos::db;
constexpr std::string_view kDeleteInstanceLog = "tarnel_app::managers::instance";

void invalidate_instance(const AppHandle& app, InstanceId id) {
    app->invalidate(instance::keys::kGetGroups);
    app->invalidate(instance::keys::kGetAllInstances);
    app->invalidate(instance::keys::kGetInstanceDetails, Json(id.value));
}

// Marks every instance Deleting, or none: each must be inactive.
rt::Task<Result<void>> mark_deleting(InstanceManagerRef self, const std::vector<InstanceId>& ids) {
    {
        auto registry = co_await self->instances.write();
        for (const InstanceId id : ids) {
            auto it = registry->find(id);
            if (it == registry->end()) co_return InvalidInstanceIdError(id);
            // An instance listed as invalid (its instance.json damaged) never
            // prepares nor runs: it has no state to mark, and the operation
            // lock taken next keeps a second deletion behind this one.
            const auto* data = it->second.data();
            if (data && data->state.kind() != domain::LaunchStateKind::Inactive)
                co_return Error::msg("Instance " + domain::to_string(id) +
                                     " cannot be deleted while it is preparing or running; stop it first");
        }
        for (const InstanceId id : ids)
            if (auto* data = registry->at(id).data())
                data->state = domain::LaunchState{serde::kind<domain::LaunchStateKind::Deleting>};
    }
    for (const InstanceId id : ids) invalidate_instance(self.app, id);
    co_return ok();
}

// After a failed deletion: the instances it marked that are still Deleting are Inactive again.
rt::Task<void> unmark_deleting(InstanceManagerRef self, const std::vector<InstanceId>& ids) {
    {
        auto registry = co_await self->instances.write();
        for (const InstanceId id : ids) {
            auto it = registry->find(id);
            auto* data = it == registry->end() ? nullptr : it->second.data();
            if (data && data->state.kind() == domain::LaunchStateKind::Deleting) data->state = domain::LaunchState::inactive();
        }
    }
    for (const InstanceId id : ids) invalidate_instance(self.app, id);
}

// What a deletion holds on an instance until it has settled.
struct Doomed {
    InstanceId id;
    std::shared_ptr<rt::AsyncMutex> op_lock;
    rt::AsyncMutex::Guard op_guard;
    InstanceLeases::Lease change;
    std::filesystem::path folder;
};

// Taken after the mark, so that a second deletion is refused at once. The
// operation lock lets an update that writes the instance's files end first;
// the change lease waits for brief work on the folder and is refused while an
// install, an export or a duplication reads or writes it. The folder name is
// read under them: an update that held the operation lock meanwhile may have
// moved the folder.
rt::Task<Result<std::vector<Doomed>>> hold_all(InstanceManagerRef self, const std::vector<InstanceId>& ids) {
    std::vector<Doomed> held;
    for (const InstanceId id : ids) {
        auto op_lock = self->op_lock(id);
        auto locking = op_lock->lock();
        auto op_guard = co_await std::move(locking);
        auto changing = change_instance(self, id, InstanceChange::Deletion);
        CO_TRY(auto change, co_await std::move(changing));
        held.push_back(Doomed{id, std::move(op_lock), std::move(op_guard), std::move(change.lease), std::move(change.folder)});
    }
    co_return held;
}

// Folder: marked, and once the rows are gone moved to the trash or removed for
// good (domain/PendingFolder.hpp), when it can be removed; a kill in between
// leaves the marker, which the next scan finishes or clears. A folder that is
// already gone has nothing left to remove: the record goes all the same.
Result<void> remove_folder(domain::Rollback& rollback, const std::filesystem::path& folder, bool to_trash) {
    std::error_code probe;
    if (std::filesystem::symlink_status(folder, probe).type() == std::filesystem::file_type::not_found) {
        TLOG_WARN(kDeleteInstanceLog, "Instance folder {} is already gone; removing its record", folder.string());
        return ok();
    }
    // A folder that is a link goes as a link once the rows are gone; what it leads to is not the library's.
    if (TRY(rt_path::entry_kind(folder)) == rt_path::EntryKind::Link) {
        rollback.on_commit("removing the link " + folder.string(), [folder]() -> Result<void> {
            TRY(rt_path::remove_entry(folder));
            return ok();
        });
        return ok();
    }
    if (to_trash) return domain::mark_row_pending(rollback, folder, domain::FolderEnd::Trashed);
    TRY(domain::check_removable(folder));
    TRY(domain::mark_row_pending(rollback, folder));
    rollback.on_commit("removing " + folder.string(), [folder] { return domain::remove_pending_folder(folder); });
    return ok();
}

// Rows, in one transaction: the instances', and each library folder they
// leave empty; `group` goes whatever it still holds (a row that holds it
// fails the whole). The library folders deleted.
Result<std::vector<std::int32_t>> delete_rows(repos::Connection& c, const repos::DbClient& client,
                                              const std::vector<Doomed>& doomed, GroupId default_group,
                                              std::optional<GroupId> group) {
    namespace fi = db::instance;
    namespace fg = db::instance_group;
    std::vector<std::int32_t> groups;
    for (const auto& d : doomed) {
        auto row = TRY(client.instance().find_unique(fi::id.equals(d.id.value)).run(c));
        if (!row) continue;
        if (row->group_id != default_group.value &&
            std::find(groups.begin(), groups.end(), row->group_id) == groups.end())
            groups.push_back(row->group_id);
        TRY(client.instance().delete_many({fi::id.equals(d.id.value)}).run(c));
    }
    std::vector<std::int32_t> removed;
    if (group) {
        TRY(client.instance_group().delete_many({fg::id.equals(group->value)}).run(c));
        removed.push_back(group->value);
    }
    for (const std::int32_t g : groups) {
        if (group && g == group->value) continue;
        if (TRY(client.instance().count({fi::group_id.equals(g)}).run(c)) > 0) continue;
        TRY(client.instance_group().delete_many({fg::id.equals(g)}).run(c));
        removed.push_back(g);
    }
    return removed;
}

// Folders first, undoably; then every row at once, the commit point.
rt::Task<Result<std::vector<std::int32_t>>> deletion_steps(InstanceManagerRef self, const std::vector<Doomed>& doomed,
                                                           std::optional<GroupId> group, domain::Rollback& rollback) {
    CO_TRY(auto settings, co_await settings::read_settings(self.app->settings_manager(self.app)));
    const bool to_trash = settings.deletion_through_recycle_bin;
    std::vector<std::filesystem::path> folders;
    for (const auto& d : doomed) folders.push_back(d.folder);
    auto removal = [&rollback, folders = std::move(folders), to_trash]() -> Result<void> {
        for (const auto& folder : folders) TRY(remove_folder(rollback, folder, to_trash));
        return ok();
    };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(removal)));

    const auto& client = *self.app->db_client;
    // Read before the order lock: the lookup may create the group, which takes
    // the order locks. The order lock then keeps a move from putting an
    // instance into a library folder this deletion may leave empty.
    CO_TRY(const GroupId default_group, co_await get_default_group(self));
    auto order = co_await self->index_lock.lock();
    auto work = [&client, &doomed, default_group, group](repos::Connection& c) -> Result<std::vector<std::int32_t>> {
        return repos::engine::atomically(c, [&] { return delete_rows(c, client, doomed, default_group, group); });
    };
    auto deleting = client.run<std::vector<std::int32_t>>(std::move(work));
    co_return co_await std::move(deleting);
}

// The deletion of instances that are marked Deleting.
rt::Task<Result<void>> delete_marked(InstanceManagerRef self, std::vector<InstanceId> ids, std::optional<GroupId> group) {
    auto holding = hold_all(self, ids);
    CO_TRY(auto doomed, co_await std::move(holding));
    domain::Rollback rollback;
    auto stepping = deletion_steps(self, doomed, group, rollback);
    auto deleted = co_await std::move(stepping);
    auto settling = rollback.settle(std::move(deleted));
    CO_TRY(const auto removed_groups, co_await std::move(settling));
    {
        auto registry = co_await self->instances.write();
        for (const InstanceId id : ids) registry->erase(id);
    }
    // Only a finished deletion drops the operation locks: a refused one must
    // not let a second operation start beside the running one.
    doomed.clear();
    for (const InstanceId id : ids) self->remove_op_lock(id);
    co_await self.app->meta_cache_manager(self.app)->gc_mod_metadata(self.app);
    for (const InstanceId id : ids) invalidate_instance(self.app, id);
    if (!removed_groups.empty()) self.app->invalidate(instance::keys::kGetGroups);
    co_return ok();
}

std::optional<std::string> configured_name(const InstanceMap& registry, InstanceId id) {
    auto it = registry.find(id);
    if (it == registry.end() || !it->second.data()) return std::nullopt;
    return it->second.data()->config.name;
}

rt::Task<void> delete_in_background(AppHandle app, InstanceId id) {
    // A job (the service's stop waits for it) that is not cut short: a deletion is finished, not left half done.
    auto self = app->instance_manager(app);
    auto deleting = delete_instances(self, {id}, std::nullopt);
    auto deleted = co_await std::move(deleting);
    if (deleted.ok()) co_return;
    const std::string error = deleted.error().display_chain();
    TLOG_ERROR(kDeleteInstanceLog, "Failed to delete instance {}: {}", id.value, error);
    Json name = nullptr;
    {
        auto registry = co_await self->instances.read();
        if (auto configured = configured_name(*registry, id)) name = *configured;
    }
    Json payload = Json::object();
    payload["instanceId"] = id.value;
    payload["instanceName"] = std::move(name);
    payload["error"] = error;
    app->invalidate(instance::keys::kDeleteInstanceFailed, std::move(payload));
}

}  // namespace

rt::Task<Result<void>> delete_instances(InstanceManagerRef self, std::vector<InstanceId> ids,
                                        std::optional<GroupId> group) {
    auto marking = mark_deleting(self, ids);
    CO_TRY_VOID(co_await std::move(marking));
    auto deleting = delete_marked(self, ids, group);
    auto deleted = co_await std::move(deleting);
    if (!deleted.ok()) {
        auto unmarking = unmark_deleting(self, ids);
        co_await std::move(unmarking);
    }
    co_return deleted;
}

void delete_instance(InstanceManagerRef self, InstanceId id) {
    self.app->jobs().spawn("an instance deletion", delete_in_background(self.app, id));
}

rt::Task<Result<void>> _delete_instance(InstanceManagerRef self, InstanceId id) {
    auto deleting = delete_instances(self, {id}, std::nullopt);
    co_return co_await std::move(deleting);
}

}  // namespace tarnel::instance
