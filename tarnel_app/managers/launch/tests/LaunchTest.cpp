/*
 * Starts launches through the launch manager, with short shell commands in place of the game, and
 * checks what a run leaves behind. A typical test fills a LaunchLibrary with a command, settings
 * or replaced steps, calls request(), waits in finish() and then compares the state lines on
 * standard output, the log file, the live log and the instance state. Changes to timings or steps
 * come before install_launch(), and a StdoutCapture starts before the request and is restored
 * before its text is read. A failed launch is followed from the task id kept in the Inactive state
 * to the visual task and its error. Other tests call the helpers directly, for resolution texts,
 * subtasks, wrapper commands and redaction.
 */
#include <signal.h>

#include <optional>

#include "tarnel_app/managers/launch/LaunchTask.hpp"
#include "tarnel_app/managers/launch/Supervision.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/managers/launch/tests/LaunchFixture.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/log/LogSetup.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"
#include "testkit/Eventually.hpp"
#include "testkit/ScopedEnv.hpp"

namespace tarnel::instance_test {
namespace {

using domain::LaunchState;
using domain::LaunchStateKind;
using launch::GameEnd;
using launch::LogSourceKind;

// The messages of the live logs in order, each followed by `after`; of one
// stream only, when `kind` names it.
std::string live_log_text(LaunchLibrary& lib, std::optional<LogSourceKind> kind = std::nullopt,
                          std::string after = "|") {
    // The lambda captures nothing and takes its values as parameters: a coroutine copies those
    // into its own frame, while captures would stay in the closure object and be lost if that died
    // first.
    return lib.run([](launch::LaunchManagerRef m, std::optional<LogSourceKind> kind,
                      std::string after) -> rt::Task<std::string> {
        // The read guard is held until the text is built, because the loop walks the map and
        // borrows each record's log from it.
        auto guard = co_await m->game_logs()->logs.read();
        std::string all;
        for (const auto& [id, record] : *guard)
            for (const auto& e : all_entries(record.log.borrow()))
                if (!kind || e.source_kind == *kind) all += e.message + after;
        co_return all;
    }(lib.launch_manager(), kind, std::move(after)));
}

// Reads the counter from the registry's configuration in memory, not from instance.json, so a test
// can compare the two.
std::uint32_t seconds_played(LaunchLibrary& lib, InstanceId id) {
    return lib.registry()->at(id).data()->config.seconds_played;
}

// Follows one run that writes to both streams, plays for a while and fails after it has logged.
// The same run is checked on standard output, in the log file, in the live log, in the saved
// configuration and in the task list.
TEST(Launch, FakeGameOutputReachesTheLogAndTheStateLinesFrame) {
    LaunchLibrary lib;
    lib.timings.playtime_interval = std::chrono::milliseconds(1000);
    lib.install_launch();
    const auto id = lib.add_instance("Game");
    // The game's first log line, a burst on both streams at once, a pause for
    // play time, and a last line without a line feed right before a failed exit.
    lib.command = {"-c",
                   "echo '[12:00:00] [main/INFO]: Setting user: Steve'; i=0; while [ $i -lt 3000 ]; do echo \"out line $i\"; "
                   "echo \"err line $i\" >&2; i=$((i+1)); done; "
                   "echo 'err line' >&2; sleep 2.3; printf 'last words'; exit 3"};
    StdoutCapture out(lib.root / "stdout");
    auto handle = lib.request(id, LaunchLibrary::account());
    ASSERT_TRUE(handle.ok()) << handle.error().display();
    lib.finish(*handle);
    out.restore();

    // Presence integration is on by default.
    EXPECT_EQ(lines_of(out.text()),
              (std::vector<std::string>{"_DRPC_:UPDATE_ACTIVITY|Playing Minecraft", "_INSTANCE_STATE_:GAME_LAUNCHED|none",
                                        "_DRPC_:STOP_ACTIVITY", "_INSTANCE_STATE_:GAME_CLOSED|none"}));
    const auto file = lib.only_log_file("Game");
    for (int i : {0, 1, 1500, 2999}) EXPECT_NE(file.find("out line " + std::to_string(i) + "\n"), std::string::npos) << i;
    EXPECT_NE(file.find("err line\n"), std::string::npos);
    // The final words have no line feed, so a reader that hands on complete lines alone would drop
    // them. Their place before the status entry shows that the remaining output is written out
    // before the exit is recorded.
    const auto last = file.find("last words");
    const auto status = file.find("<![CDATA[exit status: 3]]>");
    ASSERT_NE(last, std::string::npos);
    ASSERT_NE(status, std::string::npos);
    EXPECT_LT(last, status);
    const auto live = live_log_text(lib);
    EXPECT_NE(live.find("last words"), std::string::npos);
    // The separator directly after the 3 shows that the status is an entry of its own and that its
    // message has no line feed.
    EXPECT_NE(live.find("exit status: 3|"), std::string::npos);
    // Each stream's burst is in the live log whole and in order, however its
    // reads were queued and joined.
    for (const auto& [kind, prefix] : {std::pair{LogSourceKind::StdOut, "out"}, std::pair{LogSourceKind::StdErr, "err"}}) {
        std::string burst;
        for (int i = 0; i < 3000; ++i) burst += std::string(prefix) + " line " + std::to_string(i) + "\n";
        // One unbroken match of all 3000 lines fails on a single lost, repeated or swapped line.
        // Reading one stream at a time is needed because the order between two pipes is not fixed.
        EXPECT_NE(live_log_text(lib, kind, "").find(burst), std::string::npos) << prefix;
    }

    EXPECT_EQ(lib.state(id).kind(), LaunchStateKind::Inactive);
    EXPECT_FALSE(lib.state(id).get<LaunchStateKind::Inactive>().failed_task);
    // Two full intervals, then the remainder.
    EXPECT_GE(seconds_played(lib, id), 2u);
    // The game exits with status 3, yet the play time and the last played mark are kept: a failed
    // exit does not undo the time played.
    EXPECT_TRUE(lib.registry()->at(id).data()->config.last_played);
    // The expected text is built from the value in memory, since the exact number of seconds
    // depends on how long the burst took. What must hold is that the file was written after the
    // last addition.
    EXPECT_NE(slurp_file(lib.root / "instances" / "Game" / "instance.json")
                  .find("\"seconds_played\": " + std::to_string(seconds_played(lib, id))),
              std::string::npos);
    // The count is 1 while a game runs, as the kill test checks, and has to be back at 0 here or
    // the ended game would still be counted as alive.
    EXPECT_EQ(lib.manager()->game_liveness->count(), 0u);
    // The launch task completed as the game started: at most still shown finished, then gone.
    for (const auto& t : lib.run(vtask::get_tasks(lib.app->visual_task_manager(lib.app)))) EXPECT_TRUE(t.finished);
    EXPECT_TRUE(lib.eventually([&] { return lib.run(vtask::get_tasks(lib.app->visual_task_manager(lib.app))).empty(); }));
}

// Java that ends the game before the game logged anything leaves a failed
// task quoting the last lines Java wrote, on either stream (a refused heap
// size comes on standard output); a game that logged, or that exited well,
// ends without one. A game killed on request is the kill tests' case.
TEST(Launch, AGameThatJavaEndsBeforeItStartsLeavesAFailedTaskWithItsLastLines) {
    LaunchLibrary lib;
    struct Case {
        const char* name;
        std::string game;
        std::optional<std::string> headline;  // none: no failed task
        std::vector<std::string> quoted;      // the lines of the quote, all of them
    };
    // The script prints one complete log event in XML form, with the message in a CDATA section.
    // It ends in "; " so that a case can append its next command directly.
    const std::string event = "printf '<log4j:Event logger=\"net.minecraft.client.main.Main\" timestamp=\"1700000000000\" "
                              "level=\"INFO\" thread=\"main\"><log4j:Message><![CDATA[Setting user: Steve]]>"
                              "</log4j:Message></log4j:Event>\\n'; ";
    // The first six cases expect a failed task and the last three expect none. In the missing
    // class case the colour codes, the blank line and the outer spaces are gone from the quote,
    // and the sleeps between writes fix the order across the two pipes. Of 2000 lines, the last
    // eight remain, 1992 to 1999. The two cases where the game logged first still exit with status
    // 1, so it is the earlier log entry, plain or XML, that prevents the failed task.
    const Case cases[] = {
        {"heap refused on standard output",
         "echo 'Error occurred during initialization of VM'; "
         "echo 'Initial heap size set to a larger value than the maximum heap size'; exit 1",
         "The game ended before it started (exit status: 1)",
         {"Error occurred during initialization of VM", "Initial heap size set to a larger value than the maximum heap size"}},
        {"option refused on standard error",
         "echo 'Invalid maximum heap size: -Xmx0m' >&2; echo 'Error: Could not create the Java Virtual Machine.' >&2; exit 1",
         "The game ended before it started (exit status: 1)",
         {"Invalid maximum heap size: -Xmx0m", "Error: Could not create the Java Virtual Machine."}},
        {"missing class, both streams in order",
         "echo 'OpenJDK 64-Bit Server VM warning: Ignoring option --illegal-access=permit'; sleep 0.2; "
         "printf '\\033[31mError: Could not find or load main class net.minecraft.client.main.Main\\033[0m\\n\\n' >&2; sleep 0.2; "
         "echo '   Caused by: java.lang.ClassNotFoundException: net.minecraft.client.main.Main   ' >&2; exit 1",
         "The game ended before it started (exit status: 1)",
         {"OpenJDK 64-Bit Server VM warning: Ignoring option --illegal-access=permit",
          "Error: Could not find or load main class net.minecraft.client.main.Main",
          "Caused by: java.lang.ClassNotFoundException: net.minecraft.client.main.Main"}},
        {"long output: only its last lines",
         "i=0; while [ $i -lt 2000 ]; do echo \"line $i\"; i=$((i+1)); done; exit 2",
         "The game ended before it started (exit status: 2)",
         {"line 1992", "line 1993", "line 1994", "line 1995", "line 1996", "line 1997", "line 1998", "line 1999"}},
        {"one line past the quote's bytes: its end",
         "printf 'x%.0s' $(seq 1 1000); echo ' the end'; exit 1", "The game ended before it started (exit status: 1)",
         {std::string(GameEnd::kQuotedBytes - 8, 'x') + " the end"}},
        {"ended by a signal, silent", "kill -9 $$", "The game ended before it started (signal: 9 (SIGKILL))", {}},
        {"the game logged a line of its level first",
         "echo '[12:00:00] [main/INFO]: Setting user: Steve'; echo 'Exception in thread main' >&2; exit 1", std::nullopt, {}},
        {"the game logged an event first", event + "echo 'Exception in thread main' >&2; exit 1", std::nullopt, {}},
        {"bare lines and a good exit", "echo 'Picked up JAVA_TOOL_OPTIONS: -Dx=y'", std::nullopt, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new instance, so neither the state nor the failed task of the case
        // before can be mistaken for its own. The counter has moved on after this line, which is
        // why the name is rebuilt below with n - 1.
        const auto id = lib.add_instance("Game" + std::to_string(n++));
        lib.command = {"-c", c.game};
        StdoutCapture out(lib.root / "stdout");
        auto handle = lib.request(id, LaunchLibrary::account());
        ASSERT_TRUE(handle.ok()) << handle.error().display();
        lib.finish(*handle);
        out.restore();

        ASSERT_EQ(lib.state(id).kind(), LaunchStateKind::Inactive);
        const auto failed = lib.state(id).get<LaunchStateKind::Inactive>().failed_task;
        // Stops the test when one side has a value and the other has none. After it, a present
        // failed task also means a present headline, so reading *c.headline below is valid.
        ASSERT_EQ(failed.has_value(), c.headline.has_value());
        if (!failed) continue;
        auto task = lib.run(vtask::get_task(lib.app->visual_task_manager(lib.app), *failed));
        ASSERT_TRUE(task);
        EXPECT_EQ(task->name, domain::Translation::instance_task_launch("Game" + std::to_string(n - 1)));
        const auto* progress = std::get_if<domain::ProgressFailed>(&task->progress);
        ASSERT_TRUE(progress);
        // The error is a chain with the outermost message first: the headline is at the front and
        // the quote of the output, if there is one, is the cause behind it.
        std::vector<std::string> levels;
        for (const auto* level : progress->error.levels()) levels.push_back(level->value->display());
        ASSERT_FALSE(levels.empty());
        EXPECT_EQ(levels.front(), *c.headline);
        // A process that wrote nothing must give the headline alone, not a second level with empty
        // text.
        if (c.quoted.empty()) {
            EXPECT_EQ(levels.size(), 1u) << levels.back();
            continue;
        }
        ASSERT_EQ(levels.size(), 2u);
        std::string quote;
        // The lines are joined by line feeds with none at the end, so the comparison also fails on
        // a trailing line feed or on extra lines.
        for (const auto& line : c.quoted) quote += (quote.empty() ? "" : "\n") + line;
        EXPECT_EQ(levels.back(), quote);
        // The limit covers the whole quote in bytes. In the long line case the script prints 1000
        // x and " the end", 1008 bytes in one line, and the quote keeps the last kQuotedBytes of
        // them: kQuotedBytes - 8 x and the 8 bytes of " the end". The constant has to stay below
        // 1008 for that case to cut anything.
        EXPECT_LE(levels.back().size(), GameEnd::kQuotedBytes);
    }
}

TEST(Launch, AnUnfinishedLineIsShownWhileTheGameWaits) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("Game");
    const auto go = lib.root / "go";
    // The script waits for the file `go`, but for at most 200 rounds of 0.05 seconds, about 10
    // seconds, so it ends by itself if the file never appears. That is longer than the 5 seconds
    // the test looks for the prompt, so the prompt is checked while the script still waits.
    lib.command = {"-c", "printf 'Enter a seed: '; i=0; while [ ! -e '" + go.string() +
                             "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; echo 42"};
    StdoutCapture out(lib.root / "stdout");
    auto handle = lib.request(id, LaunchLibrary::account());
    ASSERT_TRUE(handle.ok()) << handle.error().display();
    // The result is kept and checked after the launch is over. An assertion here would leave the
    // test while the script was still waiting for its file.
    const bool shown = testkit::eventually(
        [&] { return live_log_text(lib).find("|Enter a seed: |") != std::string::npos; }, std::chrono::seconds(5),
        std::chrono::milliseconds(50));
    std::ofstream(go) << "";
    lib.finish(*handle);
    out.restore();
    EXPECT_TRUE(shown) << live_log_text(lib);
    // The 42 comes as an entry of its own: it is not joined to the prompt that was already shown.
    EXPECT_NE(live_log_text(lib).find("|42\n|"), std::string::npos) << live_log_text(lib);
}

TEST(Launch, KillAfterTheGameClosedItsOutputStillKills) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("Game");
    // The first exec closes both output streams while the process lives on, so the end of the
    // output must not be taken for the end of the game. The second replaces the shell with sleep,
    // so the killed process is the sleeping one and no child is left behind.
    lib.command = {"-c", "echo started; exec >&- 2>&-; exec sleep 30"};
    // With presence switched off the _DRPC_ lines do not appear, and the capture below holds the
    // two state lines alone.
    auto q = lib.client().app_configuration().update(db::app_configuration::id.equals(0),
                                                     {db::app_configuration::discord_integration.set(false)});
    ASSERT_TRUE(lib.run(q.exec()).ok());
    StdoutCapture out(lib.root / "stdout");
    auto handle = lib.request(id, LaunchLibrary::account());
    ASSERT_TRUE(handle.ok());
    // The kill is sent once the state is Running, so that it meets a started game and not its
    // preparation.
    ASSERT_TRUE(lib.eventually([&] { return lib.state(id).kind() == LaunchStateKind::Running; }));
    EXPECT_EQ(lib.manager()->game_liveness->count(), 1u);
    // Let the capture see both streams close first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(lib.run(launch::kill_instance(lib.launch_manager(), id)).ok());
    lib.finish(*handle);
    out.restore();
    // The sleep lasts 30 seconds, so an end within 10 can't be the command finishing by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(lines_of(out.text()), (std::vector<std::string>{"_INSTANCE_STATE_:GAME_LAUNCHED|none",
                                                              "_INSTANCE_STATE_:GAME_CLOSED|none"}));
    const auto file = lib.only_log_file("Game");
    EXPECT_NE(file.find("started\n"), std::string::npos);
    EXPECT_NE(file.find("<![CDATA[signal: 9 (SIGKILL)]]>"), std::string::npos) << file;
    EXPECT_EQ(lib.state(id).kind(), LaunchStateKind::Inactive);
    // The channel is gone with the game: a late kill reports it.
    EXPECT_FALSE(lib.run(launch::kill_instance(lib.launch_manager(), id)).ok());
}

TEST(Launch, TwoPreparationsNeverOverlap) {
    LaunchLibrary lib;
    const auto a = lib.add_instance("A");
    const auto b = lib.add_instance("B");
    // `inside` counts the preparations that are in the Java step now and `most` keeps the highest
    // count seen. Two overlapping preparations would leave `most` at 2.
    std::atomic<int> inside{0}, most{0};
    // The step is a coroutine lambda that captures the counters by reference, so both the lambda
    // and the counters must outlive the launches. It is stored in lib.steps, and finish() is
    // called for both requests before the counters are read.
    lib.steps = with_step(lib.steps, launch::kJavaStep, [&](launch::PrepareContext&) -> rt::Task<Result<void>> {
        most = std::max(most.load(), ++inside);
        // Suspending here gives the other launch 200 milliseconds to enter the step. Without the
        // pause the step could end before the second one got a turn, and an overlap would not
        // show.
        co_await rt::sleep(std::chrono::milliseconds(200));
        --inside;
        co_return Error::msg("no java here");
    });
    lib.install_launch();
    // Both requests are made before either is waited for, so the second has to be accepted and
    // queue behind the first.
    auto ha = lib.request(a, std::nullopt);
    auto hb = lib.request(b, std::nullopt);
    ASSERT_TRUE(ha.ok() && hb.ok());
    lib.finish(*ha);
    lib.finish(*hb);
    EXPECT_EQ(most.load(), 1);
    // The failure is shown on the visual task and remembered in the state.
    EXPECT_EQ(lib.state(a).get<LaunchStateKind::Inactive>().failed_task, ha->task_id);
    auto task = lib.run(vtask::get_task(lib.app->visual_task_manager(lib.app), ha->task_id));
    ASSERT_TRUE(task);
    EXPECT_TRUE(std::holds_alternative<domain::ProgressFailed>(task->progress));
}

TEST(Launch, EarlyExitKillsTheGameItCannotSupervise) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("Game");
    const auto marker = lib.root / "still-running";
    // A game that survives leaves its marker after half a second. The test waits 1.5 seconds
    // before it looks, so a missing marker means the process was ended and not that it was slow.
    lib.command = {"-c", "sleep 0.5; touch '" + marker.string() + "'"};
    // A launch with an account but without a game log: the task cannot supervise it.
    launch::LaunchInputs in;
    // The inputs are filled by hand and handed to launch_task() directly, which bypasses the
    // checks of a request and makes this combination possible.
    in.app = lib.app;
    in.instance_id = id;
    in.request_time = std::chrono::system_clock::now();
    in.task = std::make_unique<vtask::VisualTask>(domain::Translation::instance_task_launch("Game"));
    // The task is listed while `in` still owns it. launch_task() below takes `in` by move, so
    // nothing may be read from it after that call.
    in.task_id = lib.run(vtask::spawn_task(lib.app->visual_task_manager(lib.app), *in.task));
    in.launch_account = LaunchLibrary::account();
    in.config = lib.registry()->at(id).data()->config;
    in.instance_path = rt_path::InstancePath(lib.root / "instances" / "Game");
    in.version = domain::StandardVersion{"1.20.1", {}};
    auto [tx, rx] = rt::Oneshot<serde::Unit>::channel();
    lib.runtime.block_on(launch::launch_task(std::move(in), lib.app->jobs().begin("a preparation"), std::move(tx)));
    // Killed with the task: it never gets to leave its mark.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(lib.state(id).kind(), LaunchStateKind::Inactive);
    EXPECT_TRUE(lib.state(id).get<LaunchStateKind::Inactive>().failed_task);
}

// ---- the request checks

TEST(LaunchRequest, RefusesWhatCannotBePrepared) {
    LaunchLibrary lib;
    const auto ok_id = lib.add_instance("Ok");
    const auto custom = lib.add_instance("Custom", false, [](domain::info::Instance& c) {
        c.game_configuration.version = domain::GameVersion{serde::kind<domain::GameVersionKind::Custom>, "my-build"};
    });
    const auto none = lib.add_instance("None", false, [](domain::info::Instance& c) { c.game_configuration.version.reset(); });
    const auto invalid = lib.add_instance("Invalid");
    // The entry is added as a valid instance and then overwritten with an invalid configuration,
    // so it has an id in the registry but no usable data.
    lib.registry()->at(invalid).type_ = instance::InvalidConfiguration{serde::kind<instance::InvalidConfigurationKind::JsonMissing>};

    // A preparing instance whose visual task still runs.
    vtask::VisualTask busy_task(domain::Translation::instance_task_prepare("Ok"));
    const auto busy_id = lib.run(vtask::spawn_task(lib.app->visual_task_manager(lib.app), busy_task));

    struct Case {
        InstanceId id;
        // The state forced on the instance before the request; when absent, the instance keeps the
        // state it has.
        std::optional<LaunchState> state;
        std::string error;
    };
    auto [tx, rx] = domain::KillChannel::channel(1);
    std::vector<Case> cases;
    cases.push_back({InstanceId{999}, std::nullopt, "attempted to use invalid InstanceId 999"});
    cases.push_back({invalid, std::nullopt, "Instance " + std::to_string(invalid.value) + " is not in a valid state"});
    cases.push_back({ok_id, LaunchState{serde::kind<LaunchStateKind::Running>, domain::LaunchRunning{}},
                     "cannot prepare an instance that is already running"});
    cases.push_back({ok_id, LaunchState::deleting(), "cannot prepare an instance that is being deleted"});
    cases.push_back({ok_id, LaunchState::preparing(busy_id), "cannot prepare an instance that is already being prepared"});
    cases.push_back({custom, std::nullopt, "Custom versions are not supported yet"});
    cases.push_back({none, std::nullopt, "Instance has no associated game version and cannot be launched"});
    for (auto& c : cases) {
        // The forced state stays after the case. The three cases on ok_id work in a row because
        // each overwrites the state that the one before left.
        if (c.state) lib.registry()->at(c.id).data()->state = *c.state;
        auto r = lib.request(c.id, std::nullopt);
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error().display(), c.error);
        // A refusal must not touch the state: a running instance still counts as running after the
        // rejected request.
        if (c.state) {
            EXPECT_EQ(lib.state(c.id).kind(), c.state->kind()) << c.error;
        }
    }
    // Only the busy task is listed: refused requests show none.
    EXPECT_EQ(lib.run(vtask::get_tasks(lib.app->visual_task_manager(lib.app))).size(), 1u);

    // A queued state whose task failed is taken over.
    std::move(busy_task).fail(Error::msg("boom"));
    lib.registry()->at(ok_id).data()->state = LaunchState::queued(busy_id);
    auto again = lib.request(ok_id, std::nullopt);
    ASSERT_TRUE(again.ok()) << again.error().display();
    lib.finish(*again);
    EXPECT_FALSE(lib.run(vtask::get_task(lib.app->visual_task_manager(lib.app), busy_id)));
}

// A content row of the instance and its file, as a scan records them.
void add_mod(LaunchLibrary& lib, InstanceId id, const std::string& shortpath, const std::string& filename, bool enabled) {
    namespace mm = db::mod_metadata;
    const std::string meta_id = "meta-" + filename;
    ASSERT_TRUE(lib.run(lib.client().mod_metadata().create(meta_id, 1, {1}, {2}, "fabric", {}).exec()).ok());
    auto row = lib.run(lib.client()
                           .mod_file_cache()
                           .create(db::instance::id.equals(id.value), filename, 10, enabled, mm::id.equals(meta_id), {})
                           .exec());
    ASSERT_TRUE(row.ok()) << row.error().display_chain();
    testing::put_file(lib.root / "instances" / shortpath / "instance" / "mods" / (filename + (enabled ? "" : ".disabled")),
                      filename);
}

TEST(LaunchRequest, ResolvesSettingsAndWritesTheModList) {
    LaunchLibrary lib;
    namespace ac = db::app_configuration;
    // Several values are out of range on purpose. The memory settings end up in 16 bits, where a
    // plain conversion would turn 70000 into 4464 and -5 into 65531; the test expects the nearest
    // limits, 65535 and 0.
    auto q = lib.client().app_configuration().update(
        ac::id.equals(0),
        {ac::xms.set(-5), ac::xmx.set(70000), ac::java_custom_args.set("-Dglobal=1"),
         ac::game_resolution.set(std::string("standard:1280x720")), ac::concurrent_downloads.set(0),
         ac::launcher_action_on_game_launch.set("hideWindow"), ac::discord_integration.set(false)});
    ASSERT_TRUE(lib.run(q.exec()).ok());
    const auto id = lib.add_instance("Game", false, [](domain::info::Instance& c) { c.game_configuration.extra_java_args = "-Dx=2"; });
    add_mod(lib, id, "Game", "a.jar", true);
    add_mod(lib, id, "Game", "b.jar", false);
    add_mod(lib, id, "Game", "c.jar", true);
    std::string java_args, action;
    // The starting values differ from the expected ones, here and for concurrency and presence, so
    // the checks fail if the step below never runs.
    std::uint16_t min_mb = 1, max_mb = 1;
    std::optional<domain::Resolution> resolution;
    std::size_t concurrency = 0;
    bool presence = true;
    // Copies the resolved inputs out at the Java step and then fails, which ends the launch before
    // a game starts.
    lib.steps = with_step(lib.steps, launch::kJavaStep, [&](launch::PrepareContext& ctx) -> rt::Task<Result<void>> {
        java_args = ctx.in.java_args;
        min_mb = ctx.in.min_mb;
        max_mb = ctx.in.max_mb;
        resolution = ctx.in.resolution;
        concurrency = ctx.in.download_concurrency;
        action = ctx.in.launch_action;
        presence = ctx.in.presence_lines;
        co_return Error::msg("stop here");
    });
    lib.install_launch();
    StdoutCapture out(lib.root / "stdout");
    auto handle = lib.request(id, LaunchLibrary::account());
    ASSERT_TRUE(handle.ok());
    lib.finish(*handle);
    out.restore();
    // The global arguments come first and those of the instance follow after one space.
    EXPECT_EQ(java_args, "-Dglobal=1 -Dx=2");
    EXPECT_EQ(min_mb, 0);
    EXPECT_EQ(max_mb, 65535);
    EXPECT_EQ(resolution, (domain::Resolution{1280, 720}));
    // A setting of 0 would stall the downloader.
    EXPECT_EQ(concurrency, 1u);
    EXPECT_EQ(action, "hideWindow");
    EXPECT_FALSE(presence);
    // The launch stopped in preparation, so there is a closing line without a launched line before
    // it. The line still carries the configured launch action.
    EXPECT_EQ(out.text(), "_INSTANCE_STATE_:GAME_CLOSED|hideWindow\n");
    // The disabled mod is listed under its plain name, without the .disabled ending of its file,
    // and is marked by the empty box.
    EXPECT_NE(lib.only_log_file("Game").find("Mods (2 enabled / 1 disabled): \n\t [x] a.jar\n\t [ ] b.jar\n\t [x] c.jar"),
              std::string::npos);
}

TEST(LaunchRequest, ResolutionSettingTexts) {
    using launch::parse_resolution_setting;
    EXPECT_EQ(parse_resolution_setting(std::string("custom:1280x720")), (domain::Resolution{1280, 720}));
    EXPECT_EQ(parse_resolution_setting(std::string("standard:+800x600")), (domain::Resolution{800, 600}));
    // These fail in turn for a missing prefix, a missing height, a width above 65535, an empty
    // width and a letter among the digits. A leading plus sign, as in the line above, is accepted.
    for (const char* bad : {"1280x720", "custom:1280", "custom:70000x720", "custom:x720", "custom:12a0x720"})
        EXPECT_FALSE(parse_resolution_setting(std::string(bad))) << bad;
    EXPECT_FALSE(parse_resolution_setting(std::nullopt));
}

// ---- the preparation sequence

TEST(PrepareSequence, WithoutAccountPreparesOnlyAndFinishesTheImport) {
    LaunchLibrary lib;
    const auto id = lib.add_instance("Imported", true);
    bool called = false;
    launch::CallbackTask callback = [&](vtask::Subtask& s) -> rt::Task<Result<void>> {
        called = true;
        s.update_progress(vtask::OpaqueProgress{true});
        co_return ok();
    };
    // The hook would leave a file if it ran. Its absence below shows that a preparation without an
    // account does not reach the hook, although one is configured.
    lib.script("never", "touch '" + (lib.root / "hook-ran").string() + "'");
    lib.registry()->at(id).data()->config.pre_launch_hook = (lib.root / "never").string();
    StdoutCapture out(lib.root / "stdout");
    auto handle = lib.request(id, std::nullopt, callback);
    ASSERT_TRUE(handle.ok());
    lib.finish(*handle);
    out.restore();
    EXPECT_TRUE(called);
    EXPECT_FALSE(fs::exists(lib.root / "instances" / "Imported" / ".setup"));
    EXPECT_FALSE(fs::exists(lib.root / "hook-ran"));
    EXPECT_EQ(out.text(), "_INSTANCE_STATE_:GAME_CLOSED|none\n");
    // The order matters as well as the content: the version is resolved first, then Java, then the
    // files.
    EXPECT_EQ(lib.calls, (std::vector<std::string>{"version 1.20.1", "java", "files"}));
    EXPECT_FALSE(fs::exists(lib.logs_dir("Imported")));
    EXPECT_EQ(lib.state(id).kind(), LaunchStateKind::Inactive);
}

TEST(PrepareSequence, LaunchSubtasksFollowTheSetupMarker) {
    LaunchLibrary lib;
    const auto setup_dir = lib.root / "instances" / "X";
    fs::create_directories(setup_dir / ".setup");
    vtask::VisualTask first(domain::Translation::instance_task_launch("X"));
    // While .setup exists, the processor subtasks are created, in this call and the next. The
    // third call, after the directory is removed, creates none of the three.
    auto subtasks = launch::create_launch_subtasks(first, rt_path::InstancePath(setup_dir), true);
    EXPECT_TRUE(subtasks->run_forge_processors && subtasks->run_neoforge_processors && subtasks->finalizing_import);
    std::ofstream(setup_dir / ".setup" / "modpack-complete") << "";
    vtask::VisualTask second(domain::Translation::instance_task_launch("X"));
    // Two things differ from the first call: the modpack-complete file exists and the last
    // argument is false. The import subtask is gone, while the processor subtasks stay because
    // .setup is still there.
    subtasks = launch::create_launch_subtasks(second, rt_path::InstancePath(setup_dir), false);
    EXPECT_TRUE(subtasks->run_forge_processors && subtasks->run_neoforge_processors);
    EXPECT_FALSE(subtasks->finalizing_import);
    fs::remove_all(setup_dir / ".setup");
    vtask::VisualTask later(domain::Translation::instance_task_launch("X"));
    subtasks = launch::create_launch_subtasks(later, rt_path::InstancePath(setup_dir), false);
    EXPECT_FALSE(subtasks->run_forge_processors || subtasks->run_neoforge_processors || subtasks->finalizing_import);
    std::move(first).complete();
    std::move(second).complete();
    std::move(later).complete();
}

TEST(PrepareSequence, PreLaunchHookOutcomes) {
    LaunchLibrary lib;
    // A short limit lets the "sleep 5" case run into it quickly; the error text names the same
    // 300ms, so the two must change together.
    lib.timings.hook_limit = std::chrono::milliseconds(300);
    lib.install_launch();
    const auto fd_file = lib.root / "hook-stdin";
    // The hook writes down what its standard input is. The expected /dev/null means that a hook
    // which reads input gets the end at once and does not wait.
    lib.script("ok-hook", "readlink /proc/self/fd/0 > '" + fd_file.string() + "'");
    lib.script("bad-hook", "echo 'it broke' >&2; exit 2");
    struct Case {
        std::string hook;
        std::string error;  // empty: the game starts
    };
    // A hook of blanks is an error here, while a wrapper command of blanks counts as no wrapper.
    // The 512 is the raw wait status of exit code 2, which sits in the second byte: 2 * 256.
    const std::vector<Case> cases = {
        {"   ", "Pre-launch hook is empty"},
        {"echo 'unclosed", "Failed to parse pre-launch hook"},
        {(lib.root / "bad-hook").string(), "Pre-launch hook failed with status: ExitStatus(unix_wait_status(512)) \nit broke\n"},
        {"sleep 5", "Pre-launch hook did not finish within 300ms"},
        {"/nonexistent/hook", "Pre-launch hook failed to start: "},
        {(lib.root / "ok-hook").string(), ""},
    };
    lib.command = {"-c", "exit 0"};
    int n = 0;
    for (const auto& c : cases) {
        // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        const auto id = lib.add_instance("H" + std::to_string(n++), true,
                                         [&](domain::info::Instance& cfg) { cfg.pre_launch_hook = c.hook; });
#pragma GCC diagnostic pop
        auto handle = lib.request(id, LaunchLibrary::account());
        ASSERT_TRUE(handle.ok());
        lib.finish(*handle);
        const auto state = lib.state(id);
        if (c.error.empty()) {
            EXPECT_FALSE(state.get<LaunchStateKind::Inactive>().failed_task) << c.hook;
            continue;
        }
        ASSERT_TRUE(state.get<LaunchStateKind::Inactive>().failed_task) << c.hook;
        auto task = lib.run(vtask::get_task(lib.app->visual_task_manager(lib.app), *state.get<LaunchStateKind::Inactive>().failed_task));
        ASSERT_TRUE(task);
        const auto& failed = std::get<domain::ProgressFailed>(task->progress);
        // Only the beginning is compared, because some messages go on with details, such as the
        // system's reason why a program could not be started.
        EXPECT_TRUE(failed.error.display().starts_with(c.error)) << failed.error.display();
        // The files were installed before the hook ran: the instance counts as set up.
        EXPECT_FALSE(fs::exists(lib.root / "instances" / ("H" + std::to_string(n - 1)) / ".setup"));
    }
    EXPECT_EQ(slurp_file(fd_file), "/dev/null\n");
}

// A hook that prints 40 MB is read to its end and kept in part: the launch
// error shows where its output begins and where it ends.
TEST(PrepareSequence, LongHookOutputIsBounded) {
    LaunchLibrary lib;
    // Standard output gets 20,000,000 times the letter o, and standard error as many e and then a
    // last line of 20 bytes. The hook reaches "exit 2" only if both pipes are read to the end; a
    // full pipe that nobody empties would block it.
    lib.script("loud-hook", "head -c 20000000 /dev/zero | tr '\\0' o; head -c 20000000 /dev/zero | tr '\\0' e >&2; "
                            "echo 'it broke at the end' >&2; exit 2");
    lib.command = {"-c", "exit 0"};
    const auto id = lib.add_instance("Loud", true, [&](domain::info::Instance& cfg) {
        cfg.pre_launch_hook = (lib.root / "loud-hook").string();
    });
    auto handle = lib.request(id, LaunchLibrary::account());
    ASSERT_TRUE(handle.ok());
    lib.finish(*handle);
    const auto state = lib.state(id);
    ASSERT_TRUE(state.get<LaunchStateKind::Inactive>().failed_task);
    auto task = lib.run(vtask::get_task(lib.app->visual_task_manager(lib.app), *state.get<LaunchStateKind::Inactive>().failed_task));
    ASSERT_TRUE(task);
    const std::string text = std::get<domain::ProgressFailed>(task->progress).error.display();
    // The text begins with e although the hook wrote its o first: the error quotes standard error
    // and not standard output.
    EXPECT_TRUE(text.starts_with("Pre-launch hook failed with status: ExitStatus(unix_wait_status(512)) \neeeeeeee"))
        << text.substr(0, 200);
    EXPECT_TRUE(text.ends_with("eeeeit broke at the end\n")) << text.substr(text.size() - std::min<std::size_t>(text.size(), 200));
    // Standard error has 20,000,020 bytes in all and 64 KiB, or 65,536, are kept, so the marker
    // names 19,934,484 bytes as left out.
    EXPECT_NE(text.find("\n[... " + std::to_string(20000020 - (64u << 10)) + " bytes left out ...]\n"), std::string::npos);
    EXPECT_LT(text.size(), 128u << 10);
}

TEST(PrepareSequence, WrapperCommandAndRedactedCommandLine) {
    using launch::make_program;
    auto plain = make_program(std::string("   "), "/java", {"-cp", "x"});
    EXPECT_EQ(plain->first, "/java");
    // The wrapper becomes the program and the real one moves into its arguments: first the
    // wrapper's own, with the quoted 'a b' as one argument, then /java, then Main.
    auto wrapped = make_program(std::string("  gamemoderun --flag 'a b' "), "/java", {"Main"});
    EXPECT_EQ(wrapped->first, "gamemoderun");
    EXPECT_EQ(wrapped->second, (std::vector<std::string>{"--flag", "a b", "/java", "Main"}));
    auto broken = make_program(std::string("run \"oops"), "/java", {});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().display(), "Invalid wrapper command: `run \"oops`");
    // The token is replaced wherever it occurs, also within a longer argument: "x-tok-y" becomes
    // "x-<REDACTED>-y".
    EXPECT_EQ(launch::redact_command_line({"--accessToken", "tok", "x-tok-y"}, std::string("tok")),
              "--accessToken <REDACTED> x-<REDACTED>-y");
    EXPECT_EQ(launch::redact_command_line({"a", "b"}, std::string("")), "a b");

    // A real launch through a wrapper, with the token on the command line.
    LaunchLibrary lib;
    tarnel::testing::TempDir logs;
    // The variable is set before setup_logger() is given its name, and the level has to let the
    // command line message through, or the search below would find nothing.
    const testkit::ScopedEnv log_filter("TARNEL_TEST_LOG", "info");
    auto guard = log::setup_logger(logs.path(), "TARNEL_TEST_LOG");
    ASSERT_TRUE(guard.ok());
    const auto argv_file = lib.root / "argv";
    // The wrapper writes down its arguments, one per line, and starts nothing. The Java path set
    // below is therefore just text and need not exist.
    lib.script("wrapper", "for a in \"$@\"; do echo \"$a\"; done > '" + argv_file.string() + "'");
    const auto id = lib.add_instance("W", false, [&](domain::info::Instance& c) {
        c.wrapper_command = (lib.root / "wrapper").string() + " --mode fast";
    });
    lib.java_path = "/opt/java/bin/java";
    // The token has to be the same as the one given to account() below, since that is the text to
    // be redacted.
    lib.command = {"--accessToken", "sekrit-token-123", "net.minecraft.client.main.Main"};
    auto handle = lib.request(id, LaunchLibrary::account("sekrit-token-123"));
    ASSERT_TRUE(handle.ok());
    lib.finish(*handle);
    // The process itself receives the real token. The redaction applies to the logged text alone,
    // and a game started with the placeholder could not use it to sign in.
    EXPECT_EQ(slurp_file(argv_file), "--mode\nfast\n/opt/java/bin/java\n--accessToken\nsekrit-token-123\nnet.minecraft.client.main.Main\n");
    // Log lines may still be waiting to be written, so they are flushed before the files are read.
    log::flush_logs();
    const std::string text = testing::read_logs(logs.path());
    EXPECT_NE(text.find("Starting Minecraft with command: " + (lib.root / "wrapper").string() +
                        " --mode fast /opt/java/bin/java --accessToken <REDACTED> net.minecraft.client.main.Main"),
              std::string::npos);
    // Searches the whole application log, so the token must not appear in any other message
    // either; the next check does the same for the game's own log file.
    EXPECT_EQ(text.find("sekrit-token-123"), std::string::npos);
    EXPECT_EQ(lib.only_log_file("W").find("sekrit-token-123"), std::string::npos);
}

}  // namespace
}  // namespace tarnel::instance_test
