#include "tarnel_app/managers/instance/Registry.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/instance/Scan.hpp"
#include "tarnel_app/managers/instance/tests/RegistryFixture.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Timeout.hpp"

namespace tarnel::instance_test {
namespace {

using domain::LaunchState;
using domain::LaunchStateKind;

constexpr InstanceId kMissing{99};

// Two scanned instances: a valid one and one whose instance.json does not read.
struct Registry : Library {
    Registry() {
        make_folder("valid", "Valid");
        fs::create_directories(root / "instances/invalid");
        std::ofstream(root / "instances/invalid/instance.json") << "{";
        EXPECT_TRUE(run(instance::scan_instances(manager())).ok());
        const auto rows = run(client().instance().find_many({}).exec());
        for (const auto& row : rows.value()) (row.shortpath == "valid" ? kValid : kInvalid) = InstanceId{row.id};
        EXPECT_TRUE(registry()->at(kValid).data());
        EXPECT_FALSE(registry()->at(kInvalid).data());
    }
    LaunchStateKind kind(InstanceId id) { return registry()->at(id).data()->state.kind(); }
    InstanceId kValid, kInvalid;
};

// Every change of a launch state names the instance it fails for: an id with
// no entry, an entry that is invalid; a decision's own refusal leaves the
// state as it was.
TEST(LaunchStateChange, AChangeOfAMissingOrInvalidEntryOrARefusedOneChangesNothing) {
    Registry lib;
    auto queued = [](const instance::Instance&) -> rt::Task<Result<LaunchState>> { co_return LaunchState::queued(7); };
    auto refused = [](const instance::Instance&) -> rt::Task<Result<LaunchState>> { co_return Error::msg("refused"); };
    struct Case {
        const char* name;
        InstanceId id;
        instance::LaunchStateDecision decide;  // none: set_launch_state
        std::string error;
    };
    const std::vector<Case> cases = {
        {"set, missing", kMissing, {}, "InvalidInstanceIdError"},
        {"set, invalid", lib.kInvalid, {}, "InvalidInstanceDataError"},
        {"decided, missing", kMissing, queued, "InvalidInstanceIdError"},
        {"decided, invalid", lib.kInvalid, queued, "InvalidInstanceDataError"},
        {"decided, refused", lib.kValid, refused, "refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = c.decide ? lib.run(instance::decide_launch_state(lib.manager(), c.id, c.decide))
                                : lib.run(instance::set_launch_state(lib.manager(), c.id, LaunchState::queued(7)));
        ASSERT_FALSE(changed.ok());
        const auto& error = changed.error();
        EXPECT_EQ(error.is<instance::InvalidInstanceIdError>()     ? "InvalidInstanceIdError"
                  : error.is<instance::InvalidInstanceDataError>() ? "InvalidInstanceDataError"
                                                                   : error.display(),
                  c.error);
        EXPECT_EQ(lib.kind(lib.kValid), LaunchStateKind::Inactive);
    }
}

// A decision runs under the registry's lock from its look to its answer: two
// launches that each go from inactive to queued cannot both see it inactive,
// and a reader waits for the decision.
TEST(LaunchStateChange, TwoDecisionsNeverSeeTheSameState) {
    Registry lib;
    std::vector<Result<void>> outcomes;
    std::optional<LaunchStateKind> read_meanwhile;
    lib.run([](Registry& l, std::vector<Result<void>>& outcomes, std::optional<LaunchStateKind>& read) -> rt::Task<void> {
        instance::LaunchStateDecision decide = [](const instance::Instance& entry) -> rt::Task<Result<LaunchState>> {
            if (entry.data()->state.kind() != LaunchStateKind::Inactive) co_return Error::msg("already queued");
            auto pause = rt::sleep(std::chrono::milliseconds(100));  // a look at other managers
            co_await std::move(pause);
            co_return LaunchState::queued(7);
        };
        rt::TaskGroup group;
        for (int i = 0; i < 2; ++i)
            group.spawn([](instance::InstanceManagerRef m, InstanceId id, instance::LaunchStateDecision d,
                           std::vector<Result<void>>* out) -> rt::Task<void> {
                auto deciding = instance::decide_launch_state(m, id, std::move(d));
                out->push_back(co_await std::move(deciding));
            }(l.manager(), l.kValid, decide, &outcomes));
        group.spawn([](instance::InstanceManagerRef m, InstanceId id, std::optional<LaunchStateKind>* out) -> rt::Task<void> {
            auto pause = rt::sleep(std::chrono::milliseconds(20));
            co_await std::move(pause);
            auto reading = instance::read_instance(m, id);
            auto entry = co_await std::move(reading);
            if (entry.ok()) *out = entry->data()->state.kind();
        }(l.manager(), l.kValid, &read));
        co_await group.wait();
    }(lib, outcomes, read_meanwhile));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_NE(outcomes[0].ok(), outcomes[1].ok()) << "exactly one is queued";
    EXPECT_EQ(read_meanwhile, LaunchStateKind::Queued) << "the reader waited for the decision";
    EXPECT_EQ(lib.kind(lib.kValid), LaunchStateKind::Queued);
}

// The lease handed to a change goes with it: the change that waits for it
// (a rename, here) is granted once the state is set.
TEST(LaunchStateChange, TheEndingLeaseIsReleasedWithTheChange) {
    Registry lib;
    auto held = lib.run(instance::hold_instance(lib.manager(), lib.kValid, instance::InstanceWork::Launch));
    ASSERT_TRUE(held.ok());
    EXPECT_FALSE(lib.run(instance::change_instance(lib.manager(), lib.kValid, instance::InstanceChange::Rename)).ok());
    ASSERT_TRUE(lib.run(instance::set_launch_state(lib.manager(), lib.kValid, LaunchState::inactive(),
                                                   std::move(held->lease))).ok());
    EXPECT_TRUE(lib.run(instance::change_instance(lib.manager(), lib.kValid, instance::InstanceChange::Rename)).ok());
}

// A kill request reaches the running game's watch through the state's kill
// channel: refused for an instance that does not run, closed for a running
// state without its sender, and a second request before the first is taken
// is no error.
TEST(GameKill, AKillRequestReachesOnlyARunningGamesWatch) {
    Registry lib;
    auto running = [](std::optional<domain::KillChannel::Sender> sender) {
        domain::LaunchRunning run;
        if (sender) run.kill = domain::KillSender(std::move(*sender));
        return LaunchState{serde::kind<LaunchStateKind::Running>, std::move(run)};
    };
    EXPECT_EQ(lib.run(instance::request_game_kill(lib.manager(), lib.kValid)).error().display(),
              "kill_instance called on instance that was not running");
    EXPECT_TRUE(lib.run(instance::request_game_kill(lib.manager(), kMissing)).error().is<instance::InvalidInstanceIdError>());

    ASSERT_TRUE(lib.run(instance::set_launch_state(lib.manager(), lib.kValid, running(std::nullopt))).ok());
    EXPECT_TRUE(lib.run(instance::request_game_kill(lib.manager(), lib.kValid)).error().is<rt::ChannelClosed>());

    auto [tx, rx] = domain::KillChannel::channel(1);
    ASSERT_TRUE(lib.run(instance::set_launch_state(lib.manager(), lib.kValid, running(std::move(tx)))).ok());
    EXPECT_TRUE(lib.run(instance::request_game_kill(lib.manager(), lib.kValid)).ok());
    EXPECT_TRUE(lib.run(instance::request_game_kill(lib.manager(), lib.kValid)).ok()) << "one already queued";
    EXPECT_TRUE(rx.try_recv());
    EXPECT_FALSE(rx.try_recv());
}

}  // namespace
}  // namespace tarnel::instance_test
