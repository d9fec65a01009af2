// The "vtask." procedures and their invalidations through the real binary. Tasks
// are owned by the service on the test's behalf through the "test." procedures.

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "tarnel_app/tests/support/RpcCall.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/Json.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

class VisualTaskProcedures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        product_ = new testkit::FakeHttpServer();
        svc_ = new ServiceProcess(dir_->path(), {.args = {"--runtime_path", dir_->path().string(), "--base_api",
                                                          product_->base_url()},
                                                 .env = {{"TARNEL_TEST_PROCEDURES", "1"}}});
    }
    static void TearDownTestSuite() {
        delete svc_;
        delete product_;
        delete dir_;
    }

    static Json data(WsClient& rpc, const std::string& method, const std::string& path, Json input = nullptr) {
        auto r = rpc_call(rpc, method, path, std::move(input));
        EXPECT_EQ(r["type"], "response") << r.dump();
        return r["data"];
    }
    // The display text of the outermost cause of an error answer.
    static std::string error_display(const Json& result) {
        EXPECT_EQ(result["type"], "error") << result.dump();
        EXPECT_EQ(result["data"]["code"], 500);
        auto fe = Json::parse(result["data"]["message"].get<std::string>());
        return fe["cause"][0]["display"];
    }
    // The invalidation events that arrive within `wait`.
    static std::vector<Json> events(WsClient& inv, std::chrono::milliseconds wait = 300ms) {
        std::vector<Json> out;
        while (auto e = inv.read(wait)) out.push_back(Json::parse(*e));
        return out;
    }
    static bool has_event(const std::vector<Json>& evs, const std::string& key, const Json& args) {
        for (const auto& e : evs)
            if (e["key"] == key && e["args"] == args) return true;
        return false;
    }

    static TempDir* dir_;
    static testkit::FakeHttpServer* product_;
    static ServiceProcess* svc_;
};
TempDir* VisualTaskProcedures::dir_ = nullptr;
testkit::FakeHttpServer* VisualTaskProcedures::product_ = nullptr;
ServiceProcess* VisualTaskProcedures::svc_ = nullptr;

TEST_F(VisualTaskProcedures, LifecycleWithInvalidations) {
    auto rpc = svc_->websocket("/rspc/ws");
    auto inv = svc_->websocket("/invalidations");

    EXPECT_EQ(data(rpc, "query", "vtask.getTasks"), Json::array());
    EXPECT_EQ(data(rpc, "query", "vtask.getTask", 1), nullptr);
    EXPECT_EQ(error_display(rpc_call(rpc, "mutation", "vtask.dismissTask", 1)), "task id does not refer to a valid task");

    // Ids start at 1 and follow registration order.
    const Json first = data(rpc, "mutation", "test.spawnTask");
    const Json second = data(rpc, "mutation", "test.spawnTask");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_TRUE(has_event(events(inv), "vtask.getTasks", nullptr));

    const Json task = data(rpc, "query", "vtask.getTask", 1);
    EXPECT_EQ(task, Json::parse(R"({"id":1,"name":{"translation":"InstanceTaskLaunch","args":{"name":"e2e"}},)"
                                R"("progress":{"type":"Known","value":0.25},"downloaded":0,"download_total":0,)"
                                R"("active_subtasks":[{"name":{"translation":"InstanceTaskLaunchDownloadFiles"},)"
                                R"("progress":{"item":{"current":1,"total":4}}}]})"));

    // A change of a subtask invalidates both keys.
    data(rpc, "mutation", "test.progressTask", 1);
    auto evs = events(inv);
    EXPECT_TRUE(has_event(evs, "vtask.getTasks", nullptr));
    EXPECT_TRUE(has_event(evs, "vtask.getTask", 1));
    EXPECT_EQ(data(rpc, "query", "vtask.getTask", 1)["progress"]["value"], 0.5);

    // A running task cannot be dismissed.
    EXPECT_EQ(error_display(rpc_call(rpc, "mutation", "vtask.dismissTask", 1)),
              "tasks that are not in a failed state cannot be dismissed");

    // Completed: shown whole, with both invalidations, then gone, with both again.
    data(rpc, "mutation", "test.completeTask", 1);
    evs = events(inv);
    EXPECT_TRUE(has_event(evs, "vtask.getTask", 1));
    EXPECT_TRUE(has_event(evs, "vtask.getTasks", nullptr));
    EXPECT_EQ(data(rpc, "query", "vtask.getTask", 1)["progress"], Json::parse(R"({"type":"Known","value":1.0})"));
    evs = events(inv, 5s);
    EXPECT_TRUE(has_event(evs, "vtask.getTask", 1));
    EXPECT_EQ(data(rpc, "query", "vtask.getTask", 1), nullptr);

    // Failed: stays with its error until dismissed, listed with running tasks in id order.
    const Json third = data(rpc, "mutation", "test.spawnTask");
    data(rpc, "mutation", "test.failTask", 2);
    evs = events(inv);
    EXPECT_TRUE(has_event(evs, "vtask.getTask", 2));
    const Json tasks = data(rpc, "query", "vtask.getTasks");
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0]["id"], 2);
    EXPECT_EQ(tasks[1]["id"], third);
    EXPECT_EQ(tasks[0]["progress"]["type"], "Failed");
    EXPECT_EQ(tasks[0]["progress"]["value"]["cause"][0]["display"], "Failed to write the e2e file");
    EXPECT_EQ(tasks[0]["progress"]["value"]["cause"][1]["display"], "disk full");
    EXPECT_EQ(tasks[0]["active_subtasks"].size(), 1u);

    EXPECT_EQ(data(rpc, "mutation", "vtask.dismissTask", 2), nullptr);
    evs = events(inv);
    EXPECT_TRUE(has_event(evs, "vtask.getTask", 2));
    EXPECT_EQ(error_display(rpc_call(rpc, "mutation", "vtask.dismissTask", 2)), "task id does not refer to a valid task");

    // An owner that goes away without completing marks its task failed.
    data(rpc, "mutation", "test.abandonTask", third);
    events(inv);
    const Json abandoned = data(rpc, "query", "vtask.getTask", third);
    EXPECT_EQ(abandoned["progress"]["type"], "Failed") << abandoned.dump();
    EXPECT_EQ(data(rpc, "mutation", "vtask.dismissTask", third), nullptr);
    EXPECT_EQ(data(rpc, "query", "vtask.getTasks"), Json::array());
}

// A UI that polls twice a second, never following an invalidation, sees a
// task that succeeds at its end before it leaves the list. (A service of its
// own: the suite's counts its task ids from the first.)
TEST_F(VisualTaskProcedures, APollingClientSeesATaskThatSucceedsAtItsEnd) {
    TempDir dir;
    ServiceProcess svc(dir.path(), {.args = {"--runtime_path", dir.path().string(), "--base_api", product_->base_url()},
                                    .env = {{"TARNEL_TEST_PROCEDURES", "1"}}});
    auto rpc = svc.websocket("/rspc/ws");
    const Json id = data(rpc, "mutation", "test.spawnTask");
    std::optional<Json> last;  // the last state of the task a poll saw
    auto poll = [&] {
        last.reset();
        for (const auto& t : data(rpc, "query", "vtask.getTasks"))
            if (t["id"] == id) last = t;
        return last.has_value();
    };
    ASSERT_TRUE(poll());
    data(rpc, "mutation", "test.progressTask", id);
    ASSERT_TRUE(poll());
    EXPECT_EQ(last->at("progress")["value"], 0.5);
    data(rpc, "mutation", "test.completeTask", id);
    std::optional<Json> seen;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (poll() && std::chrono::steady_clock::now() < until) {
        seen = last;
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_FALSE(last) << "the task is gone in the end";
    ASSERT_TRUE(seen) << "no poll saw the task after it completed";
    EXPECT_EQ(seen->at("progress"), Json::parse(R"({"type":"Known","value":1.0})")) << seen->dump();
    EXPECT_EQ(seen->at("downloaded"), seen->at("download_total")) << seen->dump();
    EXPECT_EQ(seen->at("active_subtasks"), Json::array()) << seen->dump();
}

TEST_F(VisualTaskProcedures, ArgumentsAndPlainHttp) {
    // Over plain HTTP: the query's input in the "input" parameter.
    auto list = svc_->request("GET", "/rspc/vtask.getTasks");
    EXPECT_EQ(list.status, 200u);
    auto none = svc_->request("GET", "/rspc/vtask.getTask?input=424242");
    EXPECT_EQ(none.status, 200u);
    EXPECT_EQ(Json::parse(none.body)["result"]["data"], nullptr) << none.body;
    // An id that is not a signed 32-bit integer never reaches the handler.
    for (const char* bad : {"\"1\"", "2147483648", "1.5", "null"}) {
        auto r = svc_->request("POST", "/rspc/vtask.dismissTask", {{"content-type", "application/json"}}, bad);
        EXPECT_EQ(Json::parse(r.body)["result"]["data"]["code"], 400) << bad << ": " << r.body;
    }
}

}  // namespace
}  // namespace tarnel::testing
