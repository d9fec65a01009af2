#include <gtest/gtest.h>

#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::testing {
namespace {

using testkit::FakeHttpServer;
using testkit::FakeResponse;

using namespace std::chrono_literals;

class HttpApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        product_ = new FakeHttpServer();
        product_->route("GET", "/v1/announcements",
                        FakeResponse::json(R"([{"title":"hello","content":"c","type":"info"},
                                                   {"title":"later","content":"c","type":"info","version_req":">=3"}])"));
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
TempDir* HttpApi::dir_ = nullptr;
FakeHttpServer* HttpApi::product_ = nullptr;
ServiceProcess* HttpApi::svc_ = nullptr;

TEST_F(HttpApi, PlainRoutesAndAccessControl) {
    struct Case {
        const char* name;
        std::string method, target;
        std::vector<std::pair<std::string, std::string>> headers;
        bool token;
        unsigned status;
        std::string body;
    } cases[] = {
        {"health open", "GET", "/health", {}, false, 200, "OK"},
        {"health with query open", "GET", "/health?x=1", {}, false, 200, "OK"},
        {"greeting open", "GET", "/", {}, false, 200, "Hello 'rspc'!"},
        {"health trailing slash", "GET", "/health/", {}, false, 401, "missing api token"},
        {"unknown without token", "GET", "/nowhere", {}, false, 401, "missing api token"},
        {"unknown with token", "GET", "/nowhere", {}, true, 404, ""},
        {"wrong method", "POST", "/health", {}, true, 405, ""},
        {"wrong token", "GET", "/rspc/echo", {{"x-api-token", std::string(64, '0')}}, false, 401, "invalid api token"},
        {"query token", "GET", "/rspc/getAppVersion?_token=" + svc_->token(), {}, false, 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"2.0.40"}})"},
        {"bearer token", "GET", "/rspc/getAppVersion", {{"authorization", "Bearer " + svc_->token()}}, false, 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"2.0.40"}})"},
        {"preflight without token", "OPTIONS", "/rspc/echo", {{"origin", "http://localhost:1420"}}, false, 200, ""},
    };
    for (const auto& c : cases) {
        auto r = svc_->request(c.method, c.target, c.headers, {}, c.token);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.body, c.body) << c.name;
        EXPECT_EQ(r.header("vary"), "origin, access-control-request-method, access-control-request-headers") << c.name;
    }
    auto refused = svc_->request("GET", "/rspc/echo", {}, {}, false);
    EXPECT_EQ(refused.header("WWW-Authenticate"), "X-API-Token, Bearer");
    EXPECT_EQ(refused.header("content-type"), "text/plain; charset=utf-8");
    auto cors = svc_->request("GET", "/health", {{"origin", "null"}}, {}, false);
    EXPECT_EQ(cors.header("access-control-allow-origin"), "null");
    auto foreign = svc_->request("GET", "/health", {{"origin", "https://localhost:1420"}}, {}, false);
    EXPECT_FALSE(foreign.header("access-control-allow-origin"));
}

TEST_F(HttpApi, ProcedureEnvelopesOverHttp) {
    struct Case {
        const char* name;
        std::string method, target, body;
        unsigned status;
        std::string answer;
    } cases[] = {
        {"query", "GET", "/rspc/getAppVersion", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"2.0.40"}})"},
        {"query input", "GET", "/rspc/echo?input=%22hi%22", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"hi"}})"},
        {"input not JSON", "GET", "/rspc/echo?input=hi", "", 404, "[]"},
        {"input not UTF-8", "GET", "/rspc/echo?input=%22%FF%22", "", 404, "[]"},
        {"query key as mutation", "POST", "/rspc/getAppVersion", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"error","data":{"code":404,"message":"the requested operation is not supported by this server","data":null}}})"},
        {"wrong argument type", "GET", "/rspc/echo?input=5", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"error","data":{"code":400,"message":"error deserializing procedure arguments","data":null}}})"},
        {"object for no argument", "GET", "/rspc/getAppVersion?input=%7B%7D", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"error","data":{"code":400,"message":"error deserializing procedure arguments","data":null}}})"},
        {"status enum", "GET", "/rspc/fake", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"AccountRefreshComplete"}})"},
        {"announcements filtered", "GET", "/rspc/getAnnouncements", "", 200,
         R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":[{"title":"hello","content":"c","type":"info","version_req":null,"start_date":null,"end_date":null}]}})"},
    };
    for (const auto& c : cases) {
        auto r = svc_->request(c.method, c.target, {}, c.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.body, c.answer) << c.name;
        EXPECT_EQ(r.header("content-type"), "application/json") << c.name;
    }
}

TEST_F(HttpApi, OversizedBodyIsRefusedWithoutHarm) {
    // The answer is 413, unless the early close wins the race with the upload.
    auto big = svc_->request("POST", "/rspc/echo", {}, std::string(17u << 20, 'x'));
    EXPECT_TRUE(big.status == 413u || big.status == 0u) << big.status;
    auto after = svc_->request("GET", "/rspc/echo?input=%22still%22");
    EXPECT_EQ(after.body, R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":"still"}})");
}

TEST_F(HttpApi, LongRunningAnswersAfterTenSeconds) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = svc_->request("POST", "/rspc/longRunning");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_EQ(r.body, R"({"jsonrpc":"2.0","id":null,"result":{"type":"response","data":true}})");
}

}  // namespace
}  // namespace tarnel::testing
