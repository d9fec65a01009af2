/*
 * Drives the task registry end to end: tasks are built and registered in C++, then queried and
 * dismissed over one websocket while a second one receives the invalidations. The events are read
 * strictly in order, so each read also shows that nothing else was published before it. A
 * registration yields one event for the list; a change, a dismissal or a removal yields the list
 * event followed by the event for that id. The tests also cover the ends of a task: completed,
 * failed, and abandoned by its owner.
 */
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/tests/support/InProcessService.hpp"
#include "tarnel_app/tests/support/RpcCall.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using domain::Translation;
using domain::TranslationKey;
using domain::VisualTaskId;

using testing::InProcessService;
using testing::rpc_call;

VisualTaskId spawn(InProcessService& svc, const vtask::VisualTask& task) {
    VisualTaskId id = 0;
    // The lambda captures nothing and takes its state as parameters. The references to `task` and
    // `id` stay valid because block_on returns after the coroutine has finished and written the
    // id.
    svc.runtime.block_on([](AppHandle app, const vtask::VisualTask& t, VisualTaskId& out) -> rt::Task<void> {
        out = co_await vtask::spawn_task(app->visual_task_manager(app), t);
    }(svc.app, task, id));
    return id;
}

// Builds the exact event text, so id 3 gives {"key":"vtask.getTask","args":3}. It is compared as a
// string, which makes the key order part of the check.
std::string getTask(VisualTaskId id) { return R"({"key":"vtask.getTask","args":)" + std::to_string(id) + "}"; }
constexpr const char* kGetTasks = R"({"key":"vtask.getTasks","args":null})";

TEST(VisualTaskManager, ProceduresAndInvalidations) {
    InProcessService svc;
    auto events = svc.connect("/invalidations");
    // The event socket has to be subscribed before the first task is registered, otherwise the
    // reads below would wait for an event that has already gone by.
    ASSERT_TRUE(svc.wait_for_receivers(1));
    auto rpc = svc.connect("/rspc/ws");
    EXPECT_EQ(rpc_call(rpc, "query", "vtask.getTasks")["data"].dump(), "[]");

    // Held in an optional so that the test decides when the owner object is destroyed, apart from
    // ending the task.
    std::optional<vtask::VisualTask> running(std::in_place, Translation::instance_task_launch("Survival"));
    auto files = running->subtask(Translation::of<TranslationKey::InstanceTaskLaunchDownloadFiles>());
    // Edited before registration: the next two events read are the two registrations, with none
    // for this edit.
    running->edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    const VisualTaskId first = spawn(svc, *running);
    EXPECT_EQ(events.read(), kGetTasks);

    std::optional<vtask::VisualTask> failing(std::in_place, Translation::of<TranslationKey::CacheCleanup>());
    const VisualTaskId second = spawn(svc, *failing);
    // Ids come from a counter shared by the whole process, so tests run earlier may have used the
    // low ones. What is fixed is that the second id follows the first.
    EXPECT_GE(first, 1);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(events.read(), kGetTasks);

    files.update_progress(vtask::ItemProgress{1, 4});
    EXPECT_EQ(events.read(), kGetTasks);
    EXPECT_EQ(events.read(), getTask(first));

    auto listed = rpc_call(rpc, "query", "vtask.getTasks")["data"];
    ASSERT_EQ(listed.size(), 2u);
    // The single subtask stands at 1 of 4, hence 0.25. Items are not bytes, so both download
    // counts stay 0.
    EXPECT_EQ(listed[0].dump(),
              R"({"id":)" + std::to_string(first) +
                  R"(,"name":{"translation":"InstanceTaskLaunch","args":{"name":"Survival"}},"progress":{"type":"Known","value":0.25},)"
                  R"("downloaded":0,"download_total":0,"active_subtasks":[{"name":{"translation":"InstanceTaskLaunchDownloadFiles"},)"
                  R"("progress":{"item":{"current":1,"total":4}}}]})");
    EXPECT_EQ(listed[1]["id"], second);
    EXPECT_EQ(rpc_call(rpc, "query", "vtask.getTask", Json(999999))["data"], nullptr);

    // A running task cannot be dismissed. The refusal publishes nothing, which the next event read
    // confirms: it belongs to the failure further down.
    auto refused = rpc_call(rpc, "mutation", "vtask.dismissTask", Json(first));
    EXPECT_EQ(refused["type"], "error");
    EXPECT_NE(refused["data"]["message"].get<std::string>().find("tasks that are not in a failed state cannot be dismissed"),
              std::string::npos);
    EXPECT_EQ(rpc_call(rpc, "query", "vtask.getTasks")["data"].size(), 2u);

    // A failed task stays listed, showing its error, until dismissed.
    std::move(*failing).fail(Error::msg("no space left").context("Failed to clear caches"));
    // Gives up the test's own handle, leaving the registry's copy as the last one. Dismissal then
    // destroys that copy, which is what lets the watcher end; a handle kept here would hold it
    // waiting.
    failing.reset();
    EXPECT_EQ(events.read(), kGetTasks);
    EXPECT_EQ(events.read(), getTask(second));
    auto failed = rpc_call(rpc, "query", "vtask.getTask", Json(second))["data"]["progress"];
    EXPECT_EQ(failed["type"], "Failed");
    // The causes run from the outermost context to the root error.
    EXPECT_EQ(failed["value"]["cause"][0]["display"], "Failed to clear caches");
    EXPECT_EQ(failed["value"]["cause"][1]["display"], "no space left");

    EXPECT_EQ(rpc_call(rpc, "mutation", "vtask.dismissTask", Json(second))["data"], nullptr);
    EXPECT_EQ(events.read(), kGetTasks);
    EXPECT_EQ(events.read(), getTask(second));
    auto again = rpc_call(rpc, "mutation", "vtask.dismissTask", Json(second));
    EXPECT_NE(again["data"]["message"].get<std::string>().find("task id does not refer to a valid task"), std::string::npos);
    // The dismissed task's watcher ends once the last handle is gone and publishes once more.
    EXPECT_EQ(events.read(), kGetTasks);
    // The watcher erases by id, which does nothing for an entry already dismissed, but it
    // publishes regardless.
    EXPECT_EQ(events.read(), getTask(second));

    // A completed task is listed whole for a moment (its subtask stopped at a
    // quarter, and reports once more after the end), then disappears.
    const auto completed = std::chrono::steady_clock::now();
    // The late report from `files` may replace the completion notice. The watcher goes by the
    // finished flag and stops listening once it sees it set, so one pair of events follows.
    std::move(*running).complete();
    files.update_progress(vtask::ItemProgress{2, 4});
    EXPECT_EQ(events.read(), kGetTasks);
    EXPECT_EQ(events.read(), getTask(first));
    EXPECT_EQ(rpc_call(rpc, "query", "vtask.getTasks")["data"].dump(),
              R"([{"id":)" + std::to_string(first) +
                  R"(,"name":{"translation":"InstanceTaskLaunch","args":{"name":"Survival"}},"progress":{"type":"Known","value":1.0},)"
                  R"("downloaded":0,"download_total":0,"active_subtasks":[]}])");
    // Completed is not failed, so dismissal is refused even while the task is still listed.
    EXPECT_EQ(rpc_call(rpc, "mutation", "vtask.dismissTask", Json(first))["type"], "error");
    EXPECT_EQ(events.read(), kGetTasks);
    EXPECT_EQ(events.read(), getTask(first));
    // The clock was read before complete(), so the measured time includes the watcher's full pause
    // of 2000 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - completed, vtask::VisualTaskManager::kFinishedListedFor);
    EXPECT_EQ(rpc_call(rpc, "query", "vtask.getTasks")["data"].dump(), "[]");
    EXPECT_EQ(events.read(200ms), std::nullopt);
}

// A finished task counts whole whatever its subtasks last showed: bytes not
// all reported, a step never started, a download never marked complete.
TEST(VisualTaskManager, ACompletedTaskShowsItsEnd) {
    InProcessService svc;
    auto rpc = svc.connect("/rspc/ws");
    std::optional<vtask::VisualTask> task(std::in_place, Translation::instance_task_launch("Modded"));
    auto check = task->subtask(Translation::of<TranslationKey::InstanceTaskLaunchCheckingFiles>());
    auto download = task->subtask(Translation::of<TranslationKey::InstanceTaskLaunchDownloadFiles>());
    auto natives = task->subtask(Translation::of<TranslationKey::InstanceTaskLaunchExtractNatives>());
    task->edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    const VisualTaskId id = spawn(svc, *task);
    check.update_progress(vtask::ItemProgress{7, 10});
    download.update_progress(vtask::DownloadProgress{300, 1000, false});
    // 7/10, 300/1000 and an unstarted step average to about 0.33. The unstarted step is not listed
    // as active, which leaves two.
    const Json running = rpc_call(rpc, "query", "vtask.getTask", Json(id))["data"];
    EXPECT_LT(running["progress"]["value"].get<double>(), 1.0);
    EXPECT_EQ(running["active_subtasks"].size(), 2u);

    std::move(*task).complete();
    // Has to be queried within the two seconds a completed task stays listed; afterwards the reply
    // is null.
    const Json done = rpc_call(rpc, "query", "vtask.getTask", Json(id))["data"];
    EXPECT_EQ(done["progress"], Json::parse(R"({"type":"Known","value":1.0})")) << done.dump();
    // 300 bytes were reported, yet the finished task shows the full total.
    EXPECT_EQ(done["downloaded"], 1000) << done.dump();
    EXPECT_EQ(done["download_total"], 1000) << done.dump();
    EXPECT_EQ(done["active_subtasks"], Json::array()) << done.dump();
    EXPECT_TRUE(testkit::eventually([&] { return rpc_call(rpc, "query", "vtask.getTask", Json(id))["data"].is_null(); },
                                    10s, 50ms));
}

TEST(VisualTaskManager, AbandonedOwnerLeavesAFailedTask) {
    InProcessService svc;
    auto rpc = svc.connect("/rspc/ws");
    VisualTaskId id = 0;
    {
        // The registry holds a copy, and copies do not own the task. Leaving this scope destroys
        // the owner, and that marks the task failed.
        vtask::VisualTask owner(Translation::instance_task_prepare("Modded"));
        id = spawn(svc, owner);
    }  // went away without complete() or fail()
    Json task;
    // The last reply is kept outside the lambda, so that after a timeout the checks below still
    // report what the service answered.
    testkit::eventually([&] {
        task = rpc_call(rpc, "query", "vtask.getTask", Json(id))["data"];
        return !task.is_null() && task["progress"]["type"] == "Failed";
    });
    ASSERT_FALSE(task.is_null());
    EXPECT_EQ(task["progress"]["type"], "Failed");
    EXPECT_EQ(task["progress"]["value"]["cause"][0]["display"], "the operation ended before it completed");
    EXPECT_EQ(rpc_call(rpc, "mutation", "vtask.dismissTask", Json(id))["data"], nullptr);
}

}  // namespace
}  // namespace tarnel
