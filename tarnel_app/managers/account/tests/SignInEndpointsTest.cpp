#include "tarnel_app/managers/account/clients/SignInEndpoints.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tarnel_build_settings.hpp"
#include "testkit/ScopedEnv.hpp"

namespace tarnel::account::clients {
namespace {

using testkit::ScopedEnv;

// The service addresses follow their variables (tests need them); the
// application id is the build's, whatever the environment says.
TEST(SignInEndpoints, OnlyTheAddressesCanBeReplacedAtRunTime) {
    struct Case {
        const char* variable;
        std::string SignInEndpoints::*field;
    } cases[] = {
        {"TARNEL_MS_AUTH_BASE", &SignInEndpoints::ms_auth_base},
        {"TARNEL_XBOX_USER_AUTH_BASE", &SignInEndpoints::xbox_user_auth_base},
        {"TARNEL_XBOX_XSTS_BASE", &SignInEndpoints::xbox_xsts_base},
        {"TARNEL_MC_SERVICES_BASE", &SignInEndpoints::mc_services_base},
        {"TARNEL_MC_SKINS_BASE", &SignInEndpoints::mc_skins_base},
    };
    for (const auto& c : cases) {
        ScopedEnv env(c.variable, "http://127.0.0.9:1");
        EXPECT_EQ(SignInEndpoints::from_services(app::OutsideServices::from_build_settings().value()).*c.field, "http://127.0.0.9:1") << c.variable;
    }

    ScopedEnv id("TARNEL_MS_CLIENT_ID", "11111111-2222-4333-8444-555555555555");
    const auto endpoints = SignInEndpoints::from_services(app::OutsideServices::from_build_settings().value());
    EXPECT_EQ(endpoints.client_id, build_defaults::ms_client_id);
    }

}  // namespace
}  // namespace tarnel::account::clients
