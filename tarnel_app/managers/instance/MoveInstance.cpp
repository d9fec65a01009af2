#include "tarnel_app/managers/instance/LibraryOrder.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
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
    repos::Connection& c;
    const repos::DbClient& client;
    std::vector<QueryKey> events;
};

Result<std::int32_t> count_in(MoveTx& tx, std::int32_t g) {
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

// The whole move: reads, root positions, indexes, the instance itself, then
// the folder it left when that keeps fewer than two instances (an empty one
// is deleted, the last instance of one goes to the end of the root).
Result<void> move_instance_in(MoveTx& tx, std::int32_t D, InstanceId instance, const MoveInstanceTarget& target) {
    const auto& client = tx.client;
    auto c_row = [&](InstanceId id) { return client.instance().find_unique(fi::id.equals(id.value)).run(tx.c); };

    auto own_row = TRY(c_row(instance));
    if (!own_row) return Error::msg(kMissingInstance);
    const std::int32_t G0 = own_row->group_id, I0 = own_row->index;
    const std::optional<std::int32_t> P0 = own_row->library_position;

    std::int32_t G = 0, I = 0;
    std::optional<std::int32_t> L;
    switch (target.kind()) {
        case MoveInstanceTargetKind::BeforeInstance: {
            auto other = TRY(c_row(target.get<MoveInstanceTargetKind::BeforeInstance>()));
            if (!other) return Error::msg(kMissingInstance);
            G = other->group_id;
            I = other->index;
            L = other->library_position;
            break;
        }
        case MoveInstanceTargetKind::BeginningOfGroup: {
            G = target.get<MoveInstanceTargetKind::BeginningOfGroup>().value;
            if (G == D) {
                auto q = client.instance().find_first({fi::group_id.equals(D), fi::library_position.not_(std::nullopt)});
                q.order_by(fi::library_position.order(SortOrder::Asc));
                auto lowest = TRY(q.run(tx.c));
                L = lowest ? *lowest->library_position : 0;
            }
            auto q = client.instance().find_first({fi::group_id.equals(G)});
            q.order_by(fi::index.order(SortOrder::Asc));
            auto first = TRY(q.run(tx.c));
            I = first ? first->index - 1 : 0;
            break;
        }
        case MoveInstanceTargetKind::EndOfGroup: {
            G = target.get<MoveInstanceTargetKind::EndOfGroup>().value;
            I = TRY(count_in(tx, G));
            if (G == D) {
                auto qi = client.instance().find_first({fi::group_id.equals(D), fi::library_position.not_(std::nullopt)});
                qi.order_by(fi::library_position.order(SortOrder::Desc));
                auto top_instance = TRY(qi.run(tx.c));
                auto qg = client.instance_group().find_first({fg::library_position.not_(std::nullopt)});
                qg.order_by(fg::library_position.order(SortOrder::Desc));
                auto top_group = TRY(qg.run(tx.c));
                const std::int32_t a = top_instance ? *top_instance->library_position : 0;
                const std::int32_t b = top_group ? *top_group->library_position : 0;
                L = std::max(a, b) + 1;
            }
            break;
        }
        case MoveInstanceTargetKind::BeforeGroup: {
            auto folder = TRY(client.instance_group()
                                  .find_unique(fg::id.equals(target.get<MoveInstanceTargetKind::BeforeGroup>().value))
                                  .run(tx.c));
            if (!folder) return Error::msg("GroupId is not in database");
            if (!folder->library_position) return Error::msg("Target folder has no libraryPosition");
            G = D;
            I = TRY(count_in(tx, D));
            L = folder->library_position;
            break;
        }
    }

    if (G == G0 && I == I0) return ok();

    // Root positions: make room at the new one, close the gap of one leaving the root.
    if (G == D && L && P0 != L) {
        TRY(shift_instances(tx, {fi::group_id.equals(D), fi::library_position.gte(*L), fi::id.not_(instance.value)},
                            fi::library_position.increment(1)));
        TRY(shift_groups(tx, {fg::library_position.gte(*L)}, fg::library_position.increment(1)));
    }
    if (G0 == D && G != D && P0) {
        TRY(shift_instances(tx, {fi::group_id.equals(D), fi::library_position.gt(*P0)}, fi::library_position.decrement(1)));
        TRY(shift_groups(tx, {fg::library_position.gt(*P0)}, fg::library_position.decrement(1)));
    }
    std::int32_t F = I;
    if (G == G0 && I0 < I) {
        TRY(shift_instances(tx, {fi::group_id.equals(G), fi::index.gt(I0), fi::index.lt(I)}, fi::index.decrement(1)));
        F = I - 1;
    } else if (G == G0) {
        TRY(shift_instances(tx, {fi::group_id.equals(G), fi::index.gte(I), fi::index.lt(I0)}, fi::index.increment(1)));
    } else {
        TRY(shift_instances(tx, {fi::group_id.equals(G0), fi::index.gt(I0)}, fi::index.decrement(1)));
        TRY(shift_instances(tx, {fi::group_id.equals(G), fi::index.gte(I)}, fi::index.increment(1)));
    }
    TRY(client.instance()
            .update(fi::id.equals(instance.value),
                    {fi::group_id.set(G), fi::index.set(F), fi::library_position.set(G == D ? L : std::nullopt)})
            .run(tx.c));
    tx.events.push_back(instance::keys::kGetGroups);
    tx.events.push_back(instance::keys::kGetAllInstances);

    if (G0 != D && G0 != G) {
        const std::int32_t left = TRY(count_in(tx, G0));
        if (left == 0) {
            TRY(client.instance_group().delete_(fg::id.equals(G0)).run(tx.c));
            tx.events.push_back(instance::keys::kGetGroups);
        } else if (left == 1) {
            auto last = TRY(client.instance().find_first({fi::group_id.equals(G0)}).run(tx.c));
            if (last) {
                const MoveInstanceTarget to_root{serde::kind<MoveInstanceTargetKind::EndOfGroup>, GroupId{D}};
                return move_instance_in(tx, D, InstanceId{last->id}, to_root);
            }
        }
    }
    return ok();
}

}  // namespace

Result<std::vector<QueryKey>> move_instance_on(repos::Connection& c, const repos::DbClient& client,
                                               GroupId default_group, InstanceId instance,
                                               const MoveInstanceTarget& target) {
    MoveTx tx{c, client, {}};
    TRY(move_instance_in(tx, default_group.value, instance, target));
    return std::move(tx.events);
}

rt::Task<Result<void>> move_instance(InstanceManagerRef self, InstanceId instance, MoveInstanceTarget target) {
    CO_TRY(auto default_group, co_await get_default_group(self));
    const auto& client = *self.app->db_client;
    auto order = co_await self->index_lock.lock();
    // The move and the folder it dissolves, in one transaction.
    auto work = [&client, D = default_group.value, instance,
                 target = std::move(target)](repos::Connection& c) -> Result<std::vector<QueryKey>> {
        return repos::engine::atomically(c, [&] { return move_instance_on(c, client, GroupId{D}, instance, target); });
    };
    auto moving = client.run<std::vector<QueryKey>>(std::move(work));
    CO_TRY(const auto events, co_await std::move(moving));
    for (const auto& key : events) self.app->invalidate(key);
    co_return ok();
}

}  // namespace tarnel::instance
