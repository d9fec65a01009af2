/*
 * Adds an instance row at the front of its group, replacing a row that still claims the same
 * folder name. The database work runs first, under the order lock. The in-memory registry is
 * touched only after that lock is released, and only when a row was replaced.
 */
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/LibraryOrder.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"

namespace tarnel::instance {

namespace db = repos::db;
using repos::SortOrder;

rt::Task<Result<AddedRow>> add_instance_row(InstanceManagerRef self, std::string name, rt_path::FolderName shortpath,
                                            GroupId group, GroupId default_group) {
    const auto& client = *self.app->db_client;
    AddedRow added;
    auto first = client.instance().find_first({db::instance::group_id.equals(group.value)});
    first.order_by(db::instance::index.order(SortOrder::Asc));
    CO_TRY(auto first_row, co_await first.exec());
    // One below the group's lowest index puts the new row first without renumbering the others: a
    // lowest of 0 gives -1. An empty group starts at 0.
    const std::int32_t index = first_row ? first_row->index - 1 : 0;

    std::vector<db::instance::SetParam> optional;
    // Only a row in the default group gets a root position; for another group the field is left
    // unset.
    if (group == default_group) {
        auto root_instance = client.instance().find_first(
            {db::instance::group_id.equals(default_group.value), db::instance::library_position.not_(std::nullopt)});
        root_instance.order_by(db::instance::library_position.order(SortOrder::Asc));
        CO_TRY(auto lowest_instance, co_await root_instance.exec());
        auto root_group = client.instance_group().find_first({db::instance_group::library_position.not_(std::nullopt)});
        root_group.order_by(db::instance_group::library_position.order(SortOrder::Asc));
        CO_TRY(auto lowest_group, co_await root_group.exec());
        // Loose instances and folders share one run of root positions, so the lower of the two
        // minima counts. With an instance at 3 and a folder at 1, the new row gets 0; an empty
        // root also gives 0.
        std::optional<std::int32_t> lowest;
        if (lowest_instance) lowest = lowest_instance->library_position;
        if (lowest_group && (!lowest || *lowest_group->library_position < *lowest)) lowest = lowest_group->library_position;
        optional.push_back(db::instance::library_position.set(lowest ? *lowest - 1 : 0));
    }

    // Read before the delete below, because afterwards the old id could no longer be found for the
    // registry cleanup.
    auto stale = client.instance().find_unique(db::instance::shortpath.equals(shortpath.str()));
    CO_TRY(auto stale_row, co_await stale.exec());
    if (stale_row) added.stale = InstanceId{stale_row->id};

    auto remove = client.instance().delete_many({db::instance::shortpath.equals(shortpath.str())});
    auto create = client.instance().create(name, shortpath.str(), index, db::instance_group::id.equals(group.value),
                                           std::move(optional));
    // One batch, delete first: the old row must give up the unique shortpath before the new row
    // takes it. Slot 1 holds the result of the create.
    CO_TRY(auto batch, co_await client._batch(std::move(remove), std::move(create)));
    added.id = InstanceId{std::get<1>(batch).id};
    co_return added;
}

// Erases the entry only while it still carries this folder name; a missing id or an entry with
// another name is left alone.
void forget_stale_entry(InstanceMap& registry, InstanceId stale, const rt_path::FolderName& shortpath) {
    auto it = registry.find(stale);
    if (it != registry.end() && it->second.shortpath == shortpath) registry.erase(it);
}

rt::Task<Result<InstanceId>> add_instance(InstanceManagerRef self, std::string name, rt_path::FolderName shortpath,
                                          GroupId group) {
    // Must come before `index_lock`: the lookup may create the group, which takes the order locks
    // itself.
    CO_TRY(auto default_group, co_await get_default_group(self));
    std::optional<AddedRow> added;
    {
        // The guard ends with this block, so the order lock is not held while the registry is
        // awaited below.
        auto order = co_await self->index_lock.lock();
        auto adding = add_instance_row(self, std::move(name), shortpath, group, default_group);
        CO_TRY(added, co_await std::move(adding));
    }
    // The stale row's registry entry must not keep pointing at the folder now owned by the new instance.
    if (added->stale) {
        auto registry = co_await self->instances.write();
        forget_stale_entry(*registry, *added->stale, shortpath);
    }
    co_return added->id;
}

}  // namespace tarnel::instance
