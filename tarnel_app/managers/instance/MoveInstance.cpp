#include "tarnel_app/managers/instance/LibraryOrder.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/InstanceGroup.hpp"

namespace tarnel::instance {
namespace {

namespace db = repos::db;
using repos::SortOrder;
using InstanceTag = db::instance::Tag;
using GroupTag = db::instance_group::Tag;

constexpr const char* kMissingInstance = "InstanceId is not in database, this should never happen";

struct MovePlan {
    std::vector<repos::UpdateMany<InstanceTag>> instance_shifts;  // root instances first, then indexes
    std::vector<repos::UpdateMany<GroupTag>> group_shifts;
    std::optional<repos::Update<InstanceTag>> own;
};

// Every statement of a move in one transaction: root positions, indexes, then the instance itself.
rt::Task<Result<void>> run_plan(const repos::DbClient& client, MovePlan plan) {
    auto work = [plan = std::move(plan)](repos::Connection& c) -> Result<std::int64_t> {
        return repos::engine::atomically(c, [&]() -> Result<std::int64_t> {
            for (const auto& q : plan.group_shifts)
                if (auto r = q.run(c); !r.ok()) return std::move(r).error();
            for (const auto& q : plan.instance_shifts)
                if (auto r = q.run(c); !r.ok()) return std::move(r).error();
            auto r = plan.own->run(c);
            if (!r.ok()) return std::move(r).error();
            return std::int64_t{1};
        });
    };
    auto done = co_await client.run<std::int64_t>(std::move(work));
    if (!done.ok()) co_return std::move(done).error();
    co_return ok();
}

}  // namespace

rt::Task<Result<void>> move_instance(InstanceManagerRef self, InstanceId instance, MoveInstanceTarget target) {
    CO_TRY(auto default_group, co_await get_default_group(self));
    const std::int32_t D = default_group.value;
    const auto& client = *self.app->db_client;
    auto order = co_await self->index_lock.lock();

    auto find_row = [&](InstanceId id) { return client.instance().find_unique(db::instance::id.equals(id.value)); };
    auto count_in = [&](std::int32_t g) { return client.instance().count({db::instance::group_id.equals(g)}); };

    auto own_query = find_row(instance);
    CO_TRY(auto own_row, co_await own_query.exec());
    if (!own_row) co_return Error::msg(kMissingInstance);
    const std::int32_t G0 = own_row->group_id, I0 = own_row->index;
    const std::optional<std::int32_t> P0 = own_row->library_position;

    std::int32_t G = 0, I = 0;
    std::optional<std::int32_t> L;
    switch (target.kind()) {
        case MoveInstanceTargetKind::BeforeInstance: {
            auto other_query = find_row(target.get<MoveInstanceTargetKind::BeforeInstance>());
            CO_TRY(auto other, co_await other_query.exec());
            if (!other) co_return Error::msg(kMissingInstance);
            G = other->group_id;
            I = other->index;
            L = other->library_position;
            break;
        }
        case MoveInstanceTargetKind::BeginningOfGroup: {
            G = target.get<MoveInstanceTargetKind::BeginningOfGroup>().value;
            if (G == D) {
                auto q = client.instance().find_first({db::instance::group_id.equals(D), db::instance::library_position.not_(std::nullopt)});
                q.order_by(db::instance::library_position.order(SortOrder::Asc));
                CO_TRY(auto lowest, co_await q.exec());
                L = lowest ? *lowest->library_position : 0;
            }
            auto q = client.instance().find_first({db::instance::group_id.equals(G)});
            q.order_by(db::instance::index.order(SortOrder::Asc));
            CO_TRY(auto first, co_await q.exec());
            I = first ? first->index - 1 : 0;
            break;
        }
        case MoveInstanceTargetKind::EndOfGroup: {
            G = target.get<MoveInstanceTargetKind::EndOfGroup>().value;
            auto counting = count_in(G);
            CO_TRY(auto count, co_await counting.exec());
            I = static_cast<std::int32_t>(count);
            if (G == D) {
                auto qi = client.instance().find_first({db::instance::group_id.equals(D), db::instance::library_position.not_(std::nullopt)});
                qi.order_by(db::instance::library_position.order(SortOrder::Desc));
                CO_TRY(auto top_instance, co_await qi.exec());
                auto qg = client.instance_group().find_first({db::instance_group::library_position.not_(std::nullopt)});
                qg.order_by(db::instance_group::library_position.order(SortOrder::Desc));
                CO_TRY(auto top_group, co_await qg.exec());
                const std::int32_t a = top_instance ? *top_instance->library_position : 0;
                const std::int32_t b = top_group ? *top_group->library_position : 0;
                L = std::max(a, b) + 1;
            }
            break;
        }
        case MoveInstanceTargetKind::BeforeGroup: {
            auto q = client.instance_group().find_unique(
                db::instance_group::id.equals(target.get<MoveInstanceTargetKind::BeforeGroup>().value));
            CO_TRY(auto folder, co_await q.exec());
            if (!folder) co_return Error::msg("GroupId is not in database");
            if (!folder->library_position) co_return Error::msg("Target folder has no libraryPosition");
            G = D;
            auto counting = count_in(D);
            CO_TRY(auto count, co_await counting.exec());
            I = static_cast<std::int32_t>(count);
            L = folder->library_position;
            break;
        }
    }

    if (G == G0 && I == I0) co_return ok();

    MovePlan plan;
    namespace fi = db::instance;
    namespace fg = db::instance_group;
    // Root positions: make room at the new one, close the gap of one leaving the root.
    if (G == D && L && P0 != L) {
        plan.instance_shifts.push_back(client.instance().update_many(
            {fi::group_id.equals(D), fi::library_position.gte(*L), fi::id.not_(instance.value)},
            {fi::library_position.increment(1)}));
        plan.group_shifts.push_back(client.instance_group().update_many({fg::library_position.gte(*L)},
                                                                        {fg::library_position.increment(1)}));
    }
    if (G0 == D && G != D && P0) {
        plan.instance_shifts.push_back(client.instance().update_many(
            {fi::group_id.equals(D), fi::library_position.gt(*P0)}, {fi::library_position.decrement(1)}));
        plan.group_shifts.push_back(
            client.instance_group().update_many({fg::library_position.gt(*P0)}, {fg::library_position.decrement(1)}));
    }
    std::int32_t F = I;
    if (G == G0 && I0 < I) {
        plan.instance_shifts.push_back(client.instance().update_many(
            {fi::group_id.equals(G), fi::index.gt(I0), fi::index.lt(I)}, {fi::index.decrement(1)}));
        F = I - 1;
    } else if (G == G0) {
        plan.instance_shifts.push_back(client.instance().update_many(
            {fi::group_id.equals(G), fi::index.gte(I), fi::index.lt(I0)}, {fi::index.increment(1)}));
    } else {
        plan.instance_shifts.push_back(
            client.instance().update_many({fi::group_id.equals(G0), fi::index.gt(I0)}, {fi::index.decrement(1)}));
        plan.instance_shifts.push_back(
            client.instance().update_many({fi::group_id.equals(G), fi::index.gte(I)}, {fi::index.increment(1)}));
    }
    plan.own = client.instance().update(
        fi::id.equals(instance.value),
        {fi::group_id.set(G), fi::index.set(F), fi::library_position.set(G == D ? L : std::nullopt)});
    CO_TRY_VOID(co_await run_plan(client, std::move(plan)));

    self.app->invalidate(instance::keys::kGetGroups);
    self.app->invalidate(instance::keys::kGetAllInstances);

    if (G0 != D && G0 != G) {
        auto counting = count_in(G0);
        CO_TRY(auto left, co_await counting.exec());
        if (left == 0) {
            auto remove = client.instance_group().delete_(fg::id.equals(G0));
            CO_TRY(auto removed, co_await remove.exec());
            (void)removed;
            self.app->invalidate(instance::keys::kGetGroups);
        } else if (left == 1) {
            auto q = client.instance().find_first({fi::group_id.equals(G0)});
            CO_TRY(auto last, co_await q.exec());
            if (last) {
                order.unlock();
                MoveInstanceTarget to_root{serde::kind<MoveInstanceTargetKind::EndOfGroup>, default_group};
                const InstanceId last_id{last->id};
                co_return co_await move_instance(self, last_id, std::move(to_root));
            }
        }
    }
    co_return ok();
}

}  // namespace tarnel::instance
