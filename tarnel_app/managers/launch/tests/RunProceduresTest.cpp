/*
 * Exercises the launch procedures, from the bare memory rule up to a game that is started and
 * killed. The memory rule is called directly with numbers, while the other tests build their own
 * `LaunchLibrary` and pass each procedure through its `run`. The gate test clears one obstacle at
 * a time (no account, an account without its row, too little memory, nothing running), so its
 * steps build on each other and can't be reordered. Changes of launch state are polled with
 * `eventually` instead of being expected the moment a call answers.
 */
#include "tarnel_app/managers/launch/RunProcedures.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"
#include "tarnel_app/managers/launch/tests/LaunchFixture.hpp"
#include "tarnel_app/managers/settings/Preferences.hpp"
#include "tarnel_app/managers/system_info/SystemInfoManager.hpp"

namespace tarnel::instance_test {
namespace {

using domain::LaunchStateKind;

// The request must leave 1500 MB over: 4096 + 1500 = 5596 MB passes and 5595 MB is refused.
// Available bytes are cut down to whole megabytes first, so one byte short of 5596 MB still counts
// as 5595. A reading below 1 MB becomes 0 and passes even for the largest request, while a request
// of 0 still needs the 1500 MB.
TEST(RunProcedures, MemoryCheck) {
    constexpr std::uint64_t MB = 1024 * 1024;
    struct Case {
        std::uint64_t requested_mb;
        std::uint64_t available_bytes;
        const char* error;  // empty: passes
    } cases[] = {
        {4096, 5596 * MB, ""},
        {4096, 5595 * MB, "Minecraft needs 4096 MB but only 5595 MB is available"},
        {4096, 5595 * MB + MB - 1, "Minecraft needs 4096 MB but only 5595 MB is available"},
        {65535, MB - 1, ""},  // less than one MB reported: passes
        {0, 1500 * MB, ""},
        {0, 1499 * MB, "Minecraft needs 0 MB but only 1499 MB is available"},
    };
    for (const auto& c : cases) {
        auto r = launch::check_memory(InstanceId{7}, c.requested_mb, c.available_bytes);
        EXPECT_EQ(r.ok() ? "" : r.error().display(), std::string(c.error)) << c.requested_mb << " " << c.available_bytes;
        if (!r.ok()) {
            // The refusal has to stay findable by its type, because its instance id and numbers
            // travel as JSON beside the displayed text. The available figure there is rounded down
            // as in the message.
            const auto* typed = r.error().find<launch::InsufficientMemoryError>();
            ASSERT_TRUE(typed);
            EXPECT_EQ(typed->error_data()->dump(), "{\"instance_id\":7,\"requested_mb\":" + std::to_string(c.requested_mb) +
                                                       ",\"available_mb\":" + std::to_string(c.available_bytes / MB) + "}");
        }
    }
}

// An instance with a memory range of its own gets the upper number of that range; one without
// falls back to the global `xmx`, held within 0 to 65535. So 70000 gives 65535, -5 gives 0 and
// 3000 stays as it is.
TEST(RunProcedures, EffectiveMemory) {
    LaunchLibrary lib;
    const auto own = lib.add_instance("Own", false, [](domain::info::Instance& cfg) {
        cfg.game_configuration.memory = domain::MemoryRange{1024, 4096};
    });
    const auto global = lib.add_instance("Global");
    // Writes to configuration row 0. `ASSERT_TRUE` needs a function returning void, which this
    // lambda is, and it leaves only the lambda when it fails.
    auto set_xmx = [&](std::int32_t xmx) {
        auto q = lib.client().app_configuration().update(db::app_configuration::id.equals(0),
                                                         {db::app_configuration::xmx.set(xmx)});
        ASSERT_TRUE(lib.run(q.exec()).ok());
    };
    EXPECT_EQ(*lib.run(launch::get_effective_memory(lib.launch_manager(), own)), 4096);
    for (auto [xmx, mb] : {std::pair{70000, 65535}, {-5, 0}, {3000, 3000}}) {
        // Set anew before each read on the same library, so a value remembered from the previous
        // round would show up as a mismatch.
        set_xmx(xmx);
        EXPECT_EQ(*lib.run(launch::get_effective_memory(lib.launch_manager(), global)), mb) << xmx;
    }
    auto unknown = lib.run(launch::get_effective_memory(lib.launch_manager(), InstanceId{9999}));
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().display(), "attempted to use invalid InstanceId 9999");
}

TEST(RunProcedures, LaunchGatesComeInOrder) {
    LaunchLibrary lib;
    // The largest request makes the memory gate refuse on any machine with less than 65535 + 1500
    // = 67035 MB available.
    const auto id = lib.add_instance("Game", false, [](domain::info::Instance& cfg) {
        cfg.game_configuration.memory = domain::MemoryRange{1024, 65535};
    });
    // The sleep keeps the process alive long enough to be seen running and to be killed twice.
    lib.command = {"-c", "echo started; sleep 30"};
    auto launch = [&](InstanceId which, bool skip) {
        auto r = lib.run(launch::launch_instance(lib.launch_manager(), which, skip));
        return r.ok() ? std::string() : r.error().display();
    };
    // No account: refused before any memory check, also for an unknown instance.
    EXPECT_EQ(launch(InstanceId{9999}, false), "attempted to launch instance without an account");
    auto accounts = lib.app->account_manager(lib.app);
    ASSERT_TRUE(lib.run(account::add_account(accounts, LaunchLibrary::account())).ok());
    // An active uuid without its account row (written past the foreign-key check).
    auto dangling = lib.client().run<bool>([](repos::Connection& c) -> Result<bool> {
        TRY(c.exec("PRAGMA foreign_keys = OFF"));
        // The result is kept and checked only after the foreign keys are back on; returning early
        // here would leave the connection without its checks.
        auto set = c.exec("UPDATE \"AppConfiguration\" SET \"activeAccountUuid\" = 'gone' WHERE \"id\" = 0");
        TRY(c.exec("PRAGMA foreign_keys = ON"));
        TRY(std::move(set));
        return true;
    });
    ASSERT_TRUE(lib.run(std::move(dangling)).ok());
    EXPECT_EQ(launch(id, false), "currenly active account could not be read from database");
    ASSERT_TRUE(lib.run(account::set_active_uuid(accounts, LaunchLibrary::account().uuid)).ok());

    // With the check skipped, an unknown id fails inside the preparation instead.
    EXPECT_EQ(launch(InstanceId{9999}, true), "attempted to use invalid InstanceId 9999");
    // Bytes to whole megabytes, the unit the gate compares in.
    const auto available_mb = lib.run(system_info::get_available_ram(lib.app->system_info_manager(lib.app))) >> 20;
    if (available_mb >= 65535 + 1500) GTEST_SKIP() << "this machine has too much free memory for the refusal";
    // Called without the `launch` helper, which reduces an error to its text, since the type of
    // the error is checked here.
    const auto refused = lib.run(launch::launch_instance(lib.launch_manager(), id, false));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().find<launch::InsufficientMemoryError>());
    // A refused launch must leave no trace in the state, or the instance would seem busy to the
    // launch that follows.
    EXPECT_EQ(lib.state(id).kind(), LaunchStateKind::Inactive);

    // Dismissing the warning skips the check; the game starts and is killed.
    ASSERT_TRUE(lib.run(settings::set_memory_warning_dismissed(lib.app->settings_manager(lib.app), true)).ok());
    // Has to come before the launch below: killing an instance that isn't running is an error,
    // unlike repeating a kill that is still pending.
    auto killed_early = lib.run(launch::kill_instance(lib.launch_manager(), id));
    EXPECT_EQ(killed_early.error().display(), "kill_instance called on instance that was not running");
    StdoutCapture out(lib.root / "stdout");
    EXPECT_EQ(launch(id, false), "");
    // A launch that answered without an error isn't taken as proof that the game is up, so the
    // state is awaited before the kill.
    ASSERT_TRUE(lib.eventually([&] { return lib.state(id).kind() == LaunchStateKind::Running; }));
    EXPECT_TRUE(lib.run(launch::kill_instance(lib.launch_manager(), id)).ok());
    // A second request while the first is pending neither fails nor waits.
    EXPECT_TRUE(lib.run(launch::kill_instance(lib.launch_manager(), id)).ok());
    ASSERT_TRUE(lib.eventually([&] { return lib.state(id).kind() == LaunchStateKind::Inactive; }));
    out.restore();
}

TEST(RunProcedures, PrepareAnswersWithTheTaskAtOnce) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("Game");
    auto task = lib.run(launch::prepare_instance(lib.launch_manager(), id));
    ASSERT_TRUE(task.ok()) << task.error().display();
    // Asked for without waiting on the first task, so both outcomes are legitimate and the error
    // text is checked only when there is one.
    auto again = lib.run(launch::prepare_instance(lib.launch_manager(), id));
    // The first preparation may have finished already; otherwise the second is refused.
    if (!again.ok()) { EXPECT_EQ(again.error().display(), "cannot prepare an instance that is already being prepared"); }
    // Holds for one preparation or two, and lets them end before the library they work on goes out
    // of scope.
    ASSERT_TRUE(lib.eventually([&] { return lib.state(id).kind() == LaunchStateKind::Inactive; }));
}

}  // namespace
}  // namespace tarnel::instance_test
