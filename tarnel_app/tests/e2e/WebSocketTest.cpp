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
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        product_ = new FakeHttpServer();
        svc_ = new ServiceProcess(dir_->path(), {.args = {"--runtime_path", dir_->path().string(), "--base_api",
                                                          product_->base_url()}});
    }
    static void TearDownTestSuite() {
        delete svc_;
        delete product_;
        delete dir_;
    }
    static TempDir* dir_;
    static FakeHttpServer* product_;
    static ServiceProcess* svc_;
};
TempDir* WebSocketApi::dir_ = nullptr;
FakeHttpServer* WebSocketApi::product_ = nullptr;
ServiceProcess* WebSocketApi::svc_ = nullptr;

TEST_F(WebSocketApi, RequestsBatchesAndMalformedMessages) {
    auto ws = svc_->websocket("/rspc/ws");
    ws.send_text("not json");
    ws.send_text(R"({"id":1,"method":"query"})");
    ws.send_text(R"([{"id":1,"method":"query","params":{"path":"echo","input":"a"}},{"params":{}}])");
    ws.ping();
    ws.send_text(R"({"id":7,"method":"query","params":{"path":"echo","input":"x"}})");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":7,"result":{"type":"response","data":"x"}})");
    ws.send_text(R"([{"id":1,"method":"query","params":{"path":"echo","input":"a"}},)"
                 R"({"id":2,"method":"query","params":{"path":"echo","input":"b"}}])");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":1,"result":{"type":"response","data":"a"}})");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":2,"result":{"type":"response","data":"b"}})");
    ws.send_binary(R"({"id":"bin","method":"query","params":{"path":"getAppVersion","input":null}})");
    EXPECT_EQ(ws.read(), R"({"jsonrpc":"2.0","id":"bin","result":{"type":"response","data":"2.0.40"}})");
    EXPECT_EQ(ws.read(300ms), std::nullopt);
}

TEST_F(WebSocketApi, OneConnectionServesInOrderOthersAreNotDelayed) {
    auto slow = svc_->websocket("/rspc/ws");
    slow.send_text(R"({"id":1,"method":"mutation","params":{"path":"longRunning"}})");
    slow.send_text(R"({"id":2,"method":"query","params":{"path":"echo","input":"after"}})");
    auto fast = svc_->websocket("/rspc/ws");
    fast.send_text(R"({"id":3,"method":"query","params":{"path":"echo","input":"now"}})");
    EXPECT_EQ(fast.read(2s), R"({"jsonrpc":"2.0","id":3,"result":{"type":"response","data":"now"}})");
    EXPECT_EQ(slow.read(1s), std::nullopt);
    EXPECT_EQ(slow.read(15s), R"({"jsonrpc":"2.0","id":1,"result":{"type":"response","data":true}})");
    EXPECT_EQ(slow.read(2s), R"({"jsonrpc":"2.0","id":2,"result":{"type":"response","data":"after"}})");
}

TEST_F(WebSocketApi, UpgradesNeedTheToken) {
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
    big.send_text(std::string(17u << 20, ' '));
    EXPECT_EQ(big.read(5s), std::nullopt);
    auto other = svc_->websocket("/rspc/ws");
    other.send_text(R"({"id":1,"method":"query","params":{"path":"echo","input":"fine"}})");
    EXPECT_EQ(other.read(), R"({"jsonrpc":"2.0","id":1,"result":{"type":"response","data":"fine"}})");
}

TEST_F(WebSocketApi, PlainGetOfTheWebSocketPathIsAClientError) {
    auto r = svc_->request("GET", "/rspc/ws");
    EXPECT_GE(r.status, 400u);
    EXPECT_LT(r.status, 500u);
}

}  // namespace
}  // namespace tarnel::testing
