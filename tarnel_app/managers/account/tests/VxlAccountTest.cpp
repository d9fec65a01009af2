#include "tarnel_app/managers/account/vxl/VxlAccountOps.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tarnel_app/managers/account/tests/AccountHarness.hpp"
#include "tarnel_app/managers/account/vxl/AvatarUploadError.hpp"
#include "tarnel_app/managers/account/vxl/InstanceShareError.hpp"
#include "tarnel_app/managers/account/vxl/VxlErrors.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"

namespace tarnel::account {
namespace {

using namespace std::chrono_literals;
using testing::AccountHarness;
using testing::FakeResponse;
using testkit::RecordedRequest;
using testing::kA;
using testing::kB;

std::string user_json(std::string_view email, std::string_view extra = "") {
    return R"({"email":")" + std::string(email) +
           R"(","microsoft_oid":"oid","display_name":"Name","friend_code":"FC","profile_icon_url":"http://icon",)"
           R"("is_verified":true,"has_pending_verification":false,"has_pending_deletion_request":false)" +
           std::string(extra) + "}";
}

std::string error_body(std::string_view code, std::string_view message = "service says no") {
    return R"({"error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) + R"("}})";
}

class VxlAccount : public ::testing::Test {
protected:
    VxlAccount() {
        h_.manager()->account_service.verification_wait = {1ms, 4ms, 5};
        auto a = AccountHarness::microsoft_row(kA, 24h, 0s);
        a.vxl_token = "token-a";
        h_.insert(a);
        auto b = AccountHarness::microsoft_row(kB, 24h, 10s);
        b.vxl_token = "token-b";
        h_.insert(b);
        h_.drain_events();
    }
    AccountRef m() { return h_.manager(); }
    auto& vxl() { return h_.fakes.vxl; }
    void set_linked(std::optional<std::string> uuid) {
        auto q = h_.app->db_client->app_configuration().update_many(
            {}, {repos::db::app_configuration::vxl_account_uuid.set(std::move(uuid))});
        ASSERT_TRUE(h_.run(q.exec()).ok());
    }
    std::vector<std::string> user_events(const std::string& uuid) {
        return {"account.peekVxlAccount \"" + uuid + "\"", "account.getVxlAccount"};
    }
    AccountHarness h_;
};

TEST_F(VxlAccount, UsersAreReadWithTheirOwnAccountsToken) {
    vxl().route("GET", "/v1/users/user", [](const RecordedRequest& r) {
        const auto auth = r.header("authorization").value_or("");
        if (auth == "Bearer token-a") return FakeResponse::json(user_json("a@example.com"));
        if (auth == "Bearer token-b")
            return FakeResponse::json(user_json("b@example.com", R"(,"verification_timeout":4294967296,"x":1)"));
        return FakeResponse::with_status(401);
    });
    auto a = h_.run(peek_vxl_account(m(), kA));
    auto b = h_.run(peek_vxl_account(m(), kB));
    ASSERT_TRUE(a.ok() && b.ok()) << (a.ok() ? b.error().display_chain() : a.error().display_chain());
    EXPECT_EQ((*a)->email, "a@example.com");
    EXPECT_FALSE((*a)->has_custom_avatar);
    EXPECT_EQ((*a)->verification_timeout, std::nullopt);
    EXPECT_EQ((*b)->email, "b@example.com");
    EXPECT_EQ((*b)->verification_timeout, 4294967296LL);

    // 418: no user; 401 and 500 are errors; a record without is_verified does not read.
    for (auto [answer, outcome] : std::vector<std::pair<FakeResponse, std::string>>{
             {FakeResponse::json("{}", 418), "none"},
             {FakeResponse::with_status(401), "error"},
             {FakeResponse::with_status(500), "error"},
             {FakeResponse::json(R"({"email":"x"})"), "error"},
             {FakeResponse::json(""), "error"}}) {
        vxl().route("GET", "/v1/users/user", answer);
        auto peek = h_.run(peek_vxl_account(m(), kA));
        EXPECT_EQ(peek.ok() ? (*peek ? "user" : "none") : "error", outcome) << answer.status << answer.body;
    }
    auto unknown = h_.run(peek_vxl_account(m(), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    EXPECT_EQ(unknown.error().display(), "attempted to get an account that does not exist");
}

TEST_F(VxlAccount, LinkedAccountStates) {
    vxl().route("GET", "/v1/users/user", FakeResponse::json(user_json("a@example.com")));
    auto kind = [&] { return h_.run(get_vxl_account(m())); };
    EXPECT_EQ(kind()->kind, VxlAccountStateKind::Unset);
    set_linked("");
    EXPECT_EQ(kind()->kind, VxlAccountStateKind::Skipped);
    set_linked(kA);
    EXPECT_EQ(kind()->kind, VxlAccountStateKind::Valid);
    EXPECT_EQ(kind()->user->email, "a@example.com");
    vxl().route("GET", "/v1/users/user", FakeResponse::json("{}", 418));
    EXPECT_EQ(kind()->kind, VxlAccountStateKind::Invalid);
    set_linked(std::string(kA).substr(0, 31) + "A");  // differs in case only
    EXPECT_EQ(kind().error().display(), "attempted to get a vxl account that does not exist");
}

TEST_F(VxlAccount, TokenProviderExchangesAndBacksOff) {
    const char* kC = "cccccccccccccccccccccccccccccccc";
    auto c = AccountHarness::microsoft_row(kC);
    c.vxl_token.reset();
    h_.insert(c);
    auto row = [&] { return *h_.row(kC); };
    auto backoffs = [&] { return std::move(m()->vxl_token_backoff.try_lock().value()); };
    auto backoff = [&]() -> std::chrono::seconds { return (*backoffs())[kC].backoff; };
    auto expire_backoff = [&] { (*backoffs())[kC].retry_after = std::chrono::steady_clock::now() - 1s; };

    vxl().route("POST", "/v1/auth/token", FakeResponse::with_status(503));
    auto failed = h_.run(ensure_vxl_auth_token(m(), row()));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), "VXL token exchange failed for account " + std::string(kC));
    EXPECT_EQ(failed.error().display_chain(), "VXL token exchange failed for account " + std::string(kC) +
                                                  ": Token exchange service unavailable (HTTP 503)");
    EXPECT_EQ(backoff(), 30s);
    // Within the window nothing is sent.
    const auto sent = vxl().request_count();
    auto held = h_.run(ensure_vxl_auth_token(m(), row()));
    EXPECT_TRUE(held.error().display().starts_with("VXL token exchange rate-limited for account " + std::string(kC) +
                                                   ", next retry in "));
    EXPECT_EQ(vxl().request_count(), sent);
    // Each further failure doubles the wait, up to 300 s.
    for (auto expected : {60s, 120s, 240s, 300s, 300s}) {
        expire_backoff();
        EXPECT_FALSE(h_.run(ensure_vxl_auth_token(m(), row())).ok());
        EXPECT_EQ(backoff(), expected);
    }
    // A success stores the token, clears the entry and invalidates the account list.
    expire_backoff();
    vxl().route("POST", "/v1/auth/token",
                FakeResponse::json(R"({"access_token":"fresh","token_type":"Bearer","expires_at":1})"));
    h_.drain_events();
    auto token = h_.run(ensure_vxl_auth_token(m(), row()));
    ASSERT_TRUE(token.ok()) << token.error().display_chain();
    EXPECT_EQ(token->expose(), "fresh");
    EXPECT_EQ(row().vxl_token, "fresh");
    EXPECT_EQ(backoffs()->count(kC), 0u);
    EXPECT_EQ(h_.drain_events(), std::vector<std::string>{"account.getAccounts \"" + std::string(kC) + "\""});
    // A stored token is used without a request, with or without an id token.
    auto stored = row();
    stored.id_token.reset();
    EXPECT_EQ(h_.run(ensure_vxl_auth_token(m(), stored))->expose(), "fresh");
    stored.vxl_token.reset();
    EXPECT_EQ(h_.run(ensure_vxl_auth_token(m(), stored)).error().display(),
              "No MS id_token available for account " + std::string(kC) + ", cannot exchange VXL token");
}

TEST_F(VxlAccount, TokenExchangeAnswers) {
    struct Case {
        FakeResponse answer;
        std::string text;
    } cases[] = {
        {FakeResponse::with_status(401), "Invalid or expired Microsoft token"},
        {FakeResponse::with_status(500), "Token exchange service unavailable (HTTP 500)"},
        {FakeResponse::text("created", 201), "Request failed (HTTP 201): created"},
        {FakeResponse::with_status(502, "bad gateway"), "Request failed (HTTP 502): bad gateway"},
        {FakeResponse::json(R"({"access_token":"t","token_type":"B","expires_at":-1})"), "Request failed (HTTP 200): "},
        {FakeResponse::json(R"({"access_token":"t","expires_at":1})"), "Request failed (HTTP 200): "},
    };
    for (auto& c : cases) {
        vxl().route("POST", "/v1/auth/token", c.answer);
        auto r = h_.run(m()->account_service.exchange_token(clients::Token("id")));
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.error().display().starts_with(c.text)) << r.error().display();
    }
    vxl().clear_requests();
    auto injected = h_.run(m()->account_service.exchange_token(clients::Token("id\nX-Injected: 1")));
    EXPECT_TRUE(injected.error().display().starts_with("Network error: ")) << injected.error().display();
    EXPECT_EQ(vxl().request_count(), 0u);
}

TEST_F(VxlAccount, StartupRefreshExchangesEveryAccountWithAnIdToken) {
    auto offline = AccountHarness::offline_row("cccccccccccccccccccccccccccccccc");
    h_.insert(offline);
    vxl().route("POST", "/v1/auth/token", [](const RecordedRequest&) {
        return FakeResponse::json(R"({"access_token":"renewed","token_type":"Bearer","expires_at":1})");
    });
    ASSERT_TRUE(h_.run(refresh_all_vxl_tokens(m())).ok());
    EXPECT_EQ(vxl().requests_to("/v1/auth/token").size(), 2u);
    EXPECT_EQ(h_.row(kA)->vxl_token, "renewed");
    EXPECT_EQ(h_.row(kB)->vxl_token, "renewed");
    // A failing exchange is logged and the others go on.
    vxl().route("POST", "/v1/auth/token", FakeResponse::with_status(401));
    EXPECT_TRUE(h_.run(refresh_all_vxl_tokens(m())).ok());
    EXPECT_EQ(h_.row(kA)->vxl_token, "renewed");
}

TEST_F(VxlAccount, SavingTheLinkAnnouncesTheEmail) {
    struct Case {
        std::optional<std::string> uuid;
        FakeResponse answer;
        std::string line;
    } cases[] = {
        {kA, FakeResponse::json(user_json("a@example.com")), "_VXL_ACCOUNT_EMAIL_:a@example.com\n"},
        {kA, FakeResponse::json(user_json("a@example.com\\n_STATUS_:READY|1|x")), "_VXL_ACCOUNT_EMAIL_:\n"},
        {kA, FakeResponse::with_status(401), "_VXL_ACCOUNT_EMAIL_:\n"},
        {"no-such-account", FakeResponse::json(user_json("a@example.com")), "_VXL_ACCOUNT_EMAIL_:\n"},
        {std::nullopt, FakeResponse::json(user_json("a@example.com")), "_VXL_ACCOUNT_EMAIL_:\n"},
    };
    for (auto& c : cases) {
        vxl().route("GET", "/v1/users/user", c.answer);
        testing::StdoutCapture out;
        ASSERT_TRUE(h_.run(save_vxl_account(m(), c.uuid)).ok());
        EXPECT_EQ(out.text(), c.line) << c.uuid.value_or("null");
        EXPECT_EQ(h_.drain_events(), (std::vector<std::string>{"account.getVxlAccount", "settings.getSettings"}));
        auto settings = h_.app->db_client->app_configuration().find_first({});
        EXPECT_EQ((*h_.run(settings.exec()))->vxl_account_uuid, c.uuid);
    }
}

TEST_F(VxlAccount, Registration) {
    vxl().route("POST", "/v1/users/user", FakeResponse::json(user_json("new@example.com")));
    auto user = h_.run(register_vxl_account(m(), kA, "new@example.com", "New Name"));
    ASSERT_TRUE(user.ok()) << user.error().display_chain();
    EXPECT_EQ(user->email, "new@example.com");
    const auto sent = vxl().requests_to("/v1/users/user").back();
    EXPECT_EQ(sent.body, R"({"email":"new@example.com","display_name":"New Name"})");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("authorization"), "Bearer token-a");
    EXPECT_EQ(h_.drain_events(), user_events(kA));

    for (auto answer : {FakeResponse::with_status(409), FakeResponse::json(R"({"nope":1})")}) {
        vxl().route("POST", "/v1/users/user", answer);
        auto failed = h_.run(register_vxl_account(m(), kA, "e", "n"));
        EXPECT_EQ(failed.error().display(), "failed to register account: " + std::string(kA));
        EXPECT_TRUE(h_.drain_events().empty());
    }
    EXPECT_EQ(h_.run(register_vxl_account(m(), "nobody", "e", "n")).error().display(),
              "attempted to get an account that does not exist");
}

TEST_F(VxlAccount, VerificationAndEmailChangeRequests) {
    struct Case {
        FakeResponse answer;
        std::optional<std::uint32_t> cooldown;  // set: refused for coming too soon
        bool ok;
    } cases[] = {
        {FakeResponse::with_status(204), std::nullopt, true},
        {FakeResponse::with_status(429).header("Retry-After", "120"), 120u, false},
        {FakeResponse::with_status(429), 0u, false},
        {FakeResponse::with_status(500), std::nullopt, false},
    };
    for (auto& c : cases) {
        vxl().route("POST", "/v1/users/request-new-verification-token", c.answer);
        vxl().route("POST", "/v1/users/request-email-change", c.answer);
        for (int op = 0; op < 2; ++op) {
            auto r = op == 0 ? h_.run(request_new_verification_token(m(), kA))
                             : h_.run(request_email_change(m(), kA, "moved@example.com"));
            EXPECT_EQ(r.ok(), c.ok);
            const auto* cooldown = r.ok() ? nullptr : r.error().find<clients::VxlCooldown>();
            EXPECT_EQ(cooldown ? std::optional(cooldown->seconds) : std::nullopt, c.cooldown);
            EXPECT_EQ(h_.drain_events(), user_events(kA));
        }
    }
    const auto verify = vxl().requests_to("/v1/users/request-new-verification-token").back();
    EXPECT_EQ(verify.body, "");
    EXPECT_EQ(verify.header("content-type"), std::nullopt);
    const auto change = vxl().requests_to("/v1/users/request-email-change").back();
    EXPECT_EQ(change.body, R"({"new_email":"moved@example.com"})");
    EXPECT_EQ(change.header("content-type"), "application/json");

    vxl().clear_requests();
    EXPECT_FALSE(h_.run(request_new_verification_token(m(), "nobody")).ok());
    EXPECT_EQ(vxl().request_count(), 0u);
    EXPECT_TRUE(h_.drain_events().empty());
}

TEST_F(VxlAccount, VerificationWaitEndsOnlyOnSuccess) {
    // Answers the queued statuses in order, then the last one again.
    auto answers = std::make_shared<std::vector<int>>();
    vxl().route("GET", "/v1/users/wait-for-user-verification", [answers](const RecordedRequest&) {
        int status = answers->size() > 1 ? answers->front() : answers->back();
        if (answers->size() > 1) answers->erase(answers->begin());
        return FakeResponse::with_status(status);
    });
    struct Case {
        std::vector<int> statuses;
        bool verified;
        std::size_t requests;
    } cases[] = {
        {{524, 524, 524, 200}, true, 4},
        {{204}, true, 1},
        {{401}, false, 1},
        {{524, 500}, false, 2},
        {{524}, false, 6},  // gives up after the allowed time-outs
    };
    for (const auto& c : cases) {
        *answers = c.statuses;
        vxl().clear_requests();
        auto r = h_.run(wait_for_account_verification(m(), kA));
        EXPECT_EQ(r.ok(), c.verified) << c.statuses.front();
        EXPECT_EQ(vxl().request_count(), c.requests) << c.statuses.front();
    }
    EXPECT_EQ(vxl().requests().back().header("authorization"), "Bearer token-a");
}

TEST_F(VxlAccount, DeletionRequestsAndCancels) {
    struct Case {
        const char* name;
        FakeResponse answer;
        std::string outcome;
    } requests[] = {
        {"204", FakeResponse::with_status(204), "ok"},
        {"429", FakeResponse::with_status(429).header("Retry-After", "+120"), "cooldown 120"},
        {"429 without header", FakeResponse::with_status(429), "cooldown 0"},
        {"html", FakeResponse::text("<html/>", 500), "other Request failed with status: 500 Internal Server Error"},
        {"error body", FakeResponse::json(error_body("NO_SCHEDULED_DELETION", "busy"), 409), "service busy"},
    };
    auto describe = [](const Result<void>& r) -> std::string {
        if (r.ok()) return "ok";
        if (auto* c = r.error().find<clients::VxlCooldown>()) return "cooldown " + std::to_string(c->seconds);
        if (r.error().is<clients::NoScheduledDeletion>()) return "none scheduled";
        if (auto* s = r.error().find<clients::VxlServiceError>()) return "service " + s->message;
        return "other " + r.error().display();
    };
    for (auto& c : requests) {
        vxl().route("DELETE", "/v1/users/user", c.answer);
        EXPECT_EQ(describe(h_.run(request_vxl_account_deletion(m(), kA))), c.outcome) << c.name;
        EXPECT_EQ(h_.drain_events(), user_events(kA)) << c.name;
    }
    Case cancels[] = {
        {"204", FakeResponse::with_status(204), "ok"},
        {"none", FakeResponse::json(error_body("NO_SCHEDULED_DELETION"), 404), "none scheduled"},
        {"lower case", FakeResponse::json(error_body("no_scheduled_deletion", "m"), 404), "service m"},
        {"429 with body", FakeResponse::json(error_body("NO_SCHEDULED_DELETION"), 429), "none scheduled"},
        {"html", FakeResponse::text("<html/>", 502), "other Request failed with status: 502 Bad Gateway"},
    };
    for (auto& c : cancels) {
        vxl().route("POST", "/v1/users/cancel-account-deletion", c.answer);
        EXPECT_EQ(describe(h_.run(cancel_vxl_account_deletion(m(), kA))), c.outcome) << c.name;
        EXPECT_EQ(h_.drain_events(), user_events(kA)) << c.name;
    }
    EXPECT_EQ(h_.run(request_vxl_account_deletion(m(), "nobody")).error().display(),
              "attempted to request a vxl account deletion for an account that does not exist");
    EXPECT_EQ(h_.run(cancel_vxl_account_deletion(m(), "nobody")).error().display(),
              "attempted to cancel a vxl account deletion for an account that does not exist");
    EXPECT_TRUE(h_.drain_events().empty());
}

TEST_F(VxlAccount, DisplayNameChangeAndHistory) {
    vxl().route("PUT", "/v1/users/user/nickname", FakeResponse::with_status(204));
    ASSERT_TRUE(h_.run(change_display_name(m(), kA, "  Spaced  ")).ok());
    EXPECT_EQ(vxl().requests().back().body, R"({"new_display_name":"  Spaced  "})");
    EXPECT_EQ(h_.drain_events(), user_events(kA));
    vxl().route("PUT", "/v1/users/user/nickname", FakeResponse::with_status(429));
    EXPECT_EQ(h_.run(change_display_name(m(), kA, "x")).error().find<clients::VxlCooldown>()->seconds, 0u);
    vxl().route("PUT", "/v1/users/user/nickname", FakeResponse::json(error_body("NAME_TAKEN"), 409));
    auto taken = h_.run(change_display_name(m(), kA, "x"));
    EXPECT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().find<clients::VxlCooldown>(), nullptr);
    EXPECT_TRUE(h_.drain_events().empty());

    vxl().route_prefix("GET", "/v1/users/users/",
                       FakeResponse::json(R"([{"display_name":"Old","changed_at":"2026-01-02T03:04:05+02:00"},)"
                                          R"({"display_name":"Older","changed_at":"2025-01-01T00:00:00.5Z","x":1}])"));
    auto history = h_.run(get_display_name_history(m(), "user/one?"));
    ASSERT_TRUE(history.ok()) << history.error().display_chain();
    ASSERT_EQ(history->size(), 2u);
    EXPECT_EQ((*history)[0].display_name, "Old");
    EXPECT_EQ((*history)[0].changed_at, std::chrono::sys_days{std::chrono::January / 2 / 2026} + 1h + 4min + 5s);
    EXPECT_EQ(vxl().requests().back().target, "/v1/users/users/user%2Fone%3F/nickname-history");
    EXPECT_EQ(vxl().requests().back().header("authorization"), std::nullopt);
    vxl().route_prefix("GET", "/v1/users/users/", FakeResponse::json(R"({"display_name":"x"})"));
    EXPECT_FALSE(h_.run(get_display_name_history(m(), "u")).ok());

    vxl().route("DELETE", "/v1/users/user/nickname-history", FakeResponse::with_status(204));
    EXPECT_TRUE(h_.run(clear_display_name_history(m(), kA)).ok());
    vxl().route("DELETE", "/v1/users/user/nickname-history", FakeResponse::with_status(500));
    EXPECT_FALSE(h_.run(clear_display_name_history(m(), kA)).ok());
    EXPECT_TRUE(h_.drain_events().empty());
}

TEST_F(VxlAccount, ProfileIcon) {
    const auto icon = h_.root / "Face.PNG";
    std::ofstream(icon, std::ios::binary) << "\x89PNG-bytes";
    vxl().route("PUT", "/v1/users/user/avatar", FakeResponse::with_status(204));
    ASSERT_TRUE(h_.run(upload_profile_icon(m(), kA, icon.string())).ok());
    const auto sent = vxl().requests().back();
    EXPECT_NE(sent.body.find("name=\"avatar\"; filename=\"Face.PNG\"\r\nContent-Type: image/png\r\n\r\n\x89PNG-bytes"),
              std::string::npos);
    EXPECT_TRUE(sent.header("content-type")->starts_with("multipart/form-data; boundary="));
    EXPECT_EQ(h_.drain_events(), user_events(kA));

    vxl().route("PUT", "/v1/users/user/avatar", FakeResponse::json(error_body("IMAGE_TOO_LARGE"), 400));
    auto refused = h_.run(upload_profile_icon(m(), kA, icon.string()));
    ASSERT_NE(refused.error().find<clients::AvatarUploadError>(), nullptr);
    EXPECT_EQ(refused.error().find<clients::AvatarUploadError>()->error_code(), "IMAGE_TOO_LARGE");
    EXPECT_EQ(h_.drain_events(), user_events(kA));

    vxl().clear_requests();
    auto missing = h_.run(upload_profile_icon(m(), kA, (h_.root / "missing.png").string()));
    EXPECT_EQ(missing.error().display(), "failed to build multipart form: No such file or directory");
    EXPECT_EQ(vxl().request_count(), 0u);
    EXPECT_EQ(h_.drain_events(), user_events(kA));
    // A path the system would read otherwise than the UI shows it never reaches the service.
    const std::pair<std::string, std::string> odd_paths[] = {
        {"icon.png", "`icon_path` is not an absolute path"},
        {icon.string() + std::string("\0.jpg", 5), "`icon_path` contains a NUL character"}};
    for (const auto& [path, why] : odd_paths) {
        EXPECT_EQ(h_.run(upload_profile_icon(m(), kA, path)).error().display(), "failed to build multipart form: " + why);
        EXPECT_EQ(vxl().request_count(), 0u);
        EXPECT_EQ(h_.drain_events(), user_events(kA));
    }

    vxl().route("DELETE", "/v1/users/user/avatar", FakeResponse::with_status(204));
    EXPECT_TRUE(h_.run(delete_profile_icon(m(), kA)).ok());
    EXPECT_EQ(h_.run(delete_profile_icon(m(), "nobody")).error().display(),
              "attempted to delete profile icon for an account that does not exist");
}

TEST_F(VxlAccount, ShareOperations) {
    using K = clients::InstanceShareError::Kind;
    auto kind_of = [](const Error& e) { return e.find<clients::InstanceShareError>()->kind(); };
    vxl().route("GET", "/v1/instance-share/my-shares",
                FakeResponse::json(R"({"items":[{"share_code":"C1","download_count":1,"expires_at":"2030-01-01T00:00:00Z",)"
                                   R"("size_kilobytes":5,"created_at":"2026-01-01T00:00:00Z","is_expired":false}],)"
                                   R"("total_count":1,"limit":10,"offset":0})"));
    auto shares = h_.run(get_user_shares(m(), kA, std::nullopt, std::nullopt));
    ASSERT_TRUE(shares.ok()) << shares.error().display_chain();
    EXPECT_TRUE(shares->items.at(0).mods.empty());
    (void)h_.run(get_user_shares(m(), kA, std::nullopt, 20));
    (void)h_.run(get_user_shares(m(), kA, 10, 20));
    auto targets = vxl().requests_to("/v1/instance-share/my-shares");
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0].target, "/v1/instance-share/my-shares");
    EXPECT_EQ(targets[1].target, "/v1/instance-share/my-shares?offset=20");
    EXPECT_EQ(targets[2].target, "/v1/instance-share/my-shares?limit=10&offset=20");

    // Coded refusals, and a success answer that is not the record.
    vxl().route("GET", "/v1/instance-share/quota", FakeResponse::json(error_body("QUOTA_EXCEEDED"), 403));
    EXPECT_EQ(kind_of(h_.run(get_quota(m(), kA)).error()), K::QuotaExceeded);
    vxl().route("GET", "/v1/instance-share/quota", FakeResponse::json(error_body("SHARE_NOT_FOUND")));
    EXPECT_EQ(kind_of(h_.run(get_quota(m(), kA)).error()), K::Network);
    vxl().route("GET", "/v1/instance-share/quota", FakeResponse::json(R"({"used_kilobytes":1,"total_kilobytes":2})"));
    EXPECT_EQ(h_.run(get_quota(m(), kA))->total_kilobytes, 2);

    // Validation: 204 and 404 are answers, anything else fails.
    vxl().route_prefix("GET", "/v1/instance-share/share/", FakeResponse::with_status(204));
    EXPECT_TRUE(*h_.run(validate_share_code(m(), "a/b?c")));
    EXPECT_EQ(vxl().requests().back().target, "/v1/instance-share/share/a%2Fb%3Fc/validate");
    vxl().route_prefix("GET", "/v1/instance-share/share/", FakeResponse::with_status(404));
    EXPECT_FALSE(*h_.run(validate_share_code(m(), "x")));
    vxl().route_prefix("GET", "/v1/instance-share/share/", FakeResponse::with_status(200));
    EXPECT_EQ(h_.run(validate_share_code(m(), "x")).error().display(), "HTTP 200: ");

    // Request bodies leave absent members out.
    vxl().route_prefix("PATCH", "/v1/instance-share/share/", FakeResponse::with_status(204));
    clients::UpdateShareBody no_limit;
    no_limit.max_downloads.emplace();
    ASSERT_TRUE(h_.run(update_share(m(), kA, "C1", no_limit)).ok());
    EXPECT_EQ(vxl().requests().back().body, R"({"max_downloads":null})");
    ASSERT_TRUE(h_.run(update_share(m(), kA, "C1", {})).ok());
    EXPECT_EQ(vxl().requests().back().body, "{}");
    vxl().route("POST", "/v1/instance-share/presigned-upload-url",
                FakeResponse::json(R"({"url":"http://storage/x","file_key":"k"})"));
    auto slot = h_.run(get_presigned_upload_url(m(), kA, 10, "c2hh", std::nullopt, 7, std::nullopt, {}));
    ASSERT_TRUE(slot.ok()) << slot.error().display_chain();
    EXPECT_EQ(vxl().requests().back().body, R"({"content_length":10,"sha256_checksum":"c2hh","expiration_days":7})");

    vxl().route("POST", "/v1/instance-share/presigned-download-url", FakeResponse::text("http://storage/download"));
    EXPECT_EQ(*h_.run(get_presigned_download_url(m(), "C1")), "http://storage/download");
    EXPECT_EQ(vxl().requests().back().body, R"({"share_code":"C1"})");

    // A token that is no header value: InvalidHeader, but NetworkMiddleware for the quota.
    auto bad = AccountHarness::microsoft_row("dddddddddddddddddddddddddddddddd");
    bad.vxl_token = "bad\ntoken";
    h_.insert(bad);
    EXPECT_EQ(kind_of(h_.run(get_user_shares(m(), bad.uuid, std::nullopt, std::nullopt)).error()), K::InvalidHeader);
    EXPECT_EQ(kind_of(h_.run(get_quota(m(), bad.uuid)).error()), K::NetworkMiddleware);
    EXPECT_EQ(h_.run(get_quota(m(), "nobody")).error().display(),
              "attempted to get quota for an account that does not exist");
}

}  // namespace
}  // namespace tarnel::account
