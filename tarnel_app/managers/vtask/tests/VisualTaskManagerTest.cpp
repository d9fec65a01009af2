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
    svc.runtime.block_on([](AppHandle app, const vtask::VisualTask& t, VisualTaskId& out) -> rt::Task<void> {
        out = co_await vtask::spawn_task(app->visual_task_manager(app), t);
    }(svc.app, task, id));
    return id;
}

std::string getTask(VisualTaskId id) { return R"({"key":"vtask.getTask","args":)" + std::to_string(id) + "}"; }
constexpr const char* kGetTasks = R"({"key":"vtask.getTasks","args":null})";

TEST(VisualTaskManager, ProceduresAndInvalidations) {
    InProcessService svc;
    auto events = svc.connect("/invalidations");
    ASSERT_TRUE(svc.wait_for_receivers(1));
    auto rpc = svc.connect("/rspc/ws");
    EXPECT_EQ(rpc_call(rpc, "query", "vtask.getTasks")["data"].dump(), "[]");

    std::optional<vtask::VisualTask> running(std::in_place, Translation::instance_task_launch("Survival"));
    auto files = running->subtask(Translation::of<TranslationKey::InstanceTaskLaunchDownloadFiles>());
    running->edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    const VisualTaskId first = spawn(svc, *running);
    EXPECT_EQ(events.read(), kGetTasks);

    std::optional<vtask::VisualTask> failing(std::in_place, Translation::of<TranslationKey::CacheCleanup>());
    const VisualTaskId second = spawn(svc, *failing);
    EXPECT_GE(first, 1);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(events.read(), kGetTasks);

    files.update_progress(vtask::ItemProgress{1, 4});
    EXPECT_EQ(events.read(), kGetTasks);
    EXPECT_EQ(events.read(), getTask(first));

    auto listed = rpc_call(rpc, "query", "vtask.getTasks")["data"];
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].dump(),
              R"({"id":)" + std::to_string(first) +
                  R"(,"name":{"translation":"InstanceTaskLaunch","args":{"name":"Survival"}},"progress":{"type":"Known","value":0.25},)"
                  R"("downloaded":0,"download_total":0,"active_subtasks":[{"name":{"translation":"InstanceTaskLaunchDownloadFiles"},)"
                  R"("progress":{"item":{"current":1,"total":4}}}]})");
    EXPECT_EQ(listed[1]["id"], second);
    EXPECT_EQ(rpc_call(rpc, "query", "vtask.getTask", Json(999999))["data"], nullptr);

    auto refused = rpc_call(rpc, "mutation", "vtask.dismissTask", Json(first));
    EXPECT_EQ(refused["type"], "error");
    EXPECT_NE(refused["data"]["message"].get<std::string>().find("tasks that are not in a failed state cannot be dismissed"),
              std::string::npos);
    EXPECT_EQ(rpc_call(rpc, "query", "vtask.getTasks")["data"].size(), 2u);

    // A failed task stays listed, showing its error, until dismissed.
    std::move(*failing).fail(Error::msg("no space left").context("Failed to clear caches"));
    failing.reset();
    EXPECT_EQ(events.read(), kGetTasks);
    EXPECT_EQ(events.read(), getTask(second));
    auto failed = rpc_call(rpc, "query", "vtask.getTask", Json(second))["data"]["progress"];
    EXPECT_EQ(failed["type"], "Failed");
    EXPECT_EQ(failed["value"]["cause"][0]["display"], "Failed to clear caches");
    EXPECT_EQ(failed["value"]["cause"][1]["display"], "no space left");

    EXPECT_EQ(rpc_call(rpc, "mutation", "vtask.dismissTask", Json(second))["data"], nullptr);
    EXPECT_EQ(events.read(), kGetTasks);
    EXPECT_EQ(events.read(), getTask(second));
    auto again = rpc_call(rpc, "mutation", "vtask.dismissTask", Json(second));
    EXPECT_NE(again["data"]["message"].get<std::string>().find("task id does not refer to a valid task"), std::string::npos);
    // The dismissed task's watcher ends once the last handle is gone and publishes once more.
    EXPECT_EQ(events.read(), kGetTasks);
    EXPECT_EQ(events.read(), getTask(second));

    // A completed task disappears.
    std::move(*running).complete();
    EXPECT_EQ(events.read(), kGetTasks);
    EXPECT_EQ(events.read(), getTask(first));
    EXPECT_EQ(rpc_call(rpc, "query", "vtask.getTasks")["data"].dump(), "[]");
    EXPECT_EQ(events.read(200ms), std::nullopt);
}

TEST(VisualTaskManager, AbandonedOwnerLeavesAFailedTask) {
    InProcessService svc;
    auto rpc = svc.connect("/rspc/ws");
    VisualTaskId id = 0;
    {
        vtask::VisualTask owner(Translation::instance_task_prepare("Modded"));
        id = spawn(svc, owner);
    }  // went away without complete() or fail()
    Json task;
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
