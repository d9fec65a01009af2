#include "tarnel_app/managers/account/enroll/EnrollmentTask.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "tarnel_app/managers/account/tests/AccountHarness.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::account {
namespace {

using namespace std::chrono_literals;
using testing::AccountHarness;
using testing::FakeResponse;

// Records the tag of every published status.
class RecordingCtx final : public InvalidateCtx {
public:
    void attach(std::shared_ptr<StatusHolder> h) {
        std::lock_guard lock(mutex_);
        holder_ = std::move(h);
    }
    rt::Task<void> invalidate() override {
        std::shared_ptr<StatusHolder> h;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                h = holder_;
            }
            if (h) break;
            co_await rt::sleep(1ms);
        }
        auto s = co_await h->read();
        std::lock_guard lock(mutex_);
        seen_.push_back(status_name(s));
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<StatusHolder> holder_;
    std::vector<std::string> seen_;
};

class Enrollment : public ::testing::Test {
protected:
    // Waits until the holder's status has the tag `name`.
    EnrollmentStatus wait_for(const std::shared_ptr<StatusHolder>& h, std::string_view name,
                              std::chrono::milliseconds limit = 10s) {
        std::optional<EnrollmentStatus> s;
        testkit::eventually(
            [&] {
                s = h_.run(h->read());
                return status_name(*s) == name;
            },
            limit, 5ms);
        return std::move(*s);
    }
    SignInContext context() { return SignInContext{net::HttpClient(), h_.fakes.endpoints()}; }

    AccountHarness h_;
};

TEST_F(Enrollment, DeviceCodeSignInPublishesEveryStatusInOrder) {
    auto ctx = std::make_shared<RecordingCtx>();
    testing::StdoutCapture out;
    auto task = EnrollmentTask::begin(context(), ctx);
    ctx->attach(task.status());
    auto last = wait_for(task.status(), "complete");
    ASSERT_EQ(status_name(last), "complete") << status_debug(last);
    EXPECT_EQ(ctx->seen(), (std::vector<std::string>{"pollingCode", "xboxAuth", "mcLogin", "mcProfile", "complete"}));
    const auto& account = std::get<status::Complete>(last).account;
    EXPECT_EQ(account.mc.profile.name, "Alice");
    EXPECT_EQ(account.mc.auth.access_token.expose(), "mc-access");
    EXPECT_FALSE(account.vxl_token.has_value());
    for (const auto& l : out.lines()) EXPECT_FALSE(l.starts_with("_STATUS_:")) << l;  // only refreshes print
}

TEST_F(Enrollment, EndingsOfASignIn) {
    struct Case {
        const char* name;
        std::function<void(testing::SignInFakes&)> setup;
        std::string final_status;
        std::string detail;  // error type, or the error chain's text
    } cases[] = {
        {"code expired",
         [](auto& f) {
             f.ms.route("POST", "/consumers/oauth2/v2.0/token", FakeResponse::json(R"({"error":"expired_token"})", 400));
         },
         "failed", "deviceCodeExpired"},
        {"no xbox account",
         [](auto& f) { f.xsts.route("POST", "/xsts/authorize", FakeResponse::json(R"({"XErr":2148916233})", 401)); },
         "failed", "xboxAccount"},
        {"token rejected", [](auto& f) { f.mc.route("GET", "/minecraft/profile", FakeResponse::with_status(401)); },
         "failed", "authentication token invalid"},
        {"no profile", [](auto& f) { f.mc.route("GET", "/minecraft/profile", FakeResponse::with_status(404)); },
         "needsProfileCreation", ""},
    };
    for (auto& c : cases) {
        testing::SignInFakes& f = h_.fakes;
        f.ms.route("POST", "/consumers/oauth2/v2.0/token", FakeResponse::json(testing::ms_token_json()));
        f.xsts.route("POST", "/xsts/authorize",
                     FakeResponse::json(R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"h"}]}})"));
        f.mc.route("GET", "/minecraft/profile", FakeResponse::json(testing::kProfileJson));
        c.setup(f);
        auto ctx = std::make_shared<RecordingCtx>();
        auto task = EnrollmentTask::begin(context(), ctx);
        ctx->attach(task.status());
        auto last = wait_for(task.status(), c.final_status);
        ASSERT_EQ(status_name(last), c.final_status) << c.name << ": " << status_debug(last);
        if (auto* failed = std::get_if<status::Failed>(&last)) {
            if (auto* e = std::get_if<EnrollmentError>(&failed->error)) EXPECT_EQ(e->error_type(), c.detail) << c.name;
            else EXPECT_EQ(std::get<Error>(failed->error).display(), c.detail) << c.name;
        } else {
            // The access token is kept for profile creation but never shown in a log form.
            EXPECT_EQ(std::get<status::NeedsProfileCreation>(last).access_token.expose(), "mc-access");
            EXPECT_EQ(status_debug(last).find("mc-access"), std::string::npos);
        }
    }
    EXPECT_EQ(EnrollmentError::device_code_expired().recovery_steps().size(), 3u);
    EXPECT_EQ(EnrollmentError::xbox(clients::XboxError::from_xerr(2148916238u)).description().substr(0, 27),
              "Your Xbox account is regist");
}

TEST_F(Enrollment, DroppingTheTaskAbortsItAndKeepsTheLastStatus) {
    h_.fakes.ms.route("POST", "/consumers/oauth2/v2.0/token",
                      FakeResponse::json(R"({"error":"authorization_pending"})", 400));
    auto ctx = std::make_shared<RecordingCtx>();
    std::shared_ptr<StatusHolder> holder;
    {
        auto task = EnrollmentTask::begin(context(), ctx);
        holder = task.status();
        ctx->attach(holder);
        ASSERT_EQ(status_name(wait_for(holder, "pollingCode")), "pollingCode");
    }
    const auto polls = h_.fakes.ms.requests_to("/consumers/oauth2/v2.0/token").size();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(status_name(h_.run(holder->read())), "pollingCode");
    EXPECT_EQ(ctx->seen(), std::vector<std::string>{"pollingCode"});
    EXPECT_LE(h_.fakes.ms.requests_to("/consumers/oauth2/v2.0/token").size(), polls + 1);
}

TEST_F(Enrollment, RefreshPrintsItsStagesAndExchangesTheProductToken) {
    auto ctx = std::make_shared<RecordingCtx>();
    testing::StdoutCapture out;
    auto [task, join] = EnrollmentTask::refresh(context(), clients::Token("stored-refresh"), ctx,
                                                clients::VXLAccountTask(*h_.app->web_clients, net::HttpClient(), h_.fakes.vxl.base_url()));
    ctx->attach(task.status());
    h_.run(join.wait());
    auto last = h_.run(task.read_status());
    ASSERT_EQ(status_name(last), "complete") << status_debug(last);
    EXPECT_EQ(std::get<status::Complete>(last).account.vxl_token->expose(), "vxl-new");
    EXPECT_EQ(ctx->seen(), (std::vector<std::string>{"refreshingMSAuth", "xboxAuth", "mcLogin", "mcProfile", "complete"}));
    std::vector<std::string> stages;
    for (const auto& l : out.lines())
        if (l.starts_with("_STATUS_:")) stages.push_back(l.substr(9));
    auto exchange = std::find(stages.begin(), stages.end(), "ExchangingVxlToken");
    ASSERT_NE(exchange, stages.end());
    EXPECT_GT(exchange - stages.begin(), 0);  // after RefreshMSAuth
    stages.erase(exchange);
    EXPECT_EQ(stages, (std::vector<std::string>{"RefreshMSAuth", "XboxAuth", "McLogin", "McProfile"}));
    EXPECT_EQ(h_.fakes.vxl.requests().at(0).header("authorization"), "Bearer header.payload.sig");
}

TEST_F(Enrollment, RefreshKeepsOrClearsTheProductTokenByTheExchangeOutcome) {
    struct Case {
        FakeResponse answer;
        VxlExchangeOutcome::Kind expected;
    } cases[] = {{FakeResponse::with_status(503), VxlExchangeOutcome::Kind::Transient},
                 {FakeResponse::with_status(401), VxlExchangeOutcome::Kind::Rejected}};
    for (auto& c : cases) {
        h_.fakes.vxl.route("POST", "/v1/auth/token", c.answer);
        auto ctx = std::make_shared<RecordingCtx>();
        auto [task, join] = EnrollmentTask::refresh(context(), clients::Token("r"), ctx,
                                                    clients::VXLAccountTask(*h_.app->web_clients, net::HttpClient(), h_.fakes.vxl.base_url()));
        ctx->attach(task.status());
        h_.run(join.wait());
        auto last = h_.run(task.read_status());
        ASSERT_EQ(status_name(last), "complete");
        const auto& account = std::get<status::Complete>(last).account;
        EXPECT_FALSE(account.vxl_token.has_value());
        EXPECT_EQ(account.keep_stored_vxl_token, c.expected == VxlExchangeOutcome::Kind::Transient);
    }
}

}  // namespace
}  // namespace tarnel::account
