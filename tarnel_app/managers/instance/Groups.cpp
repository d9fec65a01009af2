/*
 * Lists the library and looks up the default group, making it on first use. A listing joins two
 * sources: database rows give order, names and positions, while the in-memory registry gives state
 * and configuration, so an instance appears only when both know it. The default group is found
 * through the application settings. Creating it takes `default_group_lock` first and `index_lock`
 * second, then adds the group and records its id in one transaction.
 */
#include "tarnel_app/managers/instance/Groups.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"

namespace tarnel::instance {
namespace {

namespace db = repos::db;

// An entry without data keeps the defaults of `ListInstance` (zero dates, not locked) and passes
// its `InvalidConfiguration` on as status. `std::get` relies on that: an entry holding neither
// would throw.
ListInstance list_instance(const db::instance::Data& row, const Instance& entry) {
    ListInstance out;
    out.id = InstanceId{row.id};
    out.group_id = GroupId{row.group_id};
    out.index = row.index;
    out.library_position = row.library_position;
    out.name = row.name;
    out.favorite = row.favorite;
    if (const auto* data = entry.data()) {
        const auto& cfg = data->config;
        ListInstanceValid valid;
        if (const auto& version = cfg.game_configuration.version) {
            if (const auto* standard = version->get_if<domain::GameVersionKind::Standard>()) {
                valid.mc_version = standard->release;
                // Only the first loader is listed. With none, both loader fields stay empty while
                // the release is still shown.
                if (!standard->modloaders.empty()) {
                    valid.modloader = standard->modloaders.begin()->type_;
                    valid.modloader_version = standard->modloaders.begin()->version;
                }
            } else {
                valid.mc_version = version->get<domain::GameVersionKind::Custom>();
            }
        }
        if (cfg.modpack) valid.modpack = cfg.modpack->modpack;
        valid.state = data->state;
        out.status = std::move(valid);
        out.icon_revision = data->icon_revision;
        out.date_created = cfg.created_at;
        out.date_updated = cfg.updated_at;
        out.last_played = cfg.last_played;
        out.seconds_played = cfg.seconds_played;
        out.locked = cfg.modpack && cfg.modpack->locked;
    } else {
        out.status = std::get<InvalidConfiguration>(entry.type_);
    }
    return out;
}

// An unset setting and a setting that names a missing group both yield an empty optional, so the
// caller creates a group in either case. An error means that a read failed.
rt::Task<Result<std::optional<GroupId>>> recorded_default_group(InstanceManagerRef self) {
    CO_TRY(auto settings, co_await settings::get_settings(self.app->settings_manager(self.app)));
    if (!settings.default_instance_group) co_return std::optional<GroupId>{};
    auto query = self.app->db_client->instance_group().find_unique(db::instance_group::id.equals(*settings.default_instance_group));
    CO_TRY(auto group, co_await query.exec());
    if (!group) {
        // Gone since the start repaired the database: made again, as when none was recorded.
        TLOG_WARN("tarnel_app::managers::instance", "The default group {} is gone; making it again",
                  *settings.default_instance_group);
        co_return std::optional<GroupId>{};
    }
    co_return std::optional<GroupId>(GroupId{group->id});
}

// Must run on the client of one transaction. If the group were saved without the setting that
// names it, the next call would find nothing recorded and create a second group.
rt::Task<Result<std::int32_t>> create_default_group(repos::DbClient tx, std::int32_t group_index) {
    auto create = tx.instance_group().create(std::string(kDefaultGroupName), group_index);
    CO_TRY(auto group, co_await create.exec());
    auto record = tx.app_configuration().update(db::app_configuration::id.equals(0),
                                                {db::app_configuration::default_instance_group.set(group.id)});
    CO_TRY(auto settings, co_await record.exec());
    (void)settings;
    co_return group.id;
}

}  // namespace

rt::Task<Result<std::vector<ListGroup>>> list_groups(InstanceManagerRef self) {
    // The registry first: a scan holding it adds rows, which the query must see.
    auto registry = co_await self->instances.read();
    auto query = self.app->db_client->instance_group().find_many({});
    query.order_by(db::instance_group::group_index.order(repos::SortOrder::Asc))
        .with(db::instance_group::instances.fetch().order_by(db::instance::index.order(repos::SortOrder::Asc)));
    CO_TRY(auto groups, co_await query.exec());

    std::vector<ListGroup> out;
    out.reserve(groups.size());
    for (auto& group : groups) {
        // A missing relation means that the rows were not fetched, which is an error and not the
        // same as an empty group.
        if (!group.instances) co_return Error::msg("instance groups were requested with group list yet are not present");
        ListGroup listed{GroupId{group.id}, std::move(group.name), group.library_position, {}};
        for (const auto& row : *group.instances) {
            auto it = registry->find(InstanceId{row.id});
            // A row that the registry does not know is left out silently, so the listed indexes
            // can have gaps: rows 0, 1 and 2 with 1 unregistered give 0 and 2.
            if (it == registry->end()) continue;
            listed.instances.push_back(list_instance(row, it->second));
        }
        out.push_back(std::move(listed));
    }
    co_return out;
}

rt::Task<Result<std::vector<ListInstance>>> list_instances(InstanceManagerRef self) {
    CO_TRY(auto groups, co_await list_groups(self));
    std::vector<ListInstance> out;
    for (auto& g : groups)
        for (auto& i : g.instances) out.push_back(std::move(i));
    co_return out;
}

// The first look takes no lock, which keeps the usual case cheap. Only when nothing is recorded
// does the task queue for the lock and look again.
rt::Task<Result<GroupId>> get_default_group(InstanceManagerRef self) {
    CO_TRY(auto recorded, co_await recorded_default_group(self));
    if (recorded) co_return *recorded;

    auto creating = co_await self->default_group_lock.lock();
    // Another task may have created the group while this one waited.
    CO_TRY(auto again, co_await recorded_default_group(self));
    if (again) co_return *again;

    CO_TRY(auto next, co_await next_group_index(self));
    auto& [order_guard, group_index] = next;
    // The index is copied into the closure, because the transaction body gets it without reaching
    // back into `next`.
    auto body = [group_index = group_index](repos::DbClient tx) { return create_default_group(std::move(tx), group_index); };
    auto created = co_await self.app->db_client->_run_transaction(std::move(body));
    // The index lock is kept until the transaction has ended, so the next caller that counts
    // groups sees this one. The outcome is looked at only after both locks are free.
    order_guard.unlock();
    creating.unlock();
    if (!created.ok()) co_return std::move(created).error();
    co_return GroupId{*created};
}

// The number holds only as long as the guard does: the caller must keep the guard until its group
// is written, or two callers could get the same index. With three groups the result is 3. On a
// failed count the guard is released with the return.
rt::Task<Result<std::pair<rt::AsyncMutex::Guard, std::int32_t>>> next_group_index(InstanceManagerRef self) {
    auto guard = co_await self->index_lock.lock();
    auto query = self.app->db_client->instance_group().count({});
    auto count = co_await query.exec();
    if (!count.ok()) co_return std::move(count).error();
    co_return std::pair<rt::AsyncMutex::Guard, std::int32_t>{std::move(guard), static_cast<std::int32_t>(*count)};
}

}  // namespace tarnel::instance
