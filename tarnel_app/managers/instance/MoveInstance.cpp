/*
 * Moves an instance within the library and keeps two numberings in step: the index inside each
 * group, and the root position that default group instances share with folders. move_instance
 * takes index_lock and runs move_instance_on in a transaction on the database thread. There
 * move_instance_in reads where the instance is and where it goes, shifts its neighbours, writes
 * its row and dissolves a folder left with fewer than two instances. The query keys touched are
 * gathered in MoveTx and invalidated only after the transaction succeeded.
 */
#include "tarnel_app/managers/instance/LibraryOrder.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"

namespace tarnel::instance {
namespace {

namespace db = repos::db;
namespace fi = db::instance;
namespace fg = db::instance_group;
using repos::SortOrder;

constexpr const char* kMissingInstance = "InstanceId is not in database, this should never happen";

// Synchronous work on the database thread, inside the move's transaction,
// with the answers it touched.
struct MoveTx {
    // Both references are borrowed from the caller and must outlive the move.
    repos::Connection& c;
    const repos::DbClient& client;
    // May hold the same key more than once, for example when a move also dissolves a folder.
    std::vector<QueryKey> events;
};

Result<std::int32_t> count_in(MoveTx& tx, std::int32_t g) {
    // Callers use the count as the index after the last one: a group of three gives 3. An instance
    // moving within its own group is still counted, which shift_indexes makes up for.
    return static_cast<std::int32_t>(TRY(tx.client.instance().count({fi::group_id.equals(g)}).run(tx.c)));
}

Result<void> shift_instances(MoveTx& tx, std::vector<fi::WhereParam> where, fi::SetParam set) {
    TRY(tx.client.instance().update_many(std::move(where), {std::move(set)}).run(tx.c));
    return ok();
}

Result<void> shift_groups(MoveTx& tx, std::vector<fg::WhereParam> where, fg::SetParam set) {
    TRY(tx.client.instance_group().update_many(std::move(where), {std::move(set)}).run(tx.c));
    return ok();
}

// Where an instance sits: its group, its index there, and its position in
// the root of the library (instances of the default group only).
struct Place {
    std::int32_t group = 0;
    std::int32_t index = 0;
    // Empty for an instance inside a folder.
    std::optional<std::int32_t> root_position;
};

Result<std::optional<fi::Data>> instance_row(MoveTx& tx, InstanceId id) {
    return tx.client.instance().find_unique(fi::id.equals(id.value)).run(tx.c);
}

Result<Place> current_place(MoveTx& tx, InstanceId instance) {
    auto row = TRY(instance_row(tx, instance));
    if (!row) return Error::msg(kMissingInstance);
    return Place{row->group_id, row->index, row->library_position};
}

// Where `target` puts an instance, one function per kind of target (D: the default group).
Result<Place> before_instance(MoveTx& tx, InstanceId other) {
    auto row = TRY(instance_row(tx, other));
    if (!row) return Error::msg(kMissingInstance);
    // The instance takes over the other's index and root position; the shifts later push the other
    // one back. Inside a folder the root position is empty and stays so.
    return Place{row->group_id, row->index, row->library_position};
}

Result<Place> beginning_of_group(MoveTx& tx, std::int32_t D, std::int32_t G) {
    Place to{G, 0, std::nullopt};
    if (G == D) {
        // Only instances are searched, not folders. With folders at 0 and 1 and the first instance
        // at 2 the result is 2, so the folders above stay in front.
        auto q = tx.client.instance().find_first({fi::group_id.equals(D), fi::library_position.not_(std::nullopt)});
        q.order_by(fi::library_position.order(SortOrder::Asc));
        auto lowest = TRY(q.run(tx.c));
        to.root_position = lowest ? *lowest->library_position : 0;
    }
    auto q = tx.client.instance().find_first({fi::group_id.equals(G)});
    q.order_by(fi::index.order(SortOrder::Asc));
    auto first = TRY(q.run(tx.c));
    // One below the lowest index sorts first: a lowest index of 0 gives -1. Indexes can therefore
    // be negative, so do not take 0 as the start of a group.
    to.index = first ? first->index - 1 : 0;
    return to;
}

Result<Place> end_of_group(MoveTx& tx, std::int32_t D, std::int32_t G) {
    // The index past the last one; for a folder this is the whole answer, as only the default
    // group needs a root position too.
    Place to{G, TRY(count_in(tx, G)), std::nullopt};
    if (G == D) {
        auto qi = tx.client.instance().find_first({fi::group_id.equals(D), fi::library_position.not_(std::nullopt)});
        qi.order_by(fi::library_position.order(SortOrder::Desc));
        auto top_instance = TRY(qi.run(tx.c));
        auto qg = tx.client.instance_group().find_first({fg::library_position.not_(std::nullopt)});
        qg.order_by(fg::library_position.order(SortOrder::Desc));
        auto top_group = TRY(qg.run(tx.c));
        const std::int32_t a = top_instance ? *top_instance->library_position : 0;
        const std::int32_t b = top_group ? *top_group->library_position : 0;
        // Instances and folders share the root numbering, so the end lies past the higher of the
        // two: an instance at 5 and a folder at 7 give 8. An empty root gives 1.
        to.root_position = std::max(a, b) + 1;
    }
    return to;
}

Result<Place> before_group(MoveTx& tx, std::int32_t D, GroupId group) {
    auto folder = TRY(tx.client.instance_group().find_unique(fg::id.equals(group.value)).run(tx.c));
    if (!folder) return Error::msg("GroupId is not in database");
    // The place is the folder's own root position, so a group without one cannot be a target.
    if (!folder->library_position) return Error::msg("Target folder has no libraryPosition");
    // The instance goes to the root, not into the folder. Its root position puts it before the
    // folder, while its index in the default group is simply the last.
    return Place{D, TRY(count_in(tx, D)), folder->library_position};
}

Result<Place> target_place(MoveTx& tx, std::int32_t D, const MoveInstanceTarget& target) {
    switch (target.kind()) {
        case MoveInstanceTargetKind::BeforeInstance:
            return before_instance(tx, target.get<MoveInstanceTargetKind::BeforeInstance>());
        case MoveInstanceTargetKind::BeginningOfGroup:
            return beginning_of_group(tx, D, target.get<MoveInstanceTargetKind::BeginningOfGroup>().value);
        case MoveInstanceTargetKind::EndOfGroup:
            return end_of_group(tx, D, target.get<MoveInstanceTargetKind::EndOfGroup>().value);
        case MoveInstanceTargetKind::BeforeGroup:
            return before_group(tx, D, target.get<MoveInstanceTargetKind::BeforeGroup>());
    }
    // Reached only if the kind matches none of the cases, and then nothing has been written yet.
    return Error::msg("unknown move target");
}

// Root positions: makes room at the new one, closes the gap of one leaving the root.
Result<void> shift_root_positions(MoveTx& tx, std::int32_t D, InstanceId instance, const Place& from, const Place& to) {
    const auto& L = to.root_position;
    // Nothing needs to shift when the instance already has this root position.
    if (to.group == D && L && from.root_position != L) {
        // Instances and folders from the new position on move up together. With A at 0, folder F
        // at 1 and B at 2, moving B before F puts F at 2 and leaves 1 for B, which is excluded
        // here because write_place sets its position. A move within the root does not close the
        // gap at the old position.
        TRY(shift_instances(tx, {fi::group_id.equals(D), fi::library_position.gte(*L), fi::id.not_(instance.value)},
                            fi::library_position.increment(1)));
        TRY(shift_groups(tx, {fg::library_position.gte(*L)}, fg::library_position.increment(1)));
    }
    // Cannot run together with the block above, since one needs the default group as the target
    // and the other rules it out.
    if (from.group == D && to.group != D && from.root_position) {
        const std::int32_t P0 = *from.root_position;
        TRY(shift_instances(tx, {fi::group_id.equals(D), fi::library_position.gt(P0)}, fi::library_position.decrement(1)));
        TRY(shift_groups(tx, {fg::library_position.gt(P0)}, fg::library_position.decrement(1)));
    }
    return ok();
}

// Indexes: closes the gap the instance leaves and makes room where it goes;
// the index it gets.
Result<std::int32_t> shift_indexes(MoveTx& tx, const Place& from, const Place& to) {
    const std::int32_t G0 = from.group, I0 = from.index, G = to.group, I = to.index;
    // Moving towards the end: the target index was read with the instance still in place, so
    // closing its gap lowers it by one. Moving index 1 before index 4 turns 2 and 3 into 1 and 2,
    // and the instance gets 3.
    if (G == G0 && I0 < I) {
        TRY(shift_instances(tx, {fi::group_id.equals(G), fi::index.gt(I0), fi::index.lt(I)}, fi::index.decrement(1)));
        return I - 1;
    }
    // Moving towards the front: only the rows between the two places move up. Moving index 3
    // before index 1 turns 1 and 2 into 2 and 3, and the instance gets 1.
    if (G == G0) {
        TRY(shift_instances(tx, {fi::group_id.equals(G), fi::index.gte(I), fi::index.lt(I0)}, fi::index.increment(1)));
        return I;
    }
    // Between groups the two ranges are independent, so the target index holds as it was read.
    TRY(shift_instances(tx, {fi::group_id.equals(G0), fi::index.gt(I0)}, fi::index.decrement(1)));
    TRY(shift_instances(tx, {fi::group_id.equals(G), fi::index.gte(I)}, fi::index.increment(1)));
    return I;
}

Result<void> write_place(MoveTx& tx, std::int32_t D, InstanceId instance, const Place& to, std::int32_t index) {
    // Group, index and root position change in one update. Inside a folder the root position is
    // cleared, which keeps folder instances out of the root numbering.
    TRY(tx.client.instance()
            .update(fi::id.equals(instance.value), {fi::group_id.set(to.group), fi::index.set(index),
                                                    fi::library_position.set(to.group == D ? to.root_position : std::nullopt)})
            .run(tx.c));
    tx.events.push_back(instance::keys::kGetGroups);
    tx.events.push_back(instance::keys::kGetAllInstances);
    return ok();
}

// Declared ahead because dissolving a folder moves its last instance with this same function.
Result<void> move_instance_in(MoveTx& tx, std::int32_t D, InstanceId instance, const MoveInstanceTarget& target);

// The folder `G0` the instance left, when that keeps fewer than two instances:
// an empty one is deleted, the last instance of one goes to the end of the root.
Result<void> dissolve_left_folder(MoveTx& tx, std::int32_t D, std::int32_t G0) {
    // Counted after the instance's row was written, so it no longer counts here.
    const std::int32_t left = TRY(count_in(tx, G0));
    if (left == 0) {
        TRY(tx.client.instance_group().delete_(fg::id.equals(G0)).run(tx.c));
        tx.events.push_back(instance::keys::kGetGroups);
    } else if (left == 1) {
        auto last = TRY(tx.client.instance().find_first({fi::group_id.equals(G0)}).run(tx.c));
        if (last) {
            const MoveInstanceTarget to_root{serde::kind<MoveInstanceTargetKind::EndOfGroup>, GroupId{D}};
            // The recursion ends after one more step: that move empties the folder, so the nested
            // call counts zero and deletes it. A folder of A and B from which A is moved thus
            // sends B to the root and disappears.
            return move_instance_in(tx, D, InstanceId{last->id}, to_root);
        }
    }
    return ok();
}

// The whole move: where the instance is and goes, root positions, indexes,
// the instance itself, then the folder it left.
Result<void> move_instance_in(MoveTx& tx, std::int32_t D, InstanceId instance, const MoveInstanceTarget& target) {
    // Both places are read before any row changes, because the shifts are worked out from the old
    // numbers.
    const Place from = TRY(current_place(tx, instance));
    const Place to = TRY(target_place(tx, D, target));
    // Reached for example when the target is the instance itself; no row is written and no key is
    // recorded.
    if (to.group == from.group && to.index == from.index) return ok();
    // The shifts run before the instance's own row is written. shift_indexes does not exclude the
    // instance by id, so a row already at its new index could be shifted with its neighbours.
    TRY(shift_root_positions(tx, D, instance, from, to));
    const std::int32_t index = TRY(shift_indexes(tx, from, to));
    TRY(write_place(tx, D, instance, to, index));
    // The default group is never dissolved, and a move within one folder leaves its count
    // unchanged.
    if (from.group != D && from.group != to.group) return dissolve_left_folder(tx, D, from.group);
    return ok();
}

}  // namespace

Result<std::vector<QueryKey>> move_instance_on(repos::Connection& c, const repos::DbClient& client,
                                               GroupId default_group, InstanceId instance,
                                               const MoveInstanceTarget& target) {
    MoveTx tx{c, client, {}};
    // On an error, changes already made are left to the caller's transaction to undo.
    TRY(move_instance_in(tx, default_group.value, instance, target));
    return std::move(tx.events);
}

rt::Task<Result<void>> move_instance(InstanceManagerRef self, InstanceId instance, MoveInstanceTarget target) {
    // Read before index_lock is taken, to keep the lock order.
    CO_TRY(auto default_group, co_await get_default_group(self));
    const auto& client = *self.app->db_client;
    // Held until the function returns, so no other change of the order comes between the first
    // read and the invalidations.
    auto order = co_await self->index_lock.lock();
    // The move and the folder it dissolves, in one transaction.
    auto work = [&client, D = default_group.value, instance,
                 target = std::move(target)](repos::Connection& c) -> Result<std::vector<QueryKey>> {
        return repos::engine::atomically(c, [&] { return move_instance_on(c, client, GroupId{D}, instance, target); });
    };
    auto moving = client.run<std::vector<QueryKey>>(std::move(work));
    // A failed move returns here, so nothing is invalidated for it.
    CO_TRY(const auto events, co_await std::move(moving));
    for (const auto& key : events) self.app->invalidate(key);
    co_return ok();
}

}  // namespace tarnel::instance
