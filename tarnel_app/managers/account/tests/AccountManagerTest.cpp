#include "tarnel_app/managers/account/AccountManager.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/account/AccountRefreshService.hpp"
#include "tarnel_app/managers/account/enroll/Pkce.hpp"
#include "tarnel_app/managers/account/tests/AccountHarness.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"
#include "testkit/ScopedEnv.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::account {
namespace {

using namespace std::chrono_literals;
using testing::AccountHarness;
using testing::FakeResponse;
using testing::kA;
using testing::kB;

constexpr const char* kAlice = "0123456789abcdef0123456789abcdef";  // the fake profile's id

std::string jwt(const std::string& claims) {
    return base64url_encode(R"({"alg":"RS256","typ":"JWT"})") + "." + base64url_encode(claims) + ".sig";
}

class Accounts : public ::testing::Test {
protected:
    std::optional<std::string> active() { return *h_.run(get_active_uuid(h_.manager())); }
    void set_linked(std::optional<std::string> uuid) {
        auto q = h_.app->db_client->app_configuration().update_many(
            {}, {repos::db::app_configuration::vxl_account_uuid.set(std::move(uuid))});
        ASSERT_TRUE(h_.run(q.exec()).ok());
    }
    // Waits until no refresh is registered.
    void wait_refreshes_done() {
        const bool done = testkit::eventually([&] {
            auto registered = [](AccountRef self) -> rt::Task<std::size_t> {
                auto g = co_await self->refresh_tasks.read();
                co_return g->size();
            }(h_.manager());
            return h_.run(std::move(registered)) == 0;
        });
        if (!done) FAIL() << "a refresh stayed registered";
    }

    AccountHarness h_;
};

TEST(ExtractEmail, ReadsTheClaimOrNothing) {
    EXPECT_EQ(extract_email(jwt(R"({"email":"a@b.c","sub":1})")), "a@b.c");
    EXPECT_EQ(extract_email(jwt(R"({"sub":1})")), std::nullopt);
    EXPECT_EQ(extract_email(jwt(R"({"email":null})")), std::nullopt);
    EXPECT_EQ(extract_email(std::nullopt), std::nullopt);
    for (std::string bad : {std::string("a.b"), jwt(R"({"email":"x"})") + ".d", jwt(R"({"email":5})"),
                            jwt(R"({"email":"a","email":"b"})"), std::string("!!.@@.x"),
                            base64url_encode(R"({"alg":"XX1"})") + "." + base64url_encode(R"({"email":"x"})") + ".s"})
        EXPECT_EQ(extract_email(bad), std::nullopt) << bad;
}

TEST(AccountStatusRule, FromTheStoredAccount) {
    const auto now = std::chrono::system_clock::now();
    auto ms = [&](std::optional<std::string> refresh, std::optional<std::string> id, TimePoint expires) {
        return FullAccount{"n", "u", MicrosoftTokens{Token("acc"), refresh ? std::optional(Token(*refresh)) : std::nullopt,
                                                      id ? std::optional(Token(*id)) : std::nullopt, std::nullopt,
                                                      std::nullopt, expires, std::nullopt},
                           now};
    };
    struct Case {
        const char* name;
        FullAccount account;
        AccountStatusKind kind;
        bool token;
    } cases[] = {
        {"offline", FullAccount{"n", "u", std::nullopt, now}, AccountStatusKind::Ok, false},
        {"valid", ms("r", "i", now + 1h), AccountStatusKind::Ok, true},
        {"expired", ms("r", "i", now - 1s), AccountStatusKind::Expired, false},
        {"no id token", ms("r", std::nullopt, now + 1h), AccountStatusKind::Invalid, false},
        {"no refresh token", ms(std::nullopt, "i", now - 1h), AccountStatusKind::Invalid, false},
    };
    for (auto& c : cases) {
        auto s = AccountWithStatus::from(c.account);
        EXPECT_EQ(s.status.kind, c.kind) << c.name;
        EXPECT_EQ(s.status.access_token.has_value(), c.token) << c.name;
        EXPECT_EQ(s.status.debug().find("Some(\"acc"), std::string::npos) << c.name;
    }
    EXPECT_EQ(cases[0].account.debug().find("acc\""), std::string::npos);
    EXPECT_EQ(cases[1].account.debug().find("\"acc"), std::string::npos);
}

TEST_F(Accounts, StoringListingAndTheActiveAccount) {
    auto m = h_.manager();
    EXPECT_TRUE(h_.run(get_account_entries(m))->empty());
    h_.insert(AccountHarness::microsoft_row(kA, 24h, 1h));
    h_.insert(AccountHarness::microsoft_row(kB, 24h, 0s));
    auto rows = *h_.run(get_account_entries(m));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].uuid, kB);  // most recently used first

    // An offline account over a Microsoft one clears only the three token columns.
    const auto a_last_used = h_.row(kA)->last_used;
    ASSERT_TRUE(h_.run(add_account(m, FullAccount{"renamed", kA, std::nullopt, std::chrono::system_clock::now()})).ok());
    auto a = *h_.row(kA);
    EXPECT_EQ(a.username, "renamed");
    EXPECT_FALSE(a.access_token || a.ms_refresh_token || a.token_expires);
    EXPECT_EQ(a.id_token, "stored-id");
    EXPECT_EQ(a.vxl_token, "stored-vxl");
    EXPECT_EQ(a.last_used, a_last_used);
    EXPECT_TRUE(FullAccount::try_from(a)->is_offline());

    auto broken = AccountHarness::microsoft_row("cccccccccccccccccccccccccccccccc");
    broken.token_expires.reset();
    h_.insert(broken);
    EXPECT_TRUE(FullAccount::try_from(*h_.row(broken.uuid)).error().is<FullAccountLoadError>());
    EXPECT_EQ(h_.run(get_accounts_with_status(m))->size(), 2u);

    h_.drain_events();
    EXPECT_TRUE(h_.run(set_active_uuid(m, "nobody")).error().is<SetActiveUuidError>());
    EXPECT_EQ(active(), std::nullopt);
    ASSERT_TRUE(h_.run(set_active_uuid(m, std::string(kB))).ok());
    EXPECT_EQ(active(), kB);
    ASSERT_TRUE(h_.run(set_active_uuid(m, std::nullopt)).ok());
    EXPECT_EQ(active(), std::nullopt);
    EXPECT_EQ(h_.drain_events(), (std::vector<std::string>{"account.getActiveUuid", "account.getActiveUuid"}));
}

TEST_F(Accounts, DeletingAnAccount) {
    auto m = h_.manager();
    h_.insert(AccountHarness::microsoft_row(kA, 24h, 1h));
    h_.insert(AccountHarness::microsoft_row(kB, 24h, 0s));
    ASSERT_TRUE(h_.run(set_active_uuid(m, std::string(kB))).ok());
    set_linked(kA);

    // A wrong uuid changes nothing: neither the active account nor the link.
    auto wrong = h_.run(delete_account(m, "nobody"));
    EXPECT_EQ(wrong.error().display(), "attempted to delete account that is not in the account list: nobody");
    EXPECT_EQ(active(), kB);

    ASSERT_TRUE(h_.run(delete_account(m, kB)).ok());
    EXPECT_EQ(active(), kA);  // the most recently used remaining account
    EXPECT_FALSE(h_.row(kB).has_value());
    ASSERT_TRUE(h_.run(delete_account(m, kA)).ok());
    EXPECT_EQ(active(), std::nullopt);
    auto settings = *h_.run(settings::get_settings(h_.app->settings_manager(h_.app)));
    EXPECT_EQ(settings.vxl_account_uuid, std::nullopt);
}

TEST_F(Accounts, ADeletedAccountStaysDeletedWhateverItsRefreshDoes) {
    auto m = h_.manager();
    h_.insert(AccountHarness::microsoft_row(kAlice, -1h));
    // The refresh is still under way when the account goes.
    h_.fakes.mc.route("GET", "/minecraft/profile", FakeResponse::json(testing::kProfileJson)).delay(2s);
    auto join = h_.run(refresh_account(m, kAlice));
    ASSERT_TRUE(join.ok()) << join.error().display_chain();
    ASSERT_TRUE(h_.run(delete_account(m, kAlice)).ok());
    h_.run(join->wait());
    wait_refreshes_done();
    EXPECT_FALSE(h_.row(kAlice).has_value());

    // Storing a refreshed account whose row is gone leaves it gone; a new sign-in creates it.
    h_.drain_events();
    auto refreshed = FullAccount{"Alice", kAlice, std::nullopt, std::chrono::system_clock::now()};
    ASSERT_TRUE(h_.run(add_account(m, refreshed, IfMissing::Skip)).ok());
    EXPECT_FALSE(h_.row(kAlice).has_value());
    EXPECT_TRUE(h_.drain_events().empty());
    ASSERT_TRUE(h_.run(add_account(m, refreshed)).ok());
    EXPECT_TRUE(h_.row(kAlice).has_value());
}

TEST_F(Accounts, StatusCheckAgainstTheProfile) {
    auto m = h_.manager();
    auto row = AccountHarness::microsoft_row(kA);
    row.skin_id = "s-old";
    h_.insert(row);
    h_.drain_events();

    ASSERT_TRUE(h_.run(refresh_account_status(m, kA, true)).ok());
    EXPECT_EQ(h_.row(kA)->username, "Alice");
    EXPECT_EQ(h_.row(kA)->skin_id, "s-1");
    EXPECT_EQ(h_.drain_events(), std::vector<std::string>{"account.getHead \"" + std::string(kA) + "\""});
    ASSERT_TRUE(h_.run(refresh_account_status(m, kA, false)).ok());
    EXPECT_TRUE(h_.drain_events().empty());  // skin unchanged

    h_.fakes.mc.route("GET", "/minecraft/profile", FakeResponse::with_status(404));
    EXPECT_EQ(h_.run(refresh_account_status(m, kA, false)).error().display(), "missing game profile");

    h_.fakes.mc.route("GET", "/minecraft/profile", FakeResponse::with_status(401));
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(h_.run(refresh_account_status(m, kA, false)).ok());
    EXPECT_GE(*h_.row(kA)->token_expires, before - 1s);
    EXPECT_LE(*h_.row(kA)->token_expires, std::chrono::system_clock::now());
    EXPECT_EQ(h_.drain_events(), std::vector<std::string>{"account.getAccounts"});

    // Expired now: no request is sent.
    h_.fakes.mc.clear_requests();
    ASSERT_TRUE(h_.run(refresh_account_status(m, kA, false)).ok());
    EXPECT_EQ(h_.fakes.mc.request_count(), 0u);
    EXPECT_TRUE(h_.run(refresh_account_status(m, "nobody", false)).error().is<ValidateAccountError>());
}

TEST_F(Accounts, RefreshStoresTheRenewedTokens) {
    auto m = h_.manager();
    h_.insert(AccountHarness::microsoft_row(kAlice, -1h));
    h_.drain_events();
    auto join = h_.run(refresh_account(m, kAlice));
    ASSERT_TRUE(join.ok()) << join.error().display_chain();
    h_.run(join->wait());
    wait_refreshes_done();
    auto row = *h_.row(kAlice);
    EXPECT_EQ(row.access_token, "mc-access");
    EXPECT_EQ(row.ms_refresh_token, "ms-refresh");
    EXPECT_EQ(row.vxl_token, "vxl-new");
    EXPECT_GT(*row.token_expires, std::chrono::system_clock::now());
    auto events = h_.drain_events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "account.getAccounts \"" + std::string(kAlice) + "\"");
    EXPECT_EQ(h_.fakes.ms.requests().at(0).body.find("refresh_token=stored-refresh") != std::string::npos, true);
}

TEST_F(Accounts, RefreshKeepsTheProductTokenOnAPassingFailure) {
    auto m = h_.manager();
    h_.insert(AccountHarness::microsoft_row(kAlice, -1h));
    h_.fakes.vxl.route("POST", "/v1/auth/token", FakeResponse::with_status(503));
    h_.run(h_.run(refresh_account(m, kAlice))->wait());
    wait_refreshes_done();
    EXPECT_EQ(h_.row(kAlice)->vxl_token, "stored-vxl");
    EXPECT_EQ(h_.row(kAlice)->access_token, "mc-access");

    h_.fakes.vxl.route("POST", "/v1/auth/token", FakeResponse::with_status(401));
    h_.run(h_.run(refresh_account(m, kAlice))->wait());
    wait_refreshes_done();
    EXPECT_EQ(h_.row(kAlice)->vxl_token, std::nullopt);
}

TEST_F(Accounts, FailedRefreshes) {
    auto m = h_.manager();
    h_.insert(AccountHarness::microsoft_row(kAlice, -1h));
    // An account problem marks the account as needing a new sign-in.
    h_.fakes.xsts.route("POST", "/xsts/authorize", FakeResponse::json(R"({"XErr":2148916238})", 401));
    h_.run(h_.run(refresh_account(m, kAlice))->wait());
    wait_refreshes_done();
    auto row = *h_.row(kAlice);
    EXPECT_EQ(row.access_token, "stored-access");
    EXPECT_FALSE(row.ms_refresh_token || row.id_token || row.vxl_token);
    EXPECT_EQ(h_.run(get_account(m, kAlice))->status.kind, AccountStatusKind::Invalid);

    // A service failure leaves the account as it was and unregisters the refresh.
    h_.insert(AccountHarness::microsoft_row(kA, -1h));
    h_.fakes.xsts.route("POST", "/xsts/authorize", FakeResponse::with_status(500));
    h_.run(h_.run(refresh_account(m, kA))->wait());
    wait_refreshes_done();
    EXPECT_EQ(h_.row(kA)->ms_refresh_token, "stored-refresh");
    EXPECT_EQ(h_.row(kA)->access_token, "stored-access");

    // A refresh that ends needing a profile does not block later refreshes.
    h_.fakes.xsts.route("POST", "/xsts/authorize",
                        FakeResponse::json(R"({"Token":"x","DisplayClaims":{"xui":[{"uhs":"h"}]}})"));
    h_.fakes.mc.route("GET", "/minecraft/profile", FakeResponse::with_status(404));
    h_.run(h_.run(refresh_account(m, kA))->wait());
    wait_refreshes_done();

    EXPECT_EQ(h_.run(refresh_account(m, "nobody")).error().display(), "account does not exist");
    h_.insert(AccountHarness::offline_row(kB));
    EXPECT_EQ(h_.run(refresh_account(m, kB)).error().display(), "no refresh token");
    h_.fakes.ms.route("POST", "/consumers/oauth2/v2.0/token", FakeResponse::json(testing::ms_token_json()))
        .delay(500ms);
    auto first = h_.run(refresh_account(m, kA));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(h_.run(refresh_account(m, kA)).error().display(), "already refreshing");
    h_.run(first->wait());
}

TEST_F(Accounts, DeviceCodeEnrollmentThroughTheManager) {
    auto m = h_.manager();
    h_.drain_events();
    h_.run(begin_enrollment(m));
    auto status = h_.wait_for_status("complete");
    ASSERT_EQ(status_name(*status), "complete");
    // One for the new slot, then one per status change. The last status is
    // readable just before its invalidation is sent.
    std::vector<std::string> events;
    const auto collected = [&] {
        for (auto& e : h_.drain_events()) events.push_back(std::move(e));
        return events.size() >= 6;
    };
    testkit::eventually(collected, 5s);
    collected();
    EXPECT_EQ(events, std::vector<std::string>(6, "account.enroll.getStatus"));
    ASSERT_TRUE(h_.run(finalize_enrollment(m)).ok());
    EXPECT_EQ(active(), kAlice);
    EXPECT_EQ(h_.row(kAlice)->vxl_token, "vxl-new");
    EXPECT_EQ(h_.run(finalize_enrollment(m)).error().display(), "no active enrollment");
    h_.drain_events();
    EXPECT_EQ(h_.run(cancel_enrollment(m)).error().display(), "no active enrollment");
    EXPECT_EQ(h_.drain_events(), std::vector<std::string>{"account.enroll.getStatus"});
}

TEST_F(Accounts, SignInRetriesPassingFailuresTenTimes) {
    auto m = h_.manager();
    h_.fakes.xbox.route("POST", "/user/authenticate", FakeResponse::with_status(503));
    h_.run(begin_enrollment(m));
    const auto status = h_.wait_for_status("failed");
    ASSERT_EQ(status_name(*status), "failed");
    EXPECT_EQ(h_.fakes.xbox.requests_to("/user/authenticate").size(), 11u);
}

// A sign-in service that accepts the connection and never answers ends each
// attempt at the answer limit: the sign-in fails in time (after its retries),
// and the next sign-in works.
TEST(SignInBounds, ASilentServiceFailsTheSignInInTime) {
    testkit::ScopedEnv answer("TARNEL_HTTP_ANSWER_TIMEOUT_MS", "300");
    AccountHarness h;  // its clients read the bound
    auto m = h.manager();
    auto xbox = h.fakes.xbox.route("POST", "/user/authenticate", FakeResponse::json(R"({"Token":"xbl-token","DisplayClaims":{}})"));
    xbox.fault(testkit::FakeFault::Hang);
    const auto start = std::chrono::steady_clock::now();
    h.run(begin_enrollment(m));
    auto status = h.wait_for_status("failed");
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(status_name(*status), "failed") << status_debug(*status);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_NE(status_debug(*status).find("timed out"), std::string::npos) << status_debug(*status);
    EXPECT_EQ(h.fakes.xbox.requests_to("/user/authenticate").size(), 11u);

    xbox.heal();
    h.run(begin_enrollment(m));
    status = h.wait_for_status("complete");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status_name(*status), "complete") << status_debug(*status);
}

TEST_F(Accounts, ResumeAfterProfileCreation) {
    auto m = h_.manager();
    h_.fakes.mc.route("GET", "/minecraft/profile", FakeResponse::with_status(404));
    h_.run(begin_enrollment(m));
    auto status = h_.wait_for_status("needsProfileCreation");
    ASSERT_EQ(status_name(*status), "needsProfileCreation");
    EXPECT_EQ(h_.run(finalize_enrollment(m)).error().display(), "enrollment is not complete");

    h_.run(begin_enrollment(m));
    status = h_.wait_for_status("needsProfileCreation");
    // The profile is still missing: the enrollment goes back to waiting for it.
    EXPECT_EQ(h_.run(resume_enrollment(m)).error().display(), "Failed to get profile after creation: missing game profile");
    EXPECT_EQ(status_name(*h_.run(get_enrollment_status(m))), "needsProfileCreation");

    h_.fakes.mc.route("GET", "/minecraft/profile", FakeResponse::json(testing::kProfileJson));
    ASSERT_TRUE(h_.run(resume_enrollment(m)).ok());
    EXPECT_EQ(status_name(*h_.run(get_enrollment_status(m))), "complete");
    EXPECT_EQ(active(), kAlice);
    EXPECT_EQ(h_.run(resume_enrollment(m)).error().display(), "enrollment is not in profile creation state");
}

TEST_F(Accounts, StartingANewEnrollmentCancelsTheRunningOne) {
    auto m = h_.manager();
    h_.fakes.ms.route("POST", "/consumers/oauth2/v2.0/token",
                      FakeResponse::json(R"({"error":"authorization_pending"})", 400));
    h_.run(begin_enrollment(m));
    std::shared_ptr<StatusHolder> first;
    const auto polling = h_.wait_for_status("pollingCode");
    if (polling && status_name(*polling) == "pollingCode") {
        first = h_.run([](AccountRef self) -> rt::Task<std::shared_ptr<StatusHolder>> {
            auto g = co_await self->enrollment_slot.read();
            co_return (*g)->status();
        }(m));
    }
    ASSERT_TRUE(first);
    h_.run(begin_enrollment(m));
    ASSERT_TRUE(h_.run(cancel_enrollment(m)).ok());
    EXPECT_EQ(status_name(h_.run(first->read())), "pollingCode");
}

TEST(ProtocolCallback, ParsesOnlyTheSignInUrl) {
    auto ok = ProtocolHandler::handle_callback("vexlar://oauth/callback?code=c%20d&state=s&extra=1");
    ASSERT_TRUE(ok.ok()) << ok.error().display();
    EXPECT_EQ(ok->code, "c d");
    EXPECT_EQ(ok->state, "s");
    EXPECT_EQ(ProtocolHandler::handle_callback("vexlar://other/callback?code=c").error().display(),
              "Invalid protocol URL: expected 'vexlar://oauth/callback', got host=Some(\"other\") path='/callback'");
    EXPECT_EQ(ProtocolHandler::handle_callback("https://oauth/callback?code=c").error().display(),
              "Invalid protocol scheme: expected 'vexlar', got 'https'");
    EXPECT_EQ(ProtocolHandler::handle_callback("vexlar://oauth/callback?error=access_denied").error().display(),
              "OAuth error: access_denied - Unknown error");
    EXPECT_EQ(ProtocolHandler::handle_callback("vexlar://oauth/callback?state=s").error().display(),
              "Protocol callback missing authorization code");
}

TEST_F(Accounts, RefreshServiceRefreshesInOrderAndReportsTheFirstPass) {
    h_.insert(AccountHarness::offline_row(kB));                  // skipped: nothing to refresh
    h_.insert(AccountHarness::microsoft_row(kA, 1h, 0s));        // due, most recently used
    h_.insert(AccountHarness::microsoft_row(kAlice, 1h, 2h));    // due, linked: goes first
    h_.insert(AccountHarness::microsoft_row("dddddddddddddddddddddddddddddddd", 48h, 1h));  // not due
    set_linked(kAlice);
    testing::StdoutCapture out;
    h_.run(AccountRefreshService::start(h_.app, RefreshServiceTiming{1h, 10s}));
    // The first pass's refresh was awaited: the linked account is renewed already.
    EXPECT_EQ(h_.row(kAlice)->access_token, "mc-access");
    EXPECT_EQ(h_.row(kA)->access_token, "stored-access");
    auto lines = out.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "_STATUS_:AccountRefreshComplete"), lines.end());
    EXPECT_LT(std::find(lines.begin(), lines.end(), "_STATUS_:RefreshMSAuth"),
              std::find(lines.begin(), lines.end(), "_STATUS_:AccountRefreshComplete"));
}

// Offline, the first pass's refresh counts as done once an attempt of it has
// failed to reach the sign-in services: the start does not wait for its
// retries, which go on and store the account once the services answer.
TEST_F(Accounts, TheFirstPassDoesNotWaitOnSignInServicesItCannotReach) {
    h_.insert(AccountHarness::microsoft_row(kAlice, -1h));  // expired
    h_.manager()->sign_in_retry_base = 200ms;               // retries for well over a minute
    h_.fakes.ms.refuse_connections();
    testing::StdoutCapture out;
    const auto began = std::chrono::steady_clock::now();
    h_.run(AccountRefreshService::start(h_.app, RefreshServiceTiming{1h, 60s}));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 30s);  // far below the bound, which the retries reach
    auto lines = out.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "_STATUS_:AccountRefreshComplete"), lines.end());
    EXPECT_EQ(h_.row(kAlice)->access_token, "stored-access");

    h_.fakes.ms.accept_connections();
    EXPECT_TRUE(testkit::eventually([&] { return h_.row(kAlice)->access_token == "mc-access"; }, 60s, 20ms));
    wait_refreshes_done();
}

}  // namespace
}  // namespace tarnel::account
