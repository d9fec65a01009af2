/*
 * Drives the real service process over WebSocket and checks how it answers single requests,
 * batches, malformed and oversized messages, and upgrades without a token. One process, one fake
 * product server and one temporary directory serve the whole suite, while the tests open their own
 * connections, so a connection that one test ruins does not touch the next. A dropped message has
 * no reply, so a drop is proved by sending a valid request afterwards and checking that its answer
 * is the first one read.
 */
#include <gtest/gtest.h>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeResponse;

using namespace std::chrono_literals;

class WebSocketApi : public ::testing::Test {
protected:
    // The order matters: the process takes the directory's path and the fake server's base URL as
    // arguments, so both must exist before it starts.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        product_ = new FakeHttpServer();
        svc_ = new ServiceProcess(dir_->path(), {.args = {"--runtime_path", dir_->path().string(), "--base_api",
                                                          product_->base_url()}});
    }
    // Reverse order of creation, so the process ends before the server and the directory it was
    // given go away.
    static void TearDownTestSuite() {
        delete svc_;
        delete product_;
        delete dir_;
    }
    // Static because gtest builds a new fixture object for each test, while these outlive all of
    // them.
    static TempDir* dir_;
    static FakeHttpServer* product_;
    static ServiceProcess* svc_;
};
TempDir* WebSocketApi::dir_ = nullptr;
FakeHttpServer* WebSocketApi::product_ = nullptr;
ServiceProcess* WebSocketApi::svc_ = nullptr;

TEST_F(WebSocketApi, RequestsBatchesAndMalformedMessages) {
    auto ws = svc_->websocket("/rspc/ws");
    // None of these three is answered. The third is a batch whose first element is valid, yet one
    // bad element drops the whole batch: the first answer read below has id 7, not id 1.
    ws.send_text("not json");
    ws.send_text(R"({"id":1,"method":"query"})");
    ws.send_text(R"([{"id":1,"method":"query","params":{"path":"echo","input":"a"}},{"params":{}}])");
    ws.ping();
    ws.send_text(R"({"id":7,"method":"query","params":{"path":"echo","input":"x"}})");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":7,"result":{"type":"response","data":"x"}})");
    // A batch is answered by one message per request, in request order, not by a single array.
    ws.send_text(R"([{"id":1,"method":"query","params":{"path":"echo","input":"a"}},)"
                 R"({"id":2,"method":"query","params":{"path":"echo","input":"b"}}])");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":1,"result":{"type":"response","data":"a"}})");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":2,"result":{"type":"response","data":"b"}})");
    // A binary frame is read like a text frame, and a string id comes back as a string.
    ws.send_binary(R"({"id":"bin","method":"query","params":{"path":"getAppVersion","input":null}})");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":"bin","result":{"type":"response","data":"2.0.40"}})");
    // The silence shows that no late answer to a dropped message was still queued.
    EXPECT_EQ(ws.read(300ms), std::nullopt);
}

TEST_F(WebSocketApi, OneConnectionServesInOrderOthersAreNotDelayed) {
    auto slow = svc_->websocket("/rspc/ws");
    slow.send_text(R"({"id":1,"method":"mutation","params":{"path":"longRunning"}})");
    slow.send_text(R"({"id":2,"method":"query","params":{"path":"echo","input":"after"}})");
    auto fast = svc_->websocket("/rspc/ws");
    fast.send_text(R"({"id":3,"method":"query","params":{"path":"echo","input":"now"}})");
    EXPECT_EQ(fast.read(2s), R"({"jsonrpc":"2.0","id":3,"result":{"type":"response","data":"now"}})");
    // Neither answer may come yet: id 1 is still running, and the quick echo with id 2 must wait
    // behind it instead of overtaking it.
    EXPECT_EQ(slow.read(1s), std::nullopt);
    EXPECT_EQ(slow.read(15s), R"({"jsonrpc":"2.0","id":1,"result":{"type":"response","data":true}})");
    EXPECT_EQ(slow.read(2s), R"({"jsonrpc":"2.0","id":2,"result":{"type":"response","data":"after"}})");
}

TEST_F(WebSocketApi, UpgradesNeedTheToken) {
    // The same call with false succeeds below once the URL carries the token, so the missing token
    // is what makes these throw.
    EXPECT_THROW(svc_->websocket("/rspc/ws", false), std::exception);
    EXPECT_THROW(svc_->websocket("/invalidations", false), std::exception);
    auto ws = svc_->websocket("/rspc/ws?_token=" + svc_->token(), false);
    ws.send_text(R"({"id":1,"method":"query","params":{"path":"echo","input":"ok"}})");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":1,"result":{"type":"response","data":"ok"}})");
    auto inv = svc_->websocket("/invalidations?_token=" + svc_->token(), false);
    EXPECT_EQ(inv.read(200ms), std::nullopt);
}

TEST_F(WebSocketApi, OversizedMessageEndsOnlyThatConnection) {
    auto big = svc_->websocket("/rspc/ws");
    try {
        // 17u << 20 is 17 MiB, or 17,825,792 bytes.
        big.send_text(std::string(17u << 20, ' '));
    } catch (const std::exception&) {
        // The service may end the connection before the whole message is written.
    }
    EXPECT_EQ(big.read(5s), std::nullopt);
    auto other = svc_->websocket("/rspc/ws");
    other.send_text(R"({"id":1,"method":"query","params":{"path":"echo","input":"fine"}})");
    EXPECT_EQ(other.read(), R"({"jsonrpc":"2.0","id":1,"result":{"type":"response","data":"fine"}})");
}

TEST_F(WebSocketApi, PlainGetOfTheWebSocketPathIsAClientError) {
    auto r = svc_->request("GET", "/rspc/ws", {{"origin", "http://localhost:1420"}});
    EXPECT_EQ(r.status, 400u);
    // Through the CORS layer, so the UI can read it.
    EXPECT_EQ(r.header("access-control-allow-origin"), "http://localhost:1420");
    EXPECT_EQ(r.header("vary"), "origin, access-control-request-method, access-control-request-headers");
}

TEST_F(WebSocketApi, MalformedMessagesAreDroppedAndTheConnectionKept) {
    // The brackets are balanced, so this is valid JSON and only its depth of 5000 can get it
    // dropped.
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    auto ws = svc_->websocket("/rspc/ws");
    // The entry with an unknown path shows that depth is judged before the procedure is looked up,
    // since a lookup would have led to an error answer. The last two put the nesting in the id and
    // in a batch.
    const std::string dropped[] = {
        "\xff\xfe not UTF-8",
        R"({"id":1,"method":"query","params":{"path":"echo","input":")" "\xff" R"("}})",
        R"({"id":1,"method":"query","params":{"path":"echo","input":)" + deep + "}}",
        R"({"id":1,"method":"query","params":{"path":"no.such.key","input":)" + deep + "}}",
        R"({"id":)" + deep + R"(,"method":"query","params":{"path":"echo","input":"x"}})",
        "[" + deep + "]",
    };
    for (const auto& m : dropped) ws.send_text(m);
    // Nesting well below the limit is still read (and refused by the procedure's argument type).
    ws.send_text(R"({"id":2,"method":"query","params":{"path":"echo","input":)" + std::string(100, '[') +
                 std::string(100, ']') + "}}");
    EXPECT_EQ(ws.read(),
              R"({"jsonrpc":"2.0","id":2,"result":{"type":"error","data":{"code":400,"message":"error deserializing procedure arguments","data":null}}})");
    ws.send_text(R"({"id":3,"method":"query","params":{"path":"echo","input":"alive"}})");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":3,"result":{"type":"response","data":"alive"}})");
}

TEST_F(WebSocketApi, ObjectWithManyKeysIsAnswered) {
    // Builds {"k0":0,"k1":1,...} with 200000 distinct keys, about 3.2 million bytes and so far
    // smaller than the oversized message above.
    std::string input = "{";
    for (int i = 0; i < 200000; ++i) input += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    input += "}";
    auto ws = svc_->websocket("/rspc/ws");
    ws.send_text(R"({"id":1,"method":"query","params":{"path":"echo","input":)" + input + "}}");
    // Linear work: answered well within this bound (quadratic work took minutes).
    EXPECT_EQ(ws.read(120s),
              R"({"jsonrpc":"2.0","id":1,"result":{"type":"error","data":{"code":400,"message":"error deserializing procedure arguments","data":null}}})");
}

}  // namespace
}  // namespace tarnel::testing
