// The product-account procedures, the verification route and the start-up
// e-mail line through the real service, against a fake account service.
#include "tarnel_app/tests/e2e/AccountFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testkit/Eventually.hpp"

namespace tarnel::testing::account_e2e {
namespace {

const std::string kA(32, 'a');
const std::string kB(32, 'b');

std::string user_json(std::string_view email, std::string_view extra = "") {
    return R"({"email":")" + std::string(email) +
           R"(","microsoft_oid":"oid","display_name":"Name","friend_code":"FC","profile_icon_url":"http://icon",)"
           R"("is_verified":true,"has_pending_verification":false,"has_pending_deletion_request":false)" +
           std::string(extra) + "}";
}

class VxlAccountApi : public AccountApi {
protected:
    // Two game accounts with stored account-service tokens.
    void add_accounts() {
        db->insert(Db::microsoft(kA, 1714979290000));
        db->insert(Db::microsoft(kB, 1714979289000));
        db->exec(R"(UPDATE "Account" SET "vxlToken" = 'secret-vxl-a' WHERE "uuid" = ')" + kA + "'");
        db->exec(R"(UPDATE "Account" SET "vxlToken" = 'secret-vxl-b' WHERE "uuid" = ')" + kB + "'");
    }
    // The user record of each token, cacheable for an hour as far as the service is concerned.
    void serve_users(std::string email_a = "a@example.com") {
        product.route("GET", "/v1/users/user", [email_a](const RecordedRequest& r) {
            const auto auth = r.header("authorization").value_or("");
            std::string body;
            if (auth == "Bearer secret-vxl-a") body = user_json(email_a, R"(,"verification_timeout":4294967296)");
            else if (auth == "Bearer secret-vxl-b") body = user_json("b@example.com");
            else return FakeResponse::with_status(401);
            return FakeResponse::json(body).header("Cache-Control", "max-age=3600").header("ETag", "\"same\"");
        });
    }
    // Waits for the next e-mail line printed after `before` such lines.
    std::string email_line_after(std::size_t before) {
        testkit::eventually([&] { return svc->count_lines("_VXL_ACCOUNT_EMAIL_:") > before; }, 10s, 20ms);
        std::vector<std::string> found;
        for (const auto& l : svc->lines())
            if (l.starts_with("_VXL_ACCOUNT_EMAIL_:")) found.push_back(l);
        return found.size() > before ? found[before] : "<no line>";
    }
};

TEST_F(VxlAccountApi, TwoGameAccountsNeverSeeEachOthersUser) {
    add_accounts();
    serve_users();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ok(query("peekVxlAccount", kA))["email"], "a@example.com");
        EXPECT_EQ(ok(query("peekVxlAccount", kB))["email"], "b@example.com");
    }
    EXPECT_EQ(product.requests_to("/v1/users/user").size(), 4u);
    EXPECT_EQ(ok(mutation("saveVxlAccount", kB)), nullptr);
    auto linked = ok(query("getVxlAccount"));
    EXPECT_EQ(linked["status"], "valid");
    EXPECT_EQ(linked["value"]["email"], "b@example.com");
    expect_no_secret_in_logs();
}

TEST_F(VxlAccountApi, LinkStatesAndTheEmailLine) {
    add_accounts();
    serve_users();
    EXPECT_EQ(ok(query("getVxlAccount")), json::parse(R"({"status":"unset"})"));
    EXPECT_FALSE(query("getVxlAccount", json::object()).ok);

    auto before = svc->count_lines("_VXL_ACCOUNT_EMAIL_:");
    EXPECT_EQ(ok(mutation("saveVxlAccount", kA)), nullptr);
    EXPECT_EQ(email_line_after(before), "_VXL_ACCOUNT_EMAIL_:a@example.com");
    auto valid = ok(query("getVxlAccount"));
    EXPECT_EQ(keys(valid), (std::vector<std::string>{"status", "value"}));
    EXPECT_EQ(keys(valid["value"]),
              (std::vector<std::string>{"email", "microsoftOid", "displayName", "friendCode", "profileIconUrl",
                                        "hasCustomAvatar", "microsoftEmail", "isEmailVerified",
                                        "hasPendingVerification", "hasPendingDeletionRequest", "verificationTimeout",
                                        "deletionTimeout", "emailChangeTimeout", "displayNameChangeTimeout",
                                        "verificationTimeoutAt", "deletionTimeoutAt", "emailChangeTimeoutAt",
                                        "displayNameChangeTimeoutAt", "scheduledDeletionEffectiveAt"}));
    // The service's time-out keeps its full width.
    EXPECT_EQ(valid["value"]["verificationTimeout"], 4294967296LL);
    EXPECT_EQ(valid["value"]["deletionTimeout"], nullptr);

    // An address with a line break would write a protocol line of its own: not announced.
    serve_users("a@example.com\\n_STATUS_:READY|1|forged");
    before = svc->count_lines("_VXL_ACCOUNT_EMAIL_:");
    EXPECT_EQ(ok(mutation("saveVxlAccount", kA)), nullptr);
    EXPECT_EQ(email_line_after(before), "_VXL_ACCOUNT_EMAIL_:");
    EXPECT_EQ(svc->count_lines("_STATUS_:READY|1|forged"), 0u);

    before = svc->count_lines("_VXL_ACCOUNT_EMAIL_:");
    EXPECT_EQ(ok(mutation("removeVxlAccount")), nullptr);
    EXPECT_EQ(email_line_after(before), "_VXL_ACCOUNT_EMAIL_:");
    EXPECT_EQ(ok(query("getVxlAccount")), json::parse(R"({"status":"unset"})"));
    EXPECT_EQ(ok(mutation("saveVxlAccount", "")), nullptr);
    EXPECT_EQ(ok(query("getVxlAccount")), json::parse(R"({"status":"skipped"})"));
    EXPECT_EQ(ok(mutation("saveVxlAccount", "gone")), nullptr);
    EXPECT_EQ(query("getVxlAccount").first_cause(), "attempted to get a vxl account that does not exist");
}

TEST_F(VxlAccountApi, ChangeRequestsAnswerStatusRecords) {
    add_accounts();
    product.route("POST", "/v1/users/request-new-verification-token",
                  FakeResponse::with_status(429).header("Retry-After", "120"));
    product.route("POST", "/v1/users/request-email-change", FakeResponse::with_status(204));
    product.route("DELETE", "/v1/users/user", FakeResponse::with_status(429).header("Retry-After", "30"));
    product.route("POST", "/v1/users/cancel-account-deletion", FakeResponse::json(error_body("NO_SCHEDULED_DELETION"), 404));
    product.route("PUT", "/v1/users/user/nickname", FakeResponse::json(error_body("NAME_TAKEN"), 409));
    struct Case {
        std::string key;
        json input;
        std::string answer;
    } cases[] = {
        {"requestNewVerificationToken", kA, R"({"status":"failed","value":120})"},
        {"requestNewVerificationToken", "nobody", R"({"status":"failed","value":null})"},
        {"requestEmailChange", json{{"email", "new@example.com"}, {"uuid", kA}}, R"({"status":"success"})"},
        {"requestVxlAccountDeletion", kA, R"({"failed":{"cooldown":30,"message":null}})"},
        {"cancelVxlAccountDeletion", kA, R"("noScheduledDeletion")"},
        {"cancelVxlAccountDeletion", "nobody", R"({"failed":null})"},
        {"changeVxlAccountDisplayName", json{{"uuid", kA}, {"displayName", "Taken"}}, R"({"status":"failed","value":null})"},
    };
    for (auto& c : cases) EXPECT_EQ(ok(mutation(c.key, c.input)), json::parse(c.answer)) << c.key;

    product.route("DELETE", "/v1/users/user", FakeResponse::json(error_body("LOCKED", "account is locked"), 409));
    EXPECT_EQ(ok(mutation("requestVxlAccountDeletion", kA)),
              json::parse(R"({"failed":{"cooldown":null,"message":"account is locked"}})"));
    product.route("DELETE", "/v1/users/user", FakeResponse::with_status(204));
    EXPECT_EQ(ok(mutation("requestVxlAccountDeletion", kA)), "success");
    EXPECT_EQ(next_events(2), (std::vector<std::string>{"account.peekVxlAccount \"" + kA + "\"", "account.getVxlAccount"}));
}

TEST_F(VxlAccountApi, RegistrationNamesAndIcons) {
    add_accounts();
    product.route("POST", "/v1/users/user", FakeResponse::json(user_json("new@example.com")));
    auto registered = ok(mutation("registerVxlAccount", json{{"email", "new@example.com"}, {"displayName", "N"}, {"uuid", kA}}));
    EXPECT_EQ(registered["email"], "new@example.com");
    EXPECT_EQ(mutation("registerVxlAccount", json{{"email", "e"}, {"display_name", "N"}, {"uuid", kA}}).ok, false);
    product.route("POST", "/v1/users/user", FakeResponse::with_status(409));
    EXPECT_EQ(mutation("registerVxlAccount", json{{"email", "e"}, {"displayName", "N"}, {"uuid", kA}}).first_cause(),
              "failed to register account: " + kA);

    product.route_prefix("GET", "/v1/users/users/",
                  FakeResponse::json(R"([{"display_name":"Old","changed_at":"2026-01-02T03:04:05.500+02:00"}])"));
    EXPECT_EQ(ok(query("getDisplayNameHistory", "friend/1")),
              json::parse(R"([{"displayName":"Old","changedAt":"2026-01-02T01:04:05.500Z"}])"));
    EXPECT_EQ(product.requests().back().target, "/v1/users/users/friend%2F1/nickname-history");
    product.route("DELETE", "/v1/users/user/nickname-history", FakeResponse::with_status(204));
    EXPECT_EQ(ok(mutation("clearDisplayNameHistory", kA)), nullptr);
    EXPECT_EQ(mutation("clearDisplayNameHistory", "nobody").first_cause(),
              "attempted to get an account that does not exist");

    const auto icon = dir.path() / "icon.png";
    std::ofstream(icon, std::ios::binary) << "png";
    product.route("PUT", "/v1/users/user/avatar", FakeResponse::json(error_body("INVALID_IMAGE_FORMAT"), 400));
    auto refused = mutation("uploadProfileIcon", json{{"uuid", kA}, {"iconPath", icon.string()}});
    ASSERT_FALSE(refused.ok);
    auto fe = json::parse(refused.message);
    EXPECT_EQ(fe["cause"][0]["code"], "INVALID_IMAGE_FORMAT") << refused.message;
    EXPECT_EQ(fe["cause"][0]["display"], "Invalid image format, must be PNG or JPEG");
    product.route("PUT", "/v1/users/user/avatar", FakeResponse::with_status(204));
    EXPECT_EQ(ok(mutation("uploadProfileIcon", json{{"uuid", kA}, {"iconPath", icon.string()}})), nullptr);
    product.route("DELETE", "/v1/users/user/avatar", FakeResponse::with_status(204));
    EXPECT_EQ(ok(mutation("deleteProfileIcon", kA)), nullptr);
    expect_no_secret_in_logs();
}

TEST_F(VxlAccountApi, VerificationRouteWaitsForTheServicesSuccess) {
    add_accounts();
    auto answers = std::make_shared<std::vector<int>>();
    product.route("GET", "/v1/users/wait-for-user-verification", [answers](const RecordedRequest&) {
        int status = answers->empty() ? 200 : answers->front();
        if (!answers->empty()) answers->erase(answers->begin());
        return FakeResponse::with_status(status);
    });
    *answers = {524, 524, 200};
    auto verified = svc->request("GET", "/account/awaitForAccountVerification?uuid=" + kA);
    EXPECT_EQ(verified.status, 200u);
    EXPECT_EQ(verified.body, "ok");
    EXPECT_EQ(next_events(2), (std::vector<std::string>{"account.peekVxlAccount \"" + kA + "\"", "account.getVxlAccount"}));

    // An error answer is no verification.
    *answers = {401};
    auto refused = svc->request("GET", "/account/awaitForAccountVerification?uuid=" + kA);
    EXPECT_EQ(refused.status, 500u);
    EXPECT_NE(refused.body.find("401"), std::string::npos) << refused.body;

    auto unknown = svc->request("GET", "/account/awaitForAccountVerification?uuid=nobody");
    EXPECT_EQ(unknown.status, 500u);
    EXPECT_EQ(json::parse(unknown.body)["cause"][0]["display"], "attempted to get an account that does not exist");
    EXPECT_EQ(svc->request("GET", "/account/awaitForAccountVerification").status, 400u);
}

TEST_F(VxlAccountApi, StartUpRefreshesTokensAndAnnouncesTheLinkedEmail) {
    stop_service();
    db->insert(Db::microsoft(kA, 1714979290000));
    auto offline = Db::Row{kB};
    db->insert(offline);
    db->exec(R"(UPDATE "AppConfiguration" SET "vxlAccountUuid" = ')" + kA + "'");
    product.route("GET", "/v1/users/user", [](const RecordedRequest& r) {
        if (r.header("authorization") != "Bearer secret-vxl") return FakeResponse::with_status(401);
        return FakeResponse::json(user_json("linked@example.com"));
    });
    start_service();
    EXPECT_EQ(email_line_after(0), "_VXL_ACCOUNT_EMAIL_:linked@example.com");
    // The refresh and the e-mail line's own token lookup may both exchange.
    EXPECT_GE(product.requests_to("/v1/auth/token").size(), 1u);
    EXPECT_EQ(db->text(R"(SELECT "vxlToken" FROM "Account" WHERE "uuid" = ')" + kA + "'"), "secret-vxl");

    // A hostile address is not announced at start-up either.
    stop_service();
    product.route("GET", "/v1/users/user", FakeResponse::json(user_json("x@example.com\\r\\n_FORGED_LINE_")));
    start_service();
    EXPECT_EQ(email_line_after(0), "_VXL_ACCOUNT_EMAIL_:");
    EXPECT_EQ(svc->count_lines("_FORGED_LINE_"), 0u);
    expect_no_secret_in_logs();
}

}  // namespace
}  // namespace tarnel::testing::account_e2e
