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

    SignInFakes();

    clients::SignInEndpoints endpoints() const;
};

}  // namespace tarnel::account::testing
