#pragma once
// Loopback fakes of the sign-in services with happy-path answers, and the
// endpoints that point at them.

#include <string>

#include "tarnel_app/managers/account/clients/SignInEndpoints.hpp"
#include "testkit/FakeHttpServer.hpp"

namespace tarnel::account::testing {

using testkit::FakeHttpServer;
using testkit::FakeResponse;

inline std::string ms_token_json(std::string access = "ms-access", std::string refresh = "ms-refresh",
                                 std::int64_t expires_in = 3600) {
    return R"({"token_type":"Bearer","access_token":")" + access +
           R"(","id_token":"header.payload.sig","refresh_token":")" + refresh +
           R"(","expires_in":)" + std::to_string(expires_in) + "}";
}

inline constexpr const char* kProfileJson =
    R"({"id":"0123456789abcdef0123456789abcdef","name":"Alice","skins":[)"
    R"({"id":"s-old","state":"INACTIVE","url":"http://x/old.png"},)"
    R"({"id":"s-1","state":"ACTIVE","url":"http://x/one.png"},)"
    R"({"id":"s-2","state":"ACTIVE","url":"http://x/two.png"}],"capes":[]})";

struct SignInFakes {
    FakeHttpServer ms{"127.0.0.2"};
    FakeHttpServer xbox{"127.0.0.3"};
    FakeHttpServer xsts{"127.0.0.4"};
    FakeHttpServer mc{"127.0.0.5"};
    FakeHttpServer vxl{"127.0.0.6"};

    SignInFakes() {
        ms.route("GET", "/consumers/oauth2/v2.0/devicecode",
                 FakeResponse::json(R"({"user_code":"ABCD-1234","device_code":"dev-secret",)"
                                    R"("verification_uri":"https://microsoft.example/link","expires_in":900,"interval":5})"));
        ms.route("POST", "/consumers/oauth2/v2.0/token", FakeResponse::json(ms_token_json()));
        xbox.route("POST", "/user/authenticate", FakeResponse::json(R"({"Token":"xbl-token","DisplayClaims":{}})"));
        xsts.route("POST", "/xsts/authorize",
                   FakeResponse::json(R"({"Token":"xsts-token","DisplayClaims":{"xui":[{"uhs":"hash1"},{"uhs":"hash2"}]}})"));
        mc.route("POST", "/authentication/login_with_xbox",
                 FakeResponse::json(R"({"username":"x","access_token":"mc-access","expires_in":86400})"));
        mc.route("GET", "/minecraft/profile", FakeResponse::json(kProfileJson));
        vxl.route("POST", "/v1/auth/token",
                  FakeResponse::json(R"({"access_token":"vxl-new","token_type":"Bearer","expires_at":1893456000})"));
    }

    clients::SignInEndpoints endpoints() const {
        return {ms.base_url(), xbox.base_url(), xsts.base_url(), mc.base_url(), mc.base_url(),
                "00000000-0000-4000-8000-000000000001"};
    }
};

}  // namespace tarnel::account::testing
