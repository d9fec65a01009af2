#include "tarnel_app/api/rpc/rspc.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/api/root/root.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/error/FeError.hpp"
#include "tarnel_app/tests/support/ServiceProcess.hpp"
#include "tarnel_core/log/LogSetup.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Secret.hpp"
#include "tarnel_scheduler/Runtime.hpp"
#include "testkit/ScopedEnv.hpp"

#include <cstdlib>
#include <fstream>
#include <regex>

namespace tarnel::api {

struct SignInArgs {
    std::string user;
    serde::Secret<std::string> refresh_token;
};
BOOST_DESCRIBE_STRUCT(SignInArgs, (), (user, refresh_token))
TARNEL_SERDE_CONFIG(SignInArgs, c) { c.rename_all(serde::Case::Camel); }

namespace {

struct Fixture : ::testing::Test {
    rt::Runtime runtime{2};
    std::shared_ptr<rpc::RouterBuilder> router = [] {
        auto r = std::make_shared<rpc::RouterBuilder>();
        mount_root(*r);
        rpc::RouterBuilder module;
        module.conventions(rpc::Conventions::Module, "tarnel_app::api::test");
        module.query("fails", [](AppHandle, std::int32_t id) -> rt::Task<Result<std::string>> {
            co_return Error::msg("root cause " + std::to_string(id)).context("Failed to do it");
        });
        module.mutation("double", [](AppHandle, std::uint32_t v) -> rt::Task<Result<std::uint32_t>> { co_return v * 2; });
        module.mutation("checkEven", [](AppHandle, std::uint32_t v) -> rt::Task<Result<void>> {
            if (v % 2) co_return Error::msg("odd");
            co_return ok();
        });
        module.mutation("unit", [](AppHandle) -> rt::Task<Result<serde::Unit>> { co_return serde::Unit{}; });
        r->merge("test.", std::move(module));
        return r;
    }();
    ContextFn context = [] { return AppHandle(); };

    // The texts of the answers to one message, as sent.
    std::vector<std::string> ws_texts(const std::string& text) {
        std::vector<std::string> out;
        runtime.block_on([&]() -> rt::Task<void> {
            out = co_await handle_ws_message(*router, context, Json::parse(text));
        }());
        return out;
    }
    std::vector<Json> ws(const std::string& text) {
        std::vector<Json> out;
        for (const auto& answer : ws_texts(text)) out.push_back(Json::parse(answer));
        return out;
    }
};

TEST_F(Fixture, WebSocketEnvelopes) {
    struct Case {
        const char* name;
        const char* message;
        std::vector<const char*> answers;
    } cases[] = {
        {"query", R"({"id":7,"method":"query","params":{"path":"echo","input":"x"}})",
         {R"({"jsonrpc":"2.0","id":7,"result":{"type":"response","data":"x"}})"}},
        {"string id and no input", R"({"id":"a","method":"query","params":{"path":"getAppVersion"}})",
         {R"({"jsonrpc":"2.0","id":"a","result":{"type":"response","data":"2.0.40"}})"}},
        {"batch in order",
         R"([{"id":1,"method":"query","params":{"path":"echo","input":"a"}},{"id":2,"method":"mutation","params":{"path":"test.double","input":21}}])",
         {R"({"jsonrpc":"2.0","id":1,"result":{"type":"response","data":"a"}})",
          R"({"jsonrpc":"2.0","id":2,"result":{"type":"response","data":42}})"}},
        {"batch with a bad element", R"([{"id":1,"method":"query","params":{"path":"echo","input":"a"}},{"method":"query","params":{"path":"echo"}}])",
         {}},
        {"wrong version", R"({"jsonrpc":"1.0","id":3,"method":"query","params":{"path":"echo","input":"a"}})",
         {R"({"jsonrpc":"2.0","id":3,"result":{"type":"error","data":{"code":400,"message":"invalid JSON-RPC version","data":null}}})"}},
        {"id beyond 32 bits", R"({"id":4294967296,"method":"query","params":{"path":"echo","input":"a"}})", {}},
        {"negative id", R"({"id":-1,"method":"query","params":{"path":"echo","input":"a"}})", {}},
        {"unknown method", R"({"id":1,"method":"call","params":{"path":"echo"}})", {}},
        {"subscription not found", R"({"id":9,"method":"subscription","params":{"path":"echo","input":[9,null]}})",
         {R"({"jsonrpc":"2.0","id":9,"result":{"type":"error","data":{"code":404,"message":"the requested operation is not supported by this server","data":null}}})"}},
        {"subscription stop", R"({"id":9,"method":"subscriptionStop","params":{"input":9}})", {}},
        {"mutation key as query", R"({"id":5,"method":"query","params":{"path":"longRunning"}})",
         {R"({"jsonrpc":"2.0","id":5,"result":{"type":"error","data":{"code":404,"message":"the requested operation is not supported by this server","data":null}}})"}},
        {"bad argument", R"({"id":6,"method":"query","params":{"path":"echo","input":5}})",
         {R"({"jsonrpc":"2.0","id":6,"result":{"type":"error","data":{"code":400,"message":"error deserializing procedure arguments","data":null}}})"}},
        {"no-arg procedure with object", R"({"id":6,"method":"query","params":{"path":"getAppVersion","input":{}}})",
         {R"({"jsonrpc":"2.0","id":6,"result":{"type":"error","data":{"code":400,"message":"error deserializing procedure arguments","data":null}}})"}},
    };
    for (const auto& c : cases) {
        auto answers = ws_texts(c.message);
        ASSERT_EQ(answers.size(), c.answers.size()) << c.name;
        for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], c.answers[i]) << c.name;
    }
}

// A body yielding Result<void> answers as one yielding a unit value, and its
// failure takes the module's error path.
TEST_F(Fixture, VoidResultAnswersAsAUnitValue) {
    auto unit = ws(R"({"id":1,"method":"mutation","params":{"path":"test.unit"}})");
    auto even = ws(R"({"id":1,"method":"mutation","params":{"path":"test.checkEven","input":4}})");
    ASSERT_EQ(unit.size(), 1u);
    ASSERT_EQ(even.size(), 1u);
    EXPECT_EQ(even[0].dump(), unit[0].dump());
    EXPECT_EQ(even[0]["result"]["type"], "response");

    auto odd = ws(R"({"id":2,"method":"mutation","params":{"path":"test.checkEven","input":3}})");
    ASSERT_EQ(odd.size(), 1u);
    const Json& err = odd[0]["result"]["data"];
    EXPECT_EQ(err["code"], 500);
    Json fe = Json::parse(err["message"].get<std::string>());
    EXPECT_EQ(fe["cause"][0]["display"], "odd");
}

TEST_F(Fixture, ModuleFailureBecomesFeErrorWithEndpointSegment) {
    auto answers = ws(R"({"id":1,"method":"query","params":{"path":"test.fails","input":3}})");
    ASSERT_EQ(answers.size(), 1u);
    const Json& err = answers[0]["result"]["data"];
    EXPECT_EQ(err["code"], 500);
    Json fe = Json::parse(err["message"].get<std::string>());
    ASSERT_EQ(fe["cause"].size(), 3u);
    EXPECT_EQ(fe["cause"][0]["display"], "Failed to do it");
    EXPECT_EQ(fe["cause"][1]["display"], "root cause 3");
    EXPECT_EQ(fe["cause"][2], (Json{{"display", "endpoint test.fails"}, {"debug", ""}}));
    // Pretty-printed with two spaces.
    EXPECT_NE(err["message"].get<std::string>().find("\n  \"cause\": ["), std::string::npos);
}

// Refused arguments answer the fixed text; why they were refused goes to the
// debug log with the procedure's key, for root and module procedures alike.
TEST_F(Fixture, RefusedArgumentsAreLoggedWithTheKeyAndTheDecodersMessage) {
    testing::TempDir dir;
    const testkit::ScopedEnv log_filter("TARNEL_TEST_LOG", "debug");
    auto guard = log::setup_logger(dir.path(), "TARNEL_TEST_LOG");
    ASSERT_TRUE(guard.ok());
    struct Case {
        const char* message;
        std::string line;
    } cases[] = {
        {R"({"id":1,"method":"query","params":{"path":"echo","input":5}})",
         "Refusing the arguments of \"echo\": " + serde::from_json<std::string>(Json(5)).error().display_chain()},
        {R"({"id":2,"method":"mutation","params":{"path":"test.double","input":"x"}})",
         "Refusing the arguments of \"test.double\": " +
             serde::from_json<std::uint32_t>(Json("x")).error().display_chain()},
        {R"({"id":3,"method":"mutation","params":{"path":"test.unit","input":{}}})",
         "Refusing the arguments of \"test.unit\": the procedure takes no input"},
    };
    for (const auto& c : cases) {
        auto answers = ws(c.message);
        ASSERT_EQ(answers.size(), 1u) << c.message;
        EXPECT_EQ(answers[0]["result"]["data"]["message"], rpc::kBadArguments) << c.message;
    }
    log::flush_logs();
    const std::string logs = testing::read_logs(dir.path());
    for (const auto& c : cases) EXPECT_NE(logs.find(c.line), std::string::npos) << c.line << "\n" << logs;
}

TEST(ModuleConventions, EntryLineRedactsCredentials) {
    testing::TempDir dir;
    const testkit::ScopedEnv log_filter("TARNEL_TEST_LOG", "trace");
    auto guard = log::setup_logger(dir.path(), "TARNEL_TEST_LOG");
    ASSERT_TRUE(guard.ok());
    rt::Runtime runtime(1);
    rpc::RouterBuilder module;
    module.conventions(rpc::Conventions::Module, "tarnel_app::api::account");
    module.mutation("signIn", [](AppHandle, SignInArgs a) -> rt::Task<Result<bool>> { co_return !a.user.empty(); });
    rpc::RouterBuilder root;
    root.merge("account.", std::move(module));
    Json input = Json::object();
    input["user"] = "steve";
    input["refreshToken"] = "hunter2-secret";
    runtime.block_on([](const rpc::RouterBuilder* r, Json in) -> rt::Task<void> {
        auto out = co_await r->find(rpc::ProcedureKind::Mutation, "account.signIn")->handler(AppHandle(), std::move(in));
        EXPECT_TRUE(out.ok);
    }(&root, input));
    log::flush_logs();
    std::string logs = testing::read_logs(dir.path());
    EXPECT_NE(logs.find("Running endpoint \"account.signIn\" with args: "), std::string::npos) << logs;
    EXPECT_NE(logs.find("<redacted>"), std::string::npos);
    EXPECT_EQ(logs.find("hunter2-secret"), std::string::npos);
    EXPECT_NE(logs.find("api::account.signIn"), std::string::npos);
}

TEST(ModuleConventions, EveryLineOfAProcedureCarriesItsSpan) {
    testing::TempDir dir;
    const testkit::ScopedEnv log_filter("TARNEL_TEST_LOG", "trace");
    auto guard = log::setup_logger(dir.path(), "TARNEL_TEST_LOG");
    ASSERT_TRUE(guard.ok());
    rt::Runtime runtime(4);
    rpc::RouterBuilder module;
    module.conventions(rpc::Conventions::Module, "tarnel_app::api::instance");
    // Lines after awaits that resume on other threads: a timer, then the blocking pool.
    module.query("getGroups", [](AppHandle, std::int32_t n) -> rt::Task<Result<std::int32_t>> {
        co_await rt::sleep(std::chrono::milliseconds(5));
        TLOG_INFO("tarnel_app::api::instance", "after the timer {}", n);
        auto seven_job = [] { return 7; };
        const int seven = co_await rt::spawn_blocking(seven_job);
        TLOG_INFO("tarnel_app::api::instance", "after the blocking pool {} {}", n, seven);
        if (n < 0) co_return Error::msg("negative");
        co_return n;
    });
    rpc::RouterBuilder root;
    root.merge("instance.", std::move(module));
    for (int n : {1, -1}) {
        runtime.block_on([](const rpc::RouterBuilder* r, int n) -> rt::Task<void> {
            auto out = co_await r->find(rpc::ProcedureKind::Query, "instance.getGroups")->handler(AppHandle(), Json(n));
            EXPECT_EQ(out.ok, n > 0);
        }(&root, n));
    }
    TLOG_INFO("tarnel_app::api::instance", "outside any procedure");
    log::flush_logs();
    std::string logs = testing::read_logs(dir.path());
    logs = std::regex_replace(logs, std::regex("\x1b\\[[0-9;]*m"), "");  // styling of the file's lines
    // An event is its lines up to a blank line.
    auto event_of = [&](std::string_view text) -> std::string {
        const auto at = logs.find(text);
        if (at == std::string::npos) return "<no line " + std::string(text) + ">";
        return logs.substr(at, logs.find("\n\n", at) - at + 1);
    };
    const std::string in_span = "    in tarnel_app::api::instance::api::instance.getGroups\n";
    for (const char* line : {"Running endpoint \"instance.getGroups\" with args: 1", "after the timer 1",
                             "after the blocking pool 1 7", "after the timer -1", "after the blocking pool -1 7",
                             "Returning error to frontend from \"instance.getGroups\""})
        EXPECT_NE(event_of(line).find(in_span), std::string::npos) << event_of(line);
    EXPECT_EQ(event_of("outside any procedure").find("    in "), std::string::npos) << event_of("outside any procedure");
}

TEST(ProcedureBodies, ABodyWithDataKeepsItAcrossTheMergeAndEveryCall) {
    rt::Runtime runtime(1);
    auto calls = std::make_shared<int>(0);
    rpc::RouterBuilder module;
    module.conventions(rpc::Conventions::Module, "tarnel_app::api::test");
    module.query("tag", [calls, suffix = std::string("-kept")](AppHandle, std::string s) -> rt::Task<Result<std::string>> {
        ++*calls;
        co_return s + suffix;
    });
    rpc::RouterBuilder root;
    root.merge("test.", std::move(module));
    for (const char* in : {"a", "b"}) {
        runtime.block_on([](const rpc::RouterBuilder* r, Json in) -> rt::Task<void> {
            const std::string expected = "\"" + in.get<std::string>() + "-kept\"";
            auto out = co_await r->find(rpc::ProcedureKind::Query, "test.tag")->handler(AppHandle(), std::move(in));
            EXPECT_TRUE(out.ok);
            EXPECT_EQ(out.text, expected);
        }(&root, Json(in)));
    }
    EXPECT_EQ(*calls, 2);
}

TEST(FormValue, DecodesPercentAndPlus) {
    EXPECT_EQ(form_value("input=%22hi%20there%22", "input"), "\"hi there\"");
    EXPECT_EQ(form_value("a=1&input=x+y&input=z", "input"), "x y");
    EXPECT_EQ(form_value("in%70ut=1", "input"), "1");
    EXPECT_EQ(form_value("other=1", "input"), std::nullopt);
}

}  // namespace
}  // namespace tarnel::api
