/*
 * Checks how the web configuration is read from environment variables: addresses of outside
 * services, time limits for transfers and the database wait. Both tests set one variable for a
 * single pass of a loop, call WebConfig::from_environment() and look at the result. The first
 * expects the value to arrive unchanged, the second expects the whole call to fail with an exact
 * message. Together the tables mark the limits of the accepted numbers and the form an address
 * must have.
 */
#include "tarnel_app/managers/app/WebConfig.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/ScopedEnv.hpp"

namespace tarnel::app {
namespace {

using namespace std::chrono_literals;
using testkit::ScopedEnv;

// Each variable, when set, is the value the configuration holds.
TEST(WebConfig, EachVariableIsTheValueSeen) {
    // The function turns the field into text, so that addresses, plain numbers and durations can
    // all be compared with the text that was set.
    struct Case {
        const char* var;
        std::string value;
        std::function<std::string(const WebConfig&)> seen;
    };
    // Addresses keep their path and closing slash as given. Two rows sit on the upper limits:
    // 2147483648, which is 2^31, still passes for the answer timeout, while the database wait ends
    // at 2147483647, one less. The database wait is optional and would read "unset" if the
    // variable had no effect.
    const std::vector<Case> cases = {
        {"TARNEL_MODRINTH_SITE", "http://127.0.0.1:9/site/", [](auto& c) { return c.services.modrinth_site; }},
        {"TARNEL_FABRIC_META_BASE", "http://127.0.0.1:9/fabric", [](auto& c) { return c.services.fabric_meta_base; }},
        {"TARNEL_QUILT_META_BASE", "http://127.0.0.1:9/quilt", [](auto& c) { return c.services.quilt_meta_base; }},
        {"TARNEL_FORGE_MAVEN_BASE", "http://127.0.0.1:9/forge", [](auto& c) { return c.services.forge_maven_base; }},
        {"TARNEL_NEOFORGE_MAVEN_BASE", "https://127.0.0.1:9/neo", [](auto& c) { return c.services.neoforge_maven_base; }},
        {"TARNEL_MOJANG_API_BASE", "http://127.0.0.1:9/", [](auto& c) { return c.services.mojang_api_base; }},
        {"TARNEL_MODRINTH_API_BASE", "http://localhost:9", [](auto& c) { return c.services.modrinth_api_base; }},
        {"TARNEL_AZUL_API_BASE", "http://127.0.0.1:9/azul", [](auto& c) { return c.services.azul_api_base; }},
        {"TARNEL_HTTP_CONNECT_TIMEOUT_MS", "250", [](auto& c) { return std::to_string(c.bounds.connect.count()); }},
        {"TARNEL_HTTP_STALL_FLOOR", "7", [](auto& c) { return std::to_string(c.bounds.stall.floor); }},
        {"TARNEL_HTTP_STALL_SECONDS", "3", [](auto& c) { return std::to_string(c.bounds.stall.period.count()); }},
        {"TARNEL_HTTP_ANSWER_TIMEOUT_MS", "2147483648", [](auto& c) { return std::to_string(c.bounds.answer.count()); }},
        {"TARNEL_DB_BUSY_TIMEOUT_MS", "2147483647",
         [](auto& c) { return c.database_busy_timeout ? std::to_string(c.database_busy_timeout->count()) : "unset"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.var);
        // Has to be built before from_environment() reads the variable, and its scope is this one
        // pass of the loop.
        ScopedEnv set(c.var, c.value);
        auto config = WebConfig::from_environment();
        // The message after the assertion is evaluated only when it fails, so error() is not
        // called on a good result.
        ASSERT_TRUE(config.ok()) << config.error().display();
        EXPECT_EQ(c.seen(*config), c.value);
    }
}

// A malformed value fails the whole configuration with a message that names
// the variable and the value.
TEST(WebConfig, MalformedValueIsAnErrorNamingIt) {
    struct Case {
        const char* var;
        std::string value;
        std::string message;
    };
    // A variable set to an empty text is an error, not the same as leaving it unset. Numbers must
    // be above 0, without a sign or a unit, so "-5" and "10s" fail. An address needs the scheme
    // http or https, a host after it, and no blank. The two number rows just over the limits are
    // the counterparts of the highest values accepted above.
    const std::vector<Case> cases = {
        {"TARNEL_HTTP_CONNECT_TIMEOUT_MS", "abc", R"(TARNEL_HTTP_CONNECT_TIMEOUT_MS="abc" is not a positive whole number)"},
        {"TARNEL_HTTP_CONNECT_TIMEOUT_MS", "0", R"(TARNEL_HTTP_CONNECT_TIMEOUT_MS="0" is not a positive whole number)"},
        {"TARNEL_HTTP_STALL_FLOOR", "-5", R"(TARNEL_HTTP_STALL_FLOOR="-5" is not a positive whole number)"},
        {"TARNEL_HTTP_STALL_SECONDS", "10s", R"(TARNEL_HTTP_STALL_SECONDS="10s" is not a positive whole number)"},
        {"TARNEL_HTTP_ANSWER_TIMEOUT_MS", "2147483649",
         R"(TARNEL_HTTP_ANSWER_TIMEOUT_MS="2147483649" is not a positive whole number)"},
        {"TARNEL_HTTP_ANSWER_TIMEOUT_MS", "", R"(TARNEL_HTTP_ANSWER_TIMEOUT_MS="" is not a positive whole number)"},
        {"TARNEL_DB_BUSY_TIMEOUT_MS", "0", R"(TARNEL_DB_BUSY_TIMEOUT_MS="0" is not a positive whole number)"},
        {"TARNEL_DB_BUSY_TIMEOUT_MS", "2147483648",
         R"(TARNEL_DB_BUSY_TIMEOUT_MS="2147483648" is not a positive whole number below 2^31)"},
        {"TARNEL_MOJANG_API_BASE", "api.mojang.com", R"(TARNEL_MOJANG_API_BASE="api.mojang.com" is not an http or https address)"},
        {"TARNEL_FABRIC_META_BASE", "ftp://127.0.0.1/", R"(TARNEL_FABRIC_META_BASE="ftp://127.0.0.1/" is not an http or https address)"},
        {"TARNEL_MODRINTH_SITE", "https://", R"(TARNEL_MODRINTH_SITE="https://" is not an http or https address)"},
        {"TARNEL_CURSEFORGE_API_BASE", "http:///v1", R"(TARNEL_CURSEFORGE_API_BASE="http:///v1" is not an http or https address)"},
        {"TARNEL_MS_AUTH_BASE", "http://a b", R"(TARNEL_MS_AUTH_BASE="http://a b" is not an http or https address)"},
        {"TARNEL_MC_SKINS_BASE", "", R"(TARNEL_MC_SKINS_BASE="" is not an http or https address)"},
    };
    for (const auto& c : cases) {
        // The parentheses make the right side a std::string first. Without them two character
        // pointers would be added, which does not compile.
        SCOPED_TRACE(c.var + (" " + c.value));
        ScopedEnv set(c.var, c.value);
        auto config = WebConfig::from_environment();
        // Stops here if the value was accepted, because the next line reads the error.
        ASSERT_FALSE(config.ok());
        EXPECT_EQ(config.error().display(), c.message);
    }
}

}  // namespace
}  // namespace tarnel::app
