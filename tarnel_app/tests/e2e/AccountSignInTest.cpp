// The Microsoft sign-in driven by the account procedures: both flows stage by
// stage, profile creation, failures, the enrollment slot and its finalization.
#include "tarnel_app/tests/e2e/AccountFixture.hpp"
#include "testkit/Eventually.hpp"

#include <gtest/gtest.h>

namespace tarnel::testing::account_e2e {

TEST_F(AccountApi, DeviceCodeSignInStageByStage) {
    for (Gate* g : {&device_code, &xbox_user, &mc_login, &profile}) g->close();
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    EXPECT_EQ(status(), "requestingCode");

    device_code.open();
    auto polling = wait_status("pollingCode");
    ASSERT_EQ(keys(polling), std::vector<std::string>{"pollingCode"});
    const auto& code = polling["pollingCode"];
    EXPECT_EQ(keys(code), (std::vector<std::string>{"userCode", "verificationUri", "expiresAt"}));
    EXPECT_EQ(code["userCode"], "ABCD-1234");
    EXPECT_EQ(code["verificationUri"], "https://microsoft.example/link");
    EXPECT_TRUE(is_utc_time(code["expiresAt"])) << code.dump();

    // The poll gets the tokens: Xbox Live, then the Minecraft login, then the profile.
    EXPECT_EQ(wait_status("xboxAuth"), "xboxAuth");
    xbox_user.open();
    EXPECT_EQ(wait_status("mcLogin"), "mcLogin");
    mc_login.open();
    EXPECT_EQ(wait_status("mcProfile"), "mcProfile");
    profile.open();
    auto complete = wait_status("complete");
    EXPECT_EQ(without_last_used(complete["complete"]).dump(), kAliceEntry);
    // One for the new enrollment, then one per stage the sign-in reached.
    EXPECT_EQ(next_events(6), std::vector<std::string>(6, "account.enroll.getStatus"));

    EXPECT_EQ(ok(mutation("enroll.finalize")), nullptr);
    EXPECT_EQ(next_events(4), (std::vector<std::string>{"account.getAccounts", "account.getActiveUuid",
                                                        "account.getAccounts \"" + std::string(kAlice) + "\"",
                                                        "account.enroll.getStatus"}));
    EXPECT_EQ(status(), nullptr);
    auto accounts = ok(query("getAccounts"));
    ASSERT_EQ(accounts.size(), 1u) << accounts.dump();
    EXPECT_EQ(without_last_used(accounts[0]).dump(), kAliceEntry);
    EXPECT_EQ(ok(query("getActiveUuid")), kAlice);
    EXPECT_EQ(db->text(R"(SELECT "accessToken" FROM "Account")"), "secret-mc-access");
    EXPECT_EQ(db->text(R"(SELECT "vxlToken" FROM "Account")"), "secret-vxl");
    auto exchanges = product.requests_to("/v1/auth/token");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].header("Authorization"), "Bearer " + kIdToken);
    EXPECT_EQ(mutation("enroll.finalize").first_cause(), "no active enrollment");

    ASSERT_TRUE(log_has("Running endpoint \"account.enroll.finalize\""));
    expect_no_secret_in_logs();
}

TEST_F(AccountApi, BrowserSignInThroughTheLoopbackCallback) {
    EXPECT_EQ(mutation("enroll.beginBrowser", "true").code, 400);
    EXPECT_EQ(ok(mutation("enroll.beginBrowser", false)), nullptr);
    auto waiting = wait_status("waitingForBrowser")["waitingForBrowser"];
    EXPECT_EQ(keys(waiting), (std::vector<std::string>{"auth_url", "redirect_uri", "expires_at"}));
    EXPECT_TRUE(is_utc_time(waiting["expires_at"])) << waiting.dump();
    const std::string redirect = waiting["redirect_uri"];
    const std::string auth_url = waiting["auth_url"];
    static const std::regex loopback(R"(http://127\.0\.0\.1:(\d+)/auth)");
    std::smatch port;
    ASSERT_TRUE(std::regex_match(redirect, port, loopback)) << redirect;
    EXPECT_TRUE(auth_url.starts_with(ms.url("/consumers/oauth2/v2.0/authorize?"))) << auth_url;
    EXPECT_NE(auth_url.find("redirect_uri=" + percent_encode(redirect)), std::string::npos) << auth_url;
    const auto at = auth_url.find("&state=");
    ASSERT_NE(at, std::string::npos);
    const std::string state = auth_url.substr(at + 7, auth_url.find('&', at + 1) - at - 7);

    RawClient browser(static_cast<std::uint16_t>(std::stoi(port[1])));
    browser.send("GET /auth?code=secret-auth-code&state=" + state +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    auto page = browser.until_closed();
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(status_of(*page), 200u);

    auto complete = wait_status("complete");
    EXPECT_EQ(without_last_used(complete["complete"]).dump(), kAliceEntry);
    auto exchange = ms.requests_to("/consumers/oauth2/v2.0/token");
    ASSERT_EQ(exchange.size(), 1u);
    EXPECT_NE(exchange[0].body.find("grant_type=authorization_code"), std::string::npos) << exchange[0].body;
    EXPECT_NE(exchange[0].body.find("code=secret-auth-code"), std::string::npos) << exchange[0].body;
    EXPECT_NE(exchange[0].body.find("code_verifier="), std::string::npos) << exchange[0].body;

    EXPECT_EQ(ok(mutation("enroll.finalize")), nullptr);
    EXPECT_EQ(ok(query("getActiveUuid")), kAlice);
    EXPECT_EQ(status(), nullptr);
    ASSERT_TRUE(log_has("Running endpoint \"account.getActiveUuid\""));
    expect_no_secret_in_logs();
}

TEST_F(AccountApi, ProfileCreationThenResume) {
    mc.route("GET", "/minecraft/profile", FakeResponse::with_status(404));
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    EXPECT_EQ(wait_status("needsProfileCreation").dump(), R"({"needsProfileCreation":{"access_token":"secret-mc-access"}})");
    EXPECT_EQ(next_events(6), std::vector<std::string>(6, "account.enroll.getStatus"));

    // The name check and the creation use the token the status handed over.
    mc.route_prefix("GET", "/minecraft/profile/name/", FakeResponse::json(R"({"status":"AVAILABLE"})"));
    EXPECT_EQ(ok(mutation("checkUsernameAvailable", {{"accessToken", "secret-mc-access"}, {"username", "New Name/1"}})),
              "available");
    auto check = mc.requests_to("/minecraft/profile/name/New%20Name%2F1/available");
    ASSERT_EQ(check.size(), 1u);
    EXPECT_EQ(check[0].header("Authorization"), "Bearer secret-mc-access");

    mc.route("POST", "/minecraft/profile", FakeResponse::with_status(403));
    auto refused = mutation("createProfile", json::array({"secret-mc-access", "New Name/1"}));
    EXPECT_EQ(refused.first_cause(), "NameNotAvailable");
    EXPECT_EQ(refused.causes().back(), "endpoint account.createProfile");
    mc.route("POST", "/minecraft/profile", FakeResponse::json(kProfileJson));
    EXPECT_EQ(ok(mutation("createProfile", {{"accessToken", "secret-mc-access"}, {"username", "New Name/1"}, {"x", 1}})),
              nullptr);
    auto created = mc.requests_to("/minecraft/profile");
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(created.back().method, "POST");
    EXPECT_EQ(created.back().body, R"({"profileName":"New Name/1"})");
    EXPECT_EQ(created.back().header("Authorization"), "Bearer secret-mc-access");

    // The profile is not visible yet: the sign-in waits for it again.
    EXPECT_EQ(mutation("enroll.resume").first_cause(), "Failed to get profile after creation: missing game profile");
    EXPECT_EQ(tag_of(status()), "needsProfileCreation");

    mc.route("GET", "/minecraft/profile", FakeResponse::json(kProfileJson));
    EXPECT_EQ(ok(mutation("enroll.resume")), nullptr);
    EXPECT_EQ(next_events(4), (std::vector<std::string>{"account.enroll.getStatus", "account.getAccounts",
                                                        "account.getActiveUuid",
                                                        "account.getAccounts \"" + std::string(kAlice) + "\""}));
    EXPECT_EQ(without_last_used(status()["complete"]).dump(), kAliceEntry);
    EXPECT_EQ(ok(query("getActiveUuid")), kAlice);
    EXPECT_EQ(mutation("enroll.resume").first_cause(), "enrollment is not in profile creation state");
    // The resumed sign-in stays until it is finalized.
    EXPECT_EQ(ok(mutation("enroll.finalize")), nullptr);
    EXPECT_EQ(status(), nullptr);
    EXPECT_EQ(ok(query("getAccounts")).size(), 1u);
    ASSERT_TRUE(log_has("Running endpoint \"account.getAccounts\""));
    expect_no_secret_in_logs();
}

TEST_F(AccountApi, FailedSignInsExplainThemselves) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string failed;  // the whole status; empty: getStatus itself fails
    } cases[] = {
        {"device code expired", [&] { ms.route("POST", "/consumers/oauth2/v2.0/token",
                                                FakeResponse::json(R"({"error":"expired_token"})", 400)); },
         R"({"failed":{"errorType":"deviceCodeExpired","title":"Authentication Code Expired",)"
         R"("description":"The authentication code has expired. Authentication codes are only valid for a limited time.",)"
         R"("recoverySteps":["Click the button to start the authentication process again",)"
         R"("Complete the authentication more quickly this time",)"
         R"("If you continue to have issues, try the browser authentication method"],)"
         R"("supportLink":"https://help.minecraft.net/hc/en-us/articles/4409159214605-Microsoft-Authentication-Issues"}})"},
        {"unknown Xbox refusal",
         [&] {
             tokens_ready();
             xsts.route("POST", "/xsts/authorize", FakeResponse::json(R"({"XErr":2148916227})", 401));
         },
         R"({"failed":{"errorType":"xboxAccount","title":"Xbox Authentication Error",)"
         R"("description":"An unexpected error occurred during Xbox authentication. This might be a temporary issue with Xbox Live services.",)"
         R"("recoverySteps":["Wait a few minutes and try again","Check Xbox Live service status at xbox.com/status",)"
         R"("Try signing out of all Microsoft services and signing back in","Restart Vexlar and try again"],)"
         R"("supportLink":"https://support.xbox.com/help/errors/error-code-search","xboxError":{"unknown":2148916227}}})"},
        {"child account",
         [&] { xsts.route("POST", "/xsts/authorize", FakeResponse::json(R"({"XErr":2148916238})", 401)); },
         R"({"failed":{"errorType":"xboxAccount","title":"Child Account Detected",)"
         R"("description":"Your Xbox account is registered as a child account and must be part of a Microsoft Family before it can access Minecraft. This is a safety feature from Microsoft.",)"
         R"("recoverySteps":["Ask your parent or guardian to add your account to their Microsoft Family",)"
         R"("Visit account.microsoft.com/family to set up family management",)"
         R"("Your parent/guardian will need to approve Minecraft access","Return to Vexlar and try signing in again"],)"
         R"("supportLink":"https://account.microsoft.com/family/about","xboxError":"childAccount"}})"},
        {"service failure", [&] { xsts.route("POST", "/xsts/authorize", FakeResponse::with_status(400)); }, ""},
    };
    for (auto& c : cases) {
        c.arrange();
        EXPECT_EQ(ok(mutation("enroll.begin")), nullptr) << c.name;
        Answer last;
        testkit::eventually(
            [&] {
                last = query("enroll.getStatus");
                return !last.ok || tag_of(last.data) == "failed";
            },
            30s, 20ms);
        if (!c.failed.empty()) {
            EXPECT_EQ(last.data.dump(), c.failed) << c.name;
        } else {
            // No wire form: the query fails, and keeps failing while the sign-in stays.
            EXPECT_FALSE(last.ok) << c.name << ": " << last.data.dump();
            EXPECT_EQ(last.code, 500) << c.name;
            ASSERT_FALSE(last.causes().empty()) << last.message;
            EXPECT_EQ(last.causes().back(), "endpoint account.enroll.getStatus") << c.name;
            EXPECT_FALSE(query("enroll.getStatus").ok) << c.name;
        }
    }
}

TEST_F(AccountApi, EnrollmentSlotRules) {
    // Nothing to follow or end.
    EXPECT_EQ(status(), nullptr);
    for (const char* key : {"enroll.finalize", "enroll.resume", "enroll.cancel"})
        EXPECT_EQ(mutation(key).first_cause(), "no active enrollment") << key;
    // The failed cancel still told the UI to look again.
    EXPECT_EQ(next_events(1), std::vector<std::string>{"account.enroll.getStatus"});

    // A sign-in still polling is neither resumable nor finalizable; a finalize discards it.
    tokens_pending();
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    const auto polling = wait_status("pollingCode");
    EXPECT_EQ(mutation("enroll.resume").first_cause(), "enrollment is not in profile creation state");
    EXPECT_EQ(status(), polling);
    EXPECT_EQ(mutation("enroll.finalize").first_cause(), "enrollment is not complete");
    EXPECT_EQ(status(), nullptr);

    // A new start replaces the running sign-in.
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    wait_status("pollingCode");
    device_code.close();
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    EXPECT_EQ(status(), "requestingCode");
    EXPECT_TRUE(log_has("Auto-canceling previous enrollment before starting new device code enrollment"));
    device_code.open();
    wait_status("pollingCode");

    // Cancelling a completed sign-in drops it without storing the account.
    tokens_ready();
    wait_status("complete");
    EXPECT_EQ(ok(mutation("enroll.cancel")), nullptr);
    EXPECT_EQ(status(), nullptr);
    EXPECT_EQ(mutation("enroll.finalize").first_cause(), "no active enrollment");
    EXPECT_EQ(ok(query("getAccounts")), json::array());
}

TEST_F(AccountApi, FinalizeKeepsTheSignInWhenStoringFails) {
    EXPECT_EQ(ok(mutation("enroll.begin")), nullptr);
    wait_status("complete");
    db->exec(R"(CREATE TRIGGER refuse_accounts BEFORE INSERT ON "Account" BEGIN SELECT RAISE(ABORT, 'disk says no'); END)");
    auto failed = mutation("enroll.finalize");
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.message.find("disk says no"), std::string::npos) << failed.message;
    EXPECT_EQ(tag_of(status()), "complete");
    EXPECT_EQ(ok(query("getAccounts")), json::array());

    db->exec("DROP TRIGGER refuse_accounts");
    EXPECT_EQ(ok(mutation("enroll.finalize")), nullptr);
    EXPECT_EQ(status(), nullptr);
    EXPECT_EQ(ok(query("getActiveUuid")), kAlice);
    EXPECT_EQ(ok(query("getAccounts")).size(), 1u);
}

TEST_F(AccountApi, RefreshingAnAccount) {
    constexpr const char* kOffline = "ffffffffffffffffffffffffffffffff";
    db->insert(Db::microsoft(kAlice));
    db->insert(Db::Row{kOffline});
    EXPECT_EQ(mutation("refreshAccount", "nobody").first_cause(), "account does not exist");
    EXPECT_EQ(mutation("refreshAccount", kOffline).first_cause(), "no refresh token");
    EXPECT_TRUE(log_has(std::string("No refresh token, aborting refresh for ") + kOffline));

    // The refresh waits at the Microsoft token endpoint.
    token.close();
    EXPECT_EQ(ok(mutation("refreshAccount", kAlice)), nullptr);
    EXPECT_EQ(next_events(1), std::vector<std::string>{"account.getAccounts \"" + std::string(kAlice) + "\""});
    EXPECT_EQ(mutation("refreshAccount", kAlice).first_cause(), "already refreshing");
    EXPECT_EQ(status(), nullptr);  // a refresh is no sign-in

    // Deleting the account ends its refresh: the account added again refreshes anew.
    EXPECT_EQ(ok(mutation("deleteAccount", kAlice)), nullptr);
    db->insert(Db::microsoft(kAlice));
    EXPECT_EQ(ok(mutation("refreshAccount", kAlice)), nullptr);
    token.open();
    const auto alice_column = [&](std::string_view column) {
        std::string sql = "SELECT \"";
        sql.append(column).append(R"(" FROM "Account" WHERE "uuid" = ')").append(kAlice).push_back('\'');
        return db->text(sql);
    };
    std::optional<std::string> access;
    testkit::eventually(
        [&] {
            access = alice_column("accessToken");
            return access == "secret-mc-access";
        },
        30s, 20ms);
    EXPECT_EQ(access, "secret-mc-access");
    EXPECT_EQ(alice_column("msRefreshToken"),
              "secret-ms-refresh");
    ASSERT_TRUE(log_has("Refreshed account"));
    expect_no_secret_in_logs();
}

}  // namespace tarnel::testing::account_e2e
