#include "tarnel_app/managers/account/tests/SignInFakes.hpp"

namespace tarnel::account::testing {

SignInFakes::SignInFakes() {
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

clients::SignInEndpoints SignInFakes::endpoints() const {
    return {ms.base_url(), xbox.base_url(), xsts.base_url(), mc.base_url(), mc.base_url(),
            "00000000-0000-4000-8000-000000000001"};
}

}  // namespace tarnel::account::testing
