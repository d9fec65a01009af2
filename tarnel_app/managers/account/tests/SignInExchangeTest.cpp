#include "tarnel_app/managers/account/clients/McAuth.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/account/clients/RequestError.hpp"
#include "tarnel_app/managers/account/tests/SignInFakes.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_net/http/HttpError.hpp"
#include "testkit/BlockOn.hpp"

namespace tarnel::account::clients {
namespace {

using namespace std::chrono_literals;
using testing::FakeResponse;
using testkit::block_on;

class SignInExchange : public ::testing::Test {
protected:
    template <class T>
    T run(rt::Task<T> task) {
        return block_on(rt_, std::move(task));
    }
    DeviceCode code(std::chrono::seconds lifetime = 900s) {
        return DeviceCode{"ABCD", Token("dev-secret"), "https://v", 5ms, std::chrono::system_clock::now() + lifetime};
    }

    rt::Runtime rt_{2};
    testing::SignInFakes fakes_;
    SignInEndpoints ep_ = fakes_.endpoints();
    net::HttpClient client_;
};

TEST_F(SignInExchange, DeviceCodeRequestSendsClientIdAndScope) {
    const auto before = std::chrono::system_clock::now();
    auto dc = run(DeviceCode::request_code(client_, ep_));
    ASSERT_TRUE(dc.ok()) << dc.error().display_chain();
    EXPECT_EQ(dc->user_code, "ABCD-1234");
    EXPECT_EQ(dc->device_code.expose(), "dev-secret");
    EXPECT_EQ(dc->interval, 1000ms);  // not the answer's 5 s
    EXPECT_GE(dc->expires_at, before + 900s);
    auto req = fakes_.ms.requests_to("/consumers/oauth2/v2.0/devicecode").at(0);
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.query, "client_id=00000000-0000-4000-8000-000000000001&scope=XboxLive.signin+XboxLive.offline_access+"
                         "profile+openid+email");
    EXPECT_EQ(req.header("content-length"), "0");
}

TEST_F(SignInExchange, DeviceCodeRequestFailures) {
    struct Case {
        const char* name;
        FakeResponse answer;
    } cases[] = {
        {"no interval", FakeResponse::json(R"({"user_code":"a","device_code":"b","verification_uri":"c","expires_in":1})")},
        {"negative interval",
         FakeResponse::json(R"({"user_code":"a","device_code":"b","verification_uri":"c","expires_in":1,"interval":-1})")},
        {"fractional lifetime",
         FakeResponse::json(R"({"user_code":"a","device_code":"b","verification_uri":"c","expires_in":1.5,"interval":1})")},
        {"status", FakeResponse::with_status(503)},
    };
    for (auto& c : cases) {
        fakes_.ms.route("GET", "/consumers/oauth2/v2.0/devicecode", c.answer);
        EXPECT_FALSE(run(DeviceCode::request_code(client_, ep_)).ok()) << c.name;
    }
    EXPECT_TRUE(run(DeviceCode::request_code(client_, ep_)).error().is<net::HttpStatusError>());
}

TEST_F(SignInExchange, PollKeepsPollingWhilePendingThenYieldsTokens) {
    int calls = 0;
    fakes_.ms.route("POST", "/consumers/oauth2/v2.0/token", [&](const testkit::RecordedRequest&) {
        return ++calls <= 3 ? FakeResponse::json(R"({"error":"authorization_pending","error_description":"x"})", 400)
                            : FakeResponse::json(testing::ms_token_json("acc", "ref"));
    });
    auto dc = code();
    auto auth = run(dc.poll_ms_auth(net::HttpClient(), ep_));
    ASSERT_TRUE(auth.ok()) << auth.error().display_chain();
    ASSERT_TRUE(auth->has_value());
    EXPECT_EQ((*auth)->access_token.expose(), "acc");
    EXPECT_EQ((*auth)->refresh_token.expose(), "ref");
    auto reqs = fakes_.ms.requests_to("/consumers/oauth2/v2.0/token");
    ASSERT_EQ(reqs.size(), 4u);
    EXPECT_EQ(reqs[0].body,
              "client_id=00000000-0000-4000-8000-000000000001&scope=XboxLive.signin+XboxLive.offline_access+profile+"
              "openid+email&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dev-secret");
    EXPECT_EQ(reqs[0].header("content-type"), "application/x-www-form-urlencoded");
}

TEST_F(SignInExchange, PollOutcomes) {
    struct Case {
        const char* name;
        FakeResponse answer;
        bool expired;
        std::optional<RequestError::Kind> kind;
        std::optional<int> status;
    } cases[] = {
        {"expired token", FakeResponse::json(R"({"error":"expired_token"})", 400), true, {}, {}},
        {"other error", FakeResponse::json(R"({"error":"access_denied"})", 400), false,
         RequestError::Kind::UnexpectedStatus, 400},
        {"not json", FakeResponse::text("nope", 400), false, RequestError::Kind::Malformed, {}},
        {"no error key", FakeResponse::json(R"({"x":1})", 400), false, RequestError::Kind::Malformed, {}},
        {"server error", FakeResponse::with_status(500), false, RequestError::Kind::UnexpectedStatus, 500},
        {"no id token", FakeResponse::json(R"({"access_token":"a","refresh_token":"r","expires_in":1})"), false,
         RequestError::Kind::Malformed, {}},
    };
    for (auto& c : cases) {
        fakes_.ms.route("POST", "/consumers/oauth2/v2.0/token", c.answer);
        auto dc = code();
        auto r = run(dc.poll_ms_auth(net::HttpClient(), ep_));
        if (c.expired) {
            ASSERT_TRUE(r.ok()) << c.name;
            EXPECT_FALSE(r->has_value()) << c.name;
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        const auto* e = r.error().find<RequestError>();
        ASSERT_NE(e, nullptr) << c.name;
        EXPECT_EQ(e->kind(), *c.kind) << c.name;
        EXPECT_EQ(e->status(), c.status) << c.name;
    }
    fakes_.ms.route("POST", "/consumers/oauth2/v2.0/token", FakeResponse::json(R"({"error":"access_denied"})", 400));
    auto dc = code();
    auto denied = run(dc.poll_ms_auth(net::HttpClient(), ep_));
    EXPECT_EQ(denied.error().find<RequestError>()->details(), "access_denied");
    fakes_.ms.route("POST", "/consumers/oauth2/v2.0/token", FakeResponse::with_status(500));
    EXPECT_EQ(run(dc.poll_ms_auth(net::HttpClient(), ep_)).error().find<RequestError>()->url(), ep_.token_url());
}

TEST_F(SignInExchange, PollStopsAtTheCodesExpiry) {
    fakes_.ms.route("POST", "/consumers/oauth2/v2.0/token",
                    FakeResponse::json(R"({"error":"authorization_pending"})", 400));
    auto dc = code(0s);
    auto r = run(dc.poll_ms_auth(net::HttpClient(), ep_));
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value());
    EXPECT_EQ(fakes_.ms.requests_to("/consumers/oauth2/v2.0/token").size(), 0u);

    // A code that expires while the user has not finished ends the poll too.
    auto soon = code();
    soon.expires_at = std::chrono::system_clock::now() + 100ms;
    auto later = run(soon.poll_ms_auth(net::HttpClient(), ep_));
    ASSERT_TRUE(later.ok());
    EXPECT_FALSE(later->has_value());
}

TEST_F(SignInExchange, RefreshSendsTheRefreshGrant) {
    auto auth = run(MsAuth::refresh(client_, ep_, Token("old-refresh")));
    ASSERT_TRUE(auth.ok()) << auth.error().display_chain();
    EXPECT_EQ(auth->refresh_token.expose(), "ms-refresh");
    auto req = fakes_.ms.requests_to("/consumers/oauth2/v2.0/token").at(0);
    EXPECT_EQ(req.body, "client_id=00000000-0000-4000-8000-000000000001&refresh_token=old-refresh&grant_type=refresh_"
                        "token&redirect_uri=https%3A%2F%2F127.0.0.2%2Fcommon%2Foauth2%2Fnativeclient");

    fakes_.ms.route("POST", "/consumers/oauth2/v2.0/token", FakeResponse::json(R"({"error":"invalid_grant"})", 400));
    auto refused = run(MsAuth::refresh(client_, ep_, Token("old")));
    EXPECT_TRUE(refused.error().is<net::HttpStatusError>());
    EXPECT_FALSE(refused.error().is<RequestError>());

    fakes_.ms.route("POST", "/consumers/oauth2/v2.0/token",
                    FakeResponse::json(R"({"access_token":"a","id_token":"i","expires_in":1})"));
    EXPECT_EQ(run(MsAuth::refresh(client_, ep_, Token("old"))).error().display(), "Failed to parse refresh response");

    fakes_.ms.refuse_connections();
    EXPECT_EQ(run(MsAuth::refresh(client_, ep_, Token("old"))).error().display(),
              "Failed to refresh auth token with refresh token");
}

TEST(TokenExpiry, ZeroNegativeAndOutOfRange) {
    const auto now = std::chrono::system_clock::now();
    auto zero = token_expiry(0);
    EXPECT_GE(*zero, now);
    EXPECT_LT(*zero, now + 5s);
    EXPECT_LT(*token_expiry(-60), now);
    EXPECT_FALSE(token_expiry(std::numeric_limits<std::int64_t>::max()).ok());
}

TEST(XboxErrorMapping, XErrTable) {
    struct Case {
        std::uint32_t xerr;
        XboxErrorKind kind;
    } cases[] = {{2148916233u, XboxErrorKind::NoAccount},
                 {2148916234u, XboxErrorKind::Unknown},
                 {2148916235u, XboxErrorKind::XboxServicesBanned},
                 {2148916236u, XboxErrorKind::AdultVerificationRequired},
                 {2148916237u, XboxErrorKind::AdultVerificationRequired},
                 {2148916238u, XboxErrorKind::ChildAccount},
                 {2148916239u, XboxErrorKind::Unknown},
                 {2148916232u, XboxErrorKind::Unknown},
                 {0u, XboxErrorKind::Unknown}};
    for (auto& c : cases) {
        auto e = XboxError::from_xerr(c.xerr);
        EXPECT_EQ(e.kind(), c.kind) << c.xerr;
        if (c.kind == XboxErrorKind::Unknown) { EXPECT_EQ(e.get<XboxErrorKind::Unknown>(), c.xerr); }
    }
    EXPECT_EQ(serde::to_string(XboxError::from_xerr(2148916234u)), R"({"unknown":2148916234})");
    EXPECT_EQ(serde::to_string(XboxError::from_xerr(2148916238u)), R"("childAccount")");
    EXPECT_EQ(XboxError::from_xerr(2148916233u).recovery_steps().at(0), "Visit xbox.com and create a free Xbox account");
    EXPECT_EQ(XboxError::from_xerr(2148916235u).recovery_steps().size(), 3u);
    EXPECT_EQ(XboxError::from_xerr(7).recovery_steps().at(1), "Check Xbox Live service status at xbox.com/status");
}

TEST_F(SignInExchange, XboxAuthenticationSendsTheTwoBodies) {
    auto r = run(XboxAuth::from_ms(Token("ms\"tok"), client_, ep_));
    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    auto& auth = std::get<XboxAuth>(*r);
    EXPECT_EQ(auth.xsts_token.expose(), "xsts-token");
    EXPECT_EQ(auth.user_hash, "hash1");
    EXPECT_EQ(fakes_.xbox.requests().at(0).body,
              R"({"Properties":{"AuthMethod":"RPS","SiteName":"127.0.0.3","RpsTicket":"d=ms\"tok"},)"
              R"("RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
    EXPECT_EQ(fakes_.xsts.requests().at(0).body,
              R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},"RelyingParty":"rp://127.0.0.5/",)"
              R"("TokenType":"JWT"})");
    EXPECT_EQ(fakes_.xsts.requests().at(0).header("accept"), "application/json");
}

TEST_F(SignInExchange, XboxAuthenticationOutcomes) {
    fakes_.xsts.route("POST", "/xsts/authorize", FakeResponse::json(R"({"Identity":"0","XErr":2148916233})", 401));
    auto refused = run(XboxAuth::from_ms(Token("t"), client_, ep_));
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(std::get<XboxError>(*refused).kind(), XboxErrorKind::NoAccount);

    struct Case {
        const char* name;
        FakeResponse answer;
        std::string display;
    } cases[] = {
        {"XErr missing", FakeResponse::json("{}", 401), "Failed to parse XSTS error response"},
        {"XErr as text", FakeResponse::json(R"({"XErr":"2148916233"})", 401), "Failed to parse XSTS error response"},
        {"XErr too large", FakeResponse::json(R"({"XErr":4294967296})", 401), "Failed to parse XSTS error response"},
        {"no claims", FakeResponse::json(R"({"Token":"x"})"), "Failed to parse XSTS token response"},
        {"empty xui", FakeResponse::json(R"({"Token":"x","DisplayClaims":{"xui":[]}})"), "malformed response"},
        {"forbidden", FakeResponse::with_status(403), "unexpected response status 403 for url (" + ep_.xsts_authorize_url() + ")"},
        {"server error", FakeResponse::with_status(500), "unexpected response status 500 for url (" + ep_.xsts_authorize_url() + ")"},
    };
    for (auto& c : cases) {
        fakes_.xsts.route("POST", "/xsts/authorize", c.answer);
        auto r = run(XboxAuth::from_ms(Token("t"), client_, ep_));
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error().display(), c.display) << c.name;
    }
    fakes_.xbox.route("POST", "/user/authenticate", FakeResponse::with_status(401));
    EXPECT_TRUE(run(XboxAuth::from_ms(Token("t"), client_, ep_)).error().is<net::HttpStatusError>());
    fakes_.xbox.route("POST", "/user/authenticate", FakeResponse::json("[]"));
    EXPECT_EQ(run(XboxAuth::from_ms(Token("t"), client_, ep_)).error().display(), "Failed to parse Xbox auth response");
}

TEST_F(SignInExchange, MinecraftLoginSendsTheIdentityToken) {
    auto mc = run(McAuth::auth_ms(XboxAuth{Token("xsts"), "uhs"}, client_, ep_));
    ASSERT_TRUE(mc.ok()) << mc.error().display_chain();
    EXPECT_EQ(mc->access_token.expose(), "mc-access");
    EXPECT_EQ(fakes_.mc.requests().at(0).body, R"({"identityToken":"XBL3.0 x=uhs;xsts"})");
    for (const char* body : {R"({"access_token":"a"})", R"({"access_token":"a","expires_in":"1"})"}) {
        fakes_.mc.route("POST", "/authentication/login_with_xbox", FakeResponse::json(body));
        EXPECT_EQ(run(McAuth::auth_ms(XboxAuth{Token("x"), "u"}, client_, ep_)).error().display(),
                  "Failed to parse Minecraft auth response");
    }
    fakes_.mc.route("POST", "/authentication/login_with_xbox", FakeResponse::with_status(403));
    EXPECT_TRUE(run(McAuth::auth_ms(XboxAuth{Token("x"), "u"}, client_, ep_)).error().is<net::HttpStatusError>());
}

TEST_F(SignInExchange, ProfileOutcomes) {
    auto r = run(get_profile(client_, ep_, Token("mc-access")));
    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    const auto& p = std::get<McProfile>(*r);
    EXPECT_EQ(p.name, "Alice");
    EXPECT_EQ(p.skin, (SkinRef{"s-1", "http://x/one.png"}));  // the first ACTIVE one
    EXPECT_EQ(fakes_.mc.requests().at(0).header("authorization"), "Bearer mc-access");

    fakes_.mc.route("GET", "/minecraft/profile",
                    FakeResponse::json(R"({"id":"a","name":"b","skins":[{"id":"s","state":"active","url":"u"}]})"));
    EXPECT_FALSE(std::get<McProfile>(*run(get_profile(client_, ep_, Token("t")))).skin.has_value());

    fakes_.mc.route("GET", "/minecraft/profile", FakeResponse::with_status(401));
    EXPECT_EQ(std::get<GetProfileError>(*run(get_profile(client_, ep_, Token("t")))).display(),
              "authentication token invalid");
    fakes_.mc.route("GET", "/minecraft/profile", FakeResponse::with_status(404));
    EXPECT_EQ(std::get<GetProfileError>(*run(get_profile(client_, ep_, Token("t")))).display(), "missing game profile");
    fakes_.mc.route("GET", "/minecraft/profile", FakeResponse::with_status(500));
    EXPECT_EQ(run(get_profile(client_, ep_, Token("t"))).error().find<RequestError>()->status(), 500);
    fakes_.mc.route("GET", "/minecraft/profile", FakeResponse::json(R"({"id":"a","name":"b"})"));
    EXPECT_EQ(run(get_profile(client_, ep_, Token("t"))).error().find<RequestError>()->kind(),
              RequestError::Kind::Malformed);
    fakes_.mc.refuse_connections();
    EXPECT_EQ(run(get_profile(client_, ep_, Token("t"))).error().display(), "Failed to get game profile");
}

TEST_F(SignInExchange, NameCheckEncodesTheNameAndMapsTheVerdict) {
    fakes_.mc.route_prefix("GET", "/minecraft/profile/name/", FakeResponse::json(R"({"status":"NOT_ALLOWED"})"));
    auto r = run(check_username_available(client_, ep_, Token("t"), "../a b/c?"));
    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_EQ(*r, UsernameAvailability::Notallowed);
    EXPECT_EQ(fakes_.mc.requests().at(0).target, "/minecraft/profile/name/..%2Fa%20b%2Fc%3F/available");
    EXPECT_EQ(availability_from_status("AVAILABLE"), UsernameAvailability::Available);
    EXPECT_EQ(availability_from_status("available"), UsernameAvailability::Taken);
    EXPECT_EQ(availability_from_status(""), UsernameAvailability::Taken);
    EXPECT_EQ(serde::to_string(UsernameAvailability::Notallowed), "\"notallowed\"");

    // Only the body decides; a body without a verdict does not read.
    fakes_.mc.route_prefix("GET", "/minecraft/profile/name/", FakeResponse::json(R"({"status":"AVAILABLE"})", 500));
    EXPECT_EQ(*run(check_username_available(client_, ep_, Token("t"), "x")), UsernameAvailability::Available);
    fakes_.mc.route_prefix("GET", "/minecraft/profile/name/", FakeResponse::json(R"({"error":"x"})", 200));
    EXPECT_TRUE(run(check_username_available(client_, ep_, Token("t"), "x")).error().is<RequestError>());
}

TEST_F(SignInExchange, CreateProfilePostsTheName) {
    fakes_.mc.route("POST", "/minecraft/profile", FakeResponse::json(R"({"id":"i","name":"Bo\"b","skins":[]})"));
    auto r = run(create_profile(client_, ep_, Token("t"), "Bo\"b"));
    ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_EQ(r->name, "Bo\"b");
    EXPECT_EQ(fakes_.mc.requests().at(0).body, R"({"profileName":"Bo\"b"})");

    struct Case {
        FakeResponse answer;
        const char* error;
    } refusals[] = {
        {FakeResponse::with_status(400), "InvalidUsername"},
        {FakeResponse::with_status(403), "NameNotAvailable"},
        {FakeResponse::with_status(204), "unexpected response status 204 for url (" },
        {FakeResponse::json(R"({"id":"i","name":"n","skins":[]})", 201), "unexpected response status 201 for url ("},
        {FakeResponse::json(R"({"id":"i","name":"n"})"), "malformed response"},
    };
    for (auto& c : refusals) {
        fakes_.mc.route("POST", "/minecraft/profile", c.answer);
        auto refused = run(create_profile(client_, ep_, Token("t"), "n"));
        ASSERT_FALSE(refused.ok()) << c.error;
        EXPECT_TRUE(refused.error().display().starts_with(c.error)) << refused.error().display();
    }
}

TEST(SignInRecords, DebugFormsRedactTokens) {
    auto r = serde::from_str<MsAuthResponse>(testing::ms_token_json("SECRET-A", "SECRET-R"));
    ASSERT_TRUE(r.ok());
    const auto text = serde::debug_string(*r);
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    EXPECT_FALSE(serde::from_str<BadRequestError>(R"({"error":"a","error":"b"})").ok());
    EXPECT_FALSE(serde::from_str<BadRequestError>(R"({"error":"a"} x)").ok());
}

}  // namespace
}  // namespace tarnel::account::clients
