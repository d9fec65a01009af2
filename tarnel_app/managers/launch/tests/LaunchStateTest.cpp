#include "tarnel_app/error/FeError.hpp"
#include "tarnel_app/managers/launch/tests/LaunchFixture.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"

namespace tarnel::instance_test {
namespace {

using domain::LaunchState;
using domain::LaunchStateKind;

LaunchState running(domain::KillChannel::Sender tx) {
    return LaunchState{serde::kind<LaunchStateKind::Running>,
                       domain::LaunchRunning{domain::KillSender(std::move(tx)), std::chrono::system_clock::now(), 42, 0}};
}

void set_action(Library& lib, const std::string& action) {
    auto q = lib.client().app_configuration().update(
        db::app_configuration::id.equals(0), {db::app_configuration::launcher_action_on_game_launch.set(action)});
    ASSERT_TRUE(lib.run(q.exec()).ok());
}

TEST(ChangeLaunchState, PrintsTheStateLinesWithTheAction) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("A");
    lib.drain_events();
    auto [tx, rx] = domain::KillChannel::channel(1);
    {
        StdoutCapture out(lib.root / "out1");
        ASSERT_TRUE(lib.run(launch::change_launch_state(lib.launch_manager(), id, running(std::move(tx)), "none")).ok());
        out.restore();
        EXPECT_EQ(out.text(), "_INSTANCE_STATE_:GAME_LAUNCHED|none\n");
    }
    EXPECT_EQ(lib.state(id).kind(), LaunchStateKind::Running);
    EXPECT_EQ(lib.drain_events(), (std::vector<std::string>{"instance.getAllInstances", "instance.getInstanceDetails " +
                                                                                            std::to_string(id.value)}));
    {
        StdoutCapture out(lib.root / "out2");
        ASSERT_TRUE(lib.run(launch::change_launch_state(lib.launch_manager(), id, LaunchState::inactive(7), "hideWindow")).ok());
        out.restore();
        EXPECT_EQ(out.text(), "_INSTANCE_STATE_:GAME_CLOSED|hideWindow\n");
    }
    // Replacing Running released the only kill sender.
    auto closed = lib.run([](domain::KillChannel::Receiver* r) -> rt::Task<bool> {
        auto v = co_await r->recv();
        co_return !v.has_value();
    }(&rx));
    EXPECT_TRUE(closed);
    EXPECT_EQ(lib.state(id).get<LaunchStateKind::Inactive>().failed_task, 7);
}

// A launch's state lines carry the action the settings held when it was
// requested: the closing line too, after the setting changed while the game ran.
TEST(ChangeLaunchState, ALaunchCarriesTheActionItWasRequestedWith) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("A");
    const auto go = lib.root / "go";
    lib.command = {"-c", "i=0; while [ ! -e '" + go.string() + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done"};
    set_action(lib, "hideWindow");
    StdoutCapture out(lib.root / "out");
    auto handle = lib.request(id, LaunchLibrary::account());
    ASSERT_TRUE(handle.ok()) << handle.error().display();
    ASSERT_TRUE(lib.eventually([&] { return lib.state(id).kind() == LaunchStateKind::Running; }));
    set_action(lib, "closeLauncher");
    std::ofstream(go) << "";
    lib.finish(*handle);
    out.restore();
    EXPECT_EQ(lines_of(out.text()),
              (std::vector<std::string>{"_DRPC_:UPDATE_ACTIVITY|Playing Minecraft", "_INSTANCE_STATE_:GAME_LAUNCHED|hideWindow",
                                        "_DRPC_:STOP_ACTIVITY", "_INSTANCE_STATE_:GAME_CLOSED|hideWindow"}));
}

TEST(ChangeLaunchState, UnknownOrInvalidInstancePrintsNothing) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("A");
    lib.registry()->at(id).type_ = instance::InvalidConfiguration{serde::kind<instance::InvalidConfigurationKind::JsonMissing>};
    lib.drain_events();
    StdoutCapture out(lib.root / "out");
    auto [tx, rx] = domain::KillChannel::channel(1);
    auto unknown = lib.run(launch::change_launch_state(lib.launch_manager(), InstanceId{999}, LaunchState::inactive(), "none"));
    auto invalid = lib.run(launch::change_launch_state(lib.launch_manager(), id, running(std::move(tx)), "none"));
    out.restore();
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().display(), "attempted to use invalid InstanceId 999");
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().display(), "attempted to get data of an invalid instance");
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(lib.drain_events().empty());
    // The refused Running state released its sender.
    EXPECT_FALSE(lib.run(rx.recv()).has_value());
}

TEST(KillInstance, ReachesTheSupervisionOnlyWhileRunning) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("A");
    auto refused = lib.run(launch::kill_instance(lib.launch_manager(), id));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "kill_instance called on instance that was not running");

    auto [tx, rx] = domain::KillChannel::channel(1);
    lib.registry()->at(id).data()->state = running(std::move(tx));
    EXPECT_TRUE(lib.run(launch::kill_instance(lib.launch_manager(), id)).ok());
    // A second request while the first is not yet taken still succeeds.
    EXPECT_TRUE(lib.run(launch::kill_instance(lib.launch_manager(), id)).ok());
    EXPECT_TRUE(rx.try_recv().has_value());
    // Once the supervision has let go of the channel, a kill reports the failure.
    rx.close();
    EXPECT_FALSE(lib.run(launch::kill_instance(lib.launch_manager(), id)).ok());
}

TEST(LaunchStateType, CopiesCarryNoKillSenderAndNamesHideData) {
    auto [tx, rx] = domain::KillChannel::channel(1);
    LaunchState original = running(std::move(tx));
    LaunchState copy = original;
    EXPECT_EQ(copy.get<LaunchStateKind::Running>().kill.get(), nullptr);
    EXPECT_NE(original.get<LaunchStateKind::Running>().kill.get(), nullptr);
    EXPECT_EQ(domain::variant_name(copy.kind()), "Running");
    EXPECT_EQ(domain::variant_name(LaunchStateKind::Queued), "Queued");
}

TEST(InsufficientMemory, DisplayCodeAndData) {
    Error e = launch::InsufficientMemoryError(InstanceId{3}, 8192, 6000);
    EXPECT_EQ(e.display(), "Minecraft needs 8192 MB but only 6000 MB is available");
    const auto* typed = e.find<launch::InsufficientMemoryError>();
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->error_code(), "INSUFFICIENT_MEMORY");
    EXPECT_EQ(typed->error_data()->dump(), R"({"instance_id":3,"requested_mb":8192,"available_mb":6000})");
}

}  // namespace
}  // namespace tarnel::instance_test
