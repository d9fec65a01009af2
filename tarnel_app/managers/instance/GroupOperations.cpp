// Renaming, deleting and moving folders, and making a folder from instances.

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/Library.hpp"
#include "tarnel_app/managers/instance/LibraryOrder.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::instance {
namespace {

namespace db = repos::db;
namespace fi = db::instance;
namespace fg = db::instance_group;
using repos::SortOrder;

void announce_group_change(const AppHandle& app) {
    app->invalidate(instance::keys::kGetGroups);
    app->invalidate(instance::keys::kGetAllInstances);
}

// Shared by both ways of deleting a group, so that they refuse with the same text.
Error default_group_delete_refused() { return Error::msg("The default group cannot be deleted"); }

// The largest root position of an instance and of a folder, each 0 when none.
Result<std::int32_t> last_library_root_position(repos::Connection& c, const repos::DbClient& client) {
    // Both tables are asked because folders and loose instances share one run of root positions.
    // Callers add 1 to append, so an empty root yields position 1 for the first item, the same as
    // a root whose only item stands at 0.
    auto qi = client.instance().find_first({fi::library_position.not_(std::nullopt)});
    qi.order_by(fi::library_position.order(SortOrder::Desc));
    auto top_instance = TRY(qi.run(c));
    auto qg = client.instance_group().find_first({fg::library_position.not_(std::nullopt)});
    qg.order_by(fg::library_position.order(SortOrder::Desc));
    auto top_group = TRY(qg.run(c));
    return std::max(top_instance ? *top_instance->library_position : 0,
                    top_group ? *top_group->library_position : 0);
}

// The whole group move inside one transaction: reads, shifts and renumbering.
// Yields whether anything was written.
Result<bool> move_group_in(repos::Connection& c, const repos::DbClient& client, GroupId group,
                           const MoveGroupTarget& target) {
    auto own = TRY(client.instance_group().find_unique(fg::id.equals(group.value)).run(c));
    if (!own) return Error::msg("GroupId is not in database, this should never happen");

    // P is the root position the group is to stand in front of, and C below is where it stands
    // now. Both are read inside the transaction, so the shifts work on the numbers they were
    // computed from.
    std::int32_t P = 0;
    switch (target.kind()) {
        case MoveGroupTargetKind::BeforeGroup: {
            const auto id = target.get<MoveGroupTargetKind::BeforeGroup>();
            auto other = TRY(client.instance_group().find_unique(fg::id.equals(id.value)).run(c));
            if (!other) return Error::msg("Target GroupId is not in database");
            if (!other->library_position)
                return Error::msg("Target group has no libraryPosition (is it the default group?)");
            P = *other->library_position;
            break;
        }
        case MoveGroupTargetKind::BeforeInstance: {
            const auto id = target.get<MoveGroupTargetKind::BeforeInstance>();
            auto other = TRY(client.instance().find_unique(fi::id.equals(id.value)).run(c));
            if (!other) return Error::msg("InstanceId is not in database");
            // An instance inside a folder has no root position, so there is no place at the root
            // to put the group before.
            if (!other->library_position)
                return Error::msg("Can only position a group before ungrouped instances (instances in default group)");
            P = *other->library_position;
            break;
        }
        // One past the last item, so that "before P" means the end.
        case MoveGroupTargetKind::EndOfLibrary: P = TRY(last_library_root_position(c, client)) + 1; break;
    }
    if (!own->library_position) return Error::msg("Group has no libraryPosition - cannot move");
    const std::int32_t C = *own->library_position;
    // The group is asked to stand before itself: nothing is written, and false spares the caller
    // the announcement.
    if (C == P) return false;

    // Moving towards the end: the items strictly between C and P close the gap, and the group
    // lands just before P. With C = 1 and P = 4, positions 2 and 3 become 1 and 2 and the group
    // takes 3; the item at 4 stays.
    if (C < P) {
        TRY(client.instance_group()
                .update_many({fg::library_position.gt(C), fg::library_position.lte(P - 1)}, {fg::library_position.decrement(1)})
                .run(c));
        // The same shift for the loose instances. Shifting just one table would leave folders and
        // instances sharing positions.
        TRY(client.instance()
                .update_many({fi::library_position.gt(C), fi::library_position.lte(P - 1)}, {fi::library_position.decrement(1)})
                .run(c));
        TRY(client.instance_group().update(fg::id.equals(group.value), {fg::library_position.set(P - 1)}).run(c));
    } else {
        // Moving towards the start: the items from P up to just before C make room, and the group
        // takes P itself. With C = 4 and P = 1, positions 1, 2 and 3 become 2, 3 and 4. The
        // group's own row lies outside the range in both directions and is set on its own.
        TRY(client.instance_group()
                .update_many({fg::library_position.gte(P), fg::library_position.lt(C)}, {fg::library_position.increment(1)})
                .run(c));
        TRY(client.instance()
                .update_many({fi::library_position.gte(P), fi::library_position.lt(C)}, {fi::library_position.increment(1)})
                .run(c));
        TRY(client.instance_group().update(fg::id.equals(group.value), {fg::library_position.set(P)}).run(c));
    }
    // Makes group_index follow the new root order without gaps: folders at positions 0, 3 and 7
    // get 0, 1 and 2. Groups without a root position are not renumbered.
    auto positioned = client.instance_group().find_many({fg::library_position.not_(std::nullopt)});
    positioned.order_by(fg::library_position.order(SortOrder::Asc));
    auto groups = TRY(positioned.run(c));
    std::int32_t rank = 0;
    for (const auto& g : groups)
        TRY(client.instance_group().update(fg::id.equals(g.id), {fg::group_index.set(rank++)}).run(c));
    return true;
}

// The first free name of "<base>", "<base> (1)", ...
Result<std::string> unique_folder_name(repos::Connection& c, const repos::DbClient& client, const std::string& base) {
    // Tries the bare name first, then counts up until a lookup finds nothing: with "New Folder"
    // and "New Folder (1)" taken, the result is "New Folder (2)". The lookups use the caller's
    // connection, so they belong to the transaction that creates the folder.
    std::string candidate = base;
    for (std::int64_t k = 1;; ++k) {
        auto taken = TRY(client.instance_group().find_first({fg::name.equals(candidate)}).run(c));
        if (!taken) return candidate;
        candidate = base + " (" + std::to_string(k) + ")";
    }
}

// A new folder made of `instances`, inside one transaction: at the root
// position of `target` when it stands at the root (later root items move one
// place on), else at the end of the root; then each instance moved into it.
// The folder and the answers touched.
Result<std::pair<GroupId, std::vector<QueryKey>>> folder_from_instances_in(repos::Connection& c,
                                                                          const repos::DbClient& client, GroupId D,
                                                                          const std::vector<InstanceId>& instances,
                                                                          std::optional<InstanceId> target) {
    const std::string name = TRY(unique_folder_name(c, client, "New Folder"));
    std::optional<std::int32_t> position;
    if (target) {
        auto row = TRY(client.instance().find_unique(fi::id.equals(target->value)).run(c));
        // A target that is missing, lies in a folder or has no root position is no error; the new
        // folder then goes to the end of the root.
        if (row && row->group_id == D.value && row->library_position) position = row->library_position;
    }
    // Counted before the folder is created, so it is the next number after a gapless run from 0:
    // with 3 groups present the new one gets 3.
    const auto group_index = static_cast<std::int32_t>(TRY(client.instance_group().count({}).run(c)));
    std::int32_t at = 0;
    if (position) {
        at = *position;
        // Must run before the create, or the new folder would be shifted too. The target moves as
        // well: with the target at 2, it and all later root items go up by one, and the folder
        // takes the freed 2.
        TRY(client.instance().update_many({fi::library_position.gte(at)}, {fi::library_position.increment(1)}).run(c));
        TRY(client.instance_group().update_many({fg::library_position.gte(at)}, {fg::library_position.increment(1)}).run(c));
    } else {
        at = TRY(last_library_root_position(c, client)) + 1;
    }
    auto created = TRY(client.instance_group().create(name, group_index, {fg::library_position.set(at)}).run(c));
    const GroupId folder{created.id};
    std::vector<QueryKey> events{instance::keys::kGetGroups, instance::keys::kGetAllInstances};
    for (const auto id : instances) {
        // Each instance is sent to the end of the folder in turn, so the order of `instances` sets
        // their order there. An error from one of the moves is passed up and ends the whole
        // operation.
        const MoveInstanceTarget to_end{serde::kind<MoveInstanceTargetKind::EndOfGroup>, folder};
        auto moved = TRY(move_instance_on(c, client, D, id, to_end));
        // Keys are appended as they come, so the same key may appear more than once.
        events.insert(events.end(), moved.begin(), moved.end());
    }
    return std::pair{folder, std::move(events)};
}

}  // namespace

// The name is checked before the database is touched. No order lock is taken, since the update
// changes no index or position.
rt::Task<Result<void>> rename_group(InstanceManagerRef self, GroupId group, std::string name) {
    CO_TRY_VOID(rt_path::check_ui_name(name, "group", "name"));
    auto update = self.app->db_client->instance_group().update(fg::id.equals(group.value), {fg::name.set(std::move(name))});
    CO_TRY(auto updated, co_await update.exec());
    (void)updated;
    announce_group_change(self.app);
    co_return ok();
}

// Deletes the folder but keeps its instances, which go to the default group. The default group
// itself is refused, as it is where they go.
rt::Task<Result<void>> delete_group(InstanceManagerRef self, GroupId group) {
    CO_TRY(const GroupId default_group, co_await get_default_group(self));
    if (group == default_group) co_return default_group_delete_refused();
    const auto& client = *self.app->db_client;
    // Held from the count to the batch, so that operations taking the same lock cannot move an
    // instance into the folder in between.
    auto order = co_await self->index_lock.lock();
    auto counting = client.instance().count({fi::group_id.equals(group.value)});
    CO_TRY(const auto count, co_await counting.exec());
    if (count == 0) {
        auto remove = client.instance_group().delete_(fg::id.equals(group.value));
        CO_TRY(auto removed, co_await remove.exec());
        (void)removed;
    } else {
        auto counting_default = client.instance().count({fi::group_id.equals(default_group.value)});
        CO_TRY(const auto in_default, co_await counting_default.exec());
        // Every moved index is raised by the number of instances in the default group, which keeps
        // their order among themselves: with 4 there, indices 0 and 1 become 4 and 5.
        auto move = client.instance().update_many(
            {fi::group_id.equals(group.value)},
            {fi::group_id.set(default_group.value), fi::index.increment(static_cast<std::int32_t>(in_default))});
        auto remove = client.instance_group().delete_(fg::id.equals(group.value));
        // The move stands first in the batch because the group's row can go only once no instance
        // refers to it. Together they succeed or fail as one.
        CO_TRY(auto done, co_await client._batch(std::move(move), std::move(remove)));
        (void)done;
    }
    announce_group_change(self.app);
    co_return ok();
}

// Deletes the folder along with what it holds. The order lock is not taken here: delete_instances
// takes it itself when it removes the rows, and waits for other locks before that.
rt::Task<Result<void>> delete_group_with_instances(InstanceManagerRef self, GroupId group) {
    CO_TRY(const GroupId default_group, co_await get_default_group(self));
    if (group == default_group) co_return default_group_delete_refused();
    const auto& client = *self.app->db_client;
    auto rows_query = client.instance().find_many({fi::group_id.equals(group.value)});
    CO_TRY(const auto rows, co_await rows_query.exec());
    {
        // An early check that can name the group in its message. The guard is gone before the
        // deletion starts, so the state may change in between; delete_instances checks again under
        // the write guard when it marks the instances.
        auto registry = co_await self->instances.read();
        for (const auto& row : rows) {
            auto it = registry->find(InstanceId{row.id});
            if (it == registry->end()) continue;
            const auto* data = it->second.data();
            if (data && data->state.kind() != domain::LaunchStateKind::Inactive)
                co_return Error::msg("Instance group cannot be deleted while instance " + std::to_string(row.id) +
                                     " is preparing or running; stop it first");
        }
    }
    std::vector<InstanceId> ids;
    for (const auto& row : rows) ids.push_back(InstanceId{row.id});
    // Passing the group makes the row deletion remove it explicitly, so a folder with no
    // instances, and thus an empty list of ids, is deleted as well.
    auto deleting = delete_instances(self, std::move(ids), group);
    CO_TRY_VOID(co_await std::move(deleting));
    announce_group_change(self.app);
    co_return ok();
}

// Runs the reads and shifts of move_group_in as one transaction under the order lock, so an error
// halfway leaves no half-shifted positions.
rt::Task<Result<void>> move_group(InstanceManagerRef self, GroupId group, MoveGroupTarget target) {
    const auto& client = *self.app->db_client;
    auto order = co_await self->index_lock.lock();
    auto work = [&client, group, target = std::move(target)](repos::Connection& c) -> Result<bool> {
        return repos::engine::atomically(c, [&] { return move_group_in(c, client, group, target); });
    };
    CO_TRY(const bool moved, co_await client.run<bool>(std::move(work)));
    if (moved) announce_group_change(self.app);
    co_return ok();
}

// Follows the naming of unique_folder_name, but outside a transaction and without the order lock.
// It reserves nothing: the name was free when looked up and may be taken by the time it is used.
rt::Task<Result<std::string>> generate_unique_folder_name(InstanceManagerRef self, std::string base) {
    const auto& client = *self.app->db_client;
    std::string candidate = base;
    for (std::int64_t k = 1;; ++k) {
        auto query = client.instance_group().find_first({fg::name.equals(candidate)});
        CO_TRY(auto taken, co_await query.exec());
        if (!taken) co_return candidate;
        candidate = base + " (" + std::to_string(k) + ")";
    }
}

rt::Task<Result<GroupId>> create_folder_from_instances(InstanceManagerRef self, std::vector<InstanceId> instances,
                                                       std::optional<InstanceId> target) {
    // Refused before any lock or lookup; otherwise an empty folder would be created.
    if (instances.empty()) co_return Error::msg("Cannot create folder from empty list of instances");
    // Before the order lock, because this lookup may need the order locks to create the group.
    CO_TRY(const GroupId default_group, co_await get_default_group(self));
    const auto& client = *self.app->db_client;
    auto order = co_await self->index_lock.lock();
    // The folder and every move into it, or none of them.
    auto work = [&client, default_group, instances = std::move(instances),
                 target](repos::Connection& c) -> Result<std::pair<GroupId, std::vector<QueryKey>>> {
        return repos::engine::atomically(
            c, [&] { return folder_from_instances_in(c, client, default_group, instances, target); });
    };
    auto creating = client.run<std::pair<GroupId, std::vector<QueryKey>>>(std::move(work));
    CO_TRY(auto created, co_await std::move(creating));
    // Sent only once the transaction has succeeded, so a failed attempt announces nothing.
    for (const auto& key : created.second) self.app->invalidate(key);
    co_return created.first;
}

}  // namespace tarnel::instance
