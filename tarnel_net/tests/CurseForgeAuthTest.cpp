/*
 * Checks which URLs are given the key and which keys are accepted at all. The URL tests build an
 * auth object for a base address, then run a table of addresses through the key_for helper, where
 * nullopt means the key is withheld.
 */
#include "tarnel_net/download/CurseForgeAuth.hpp"

#include <gtest/gtest.h>

namespace tarnel::net {
namespace {

// Unwraps the secret into a plain string, so that results can be compared and printed.
std::optional<std::string> key_for(const CurseForgeAuth& auth, const char* url) {
    auto key = auth.key_for(url);
    return key ? std::optional(key->expose()) : std::nullopt;
}

TEST(CurseForgeAuth, KeyGoesOverHttpsToTheCdnHostAndPortOnly) {
    auto auth = CurseForgeAuth::create("https://edge.forgecdn.net", Secret<std::string>("k"));
    ASSERT_TRUE(auth.ok());
    // The host must match as a whole, without regard to case, and 443 equals no port because it is
    // the https default. In the "@" case the real host is example.org, as the part before the sign
    // is user info; in the "?next=" case the CDN address is only query text.
    const std::pair<const char*, bool> cases[] = {
        {"https://edge.forgecdn.net/files/1/2/a.jar", true},
        {"https://EDGE.ForgeCDN.net/a.jar", true},
        {"https://edge.forgecdn.net:443/a.jar", true},
        {"http://edge.forgecdn.net/a.jar", false},
        {"http://edge.forgecdn.net:443/a.jar", false},
        {"https://edge.forgecdn.net:8443/a.jar", false},
        {"https://media.forgecdn.net/a.jar", false},
        {"https://edge.forgecdn.net.example.org/a.jar", false},
        {"https://edge.forgecdn.net@example.org/a.jar", false},
        {"https://example.org/?next=https://edge.forgecdn.net/", false},
        {"ftp://edge.forgecdn.net/a.jar", false},
        {"edge.forgecdn.net/a.jar", false},
        {"", false},
    };
    for (const auto& [url, gets_key] : cases)
        EXPECT_EQ(key_for(*auth, url), gets_key ? std::optional<std::string>("k") : std::nullopt) << url;
}

TEST(CurseForgeAuth, PlainHttpOnlyForAnExplicitLoopbackCdn) {
    struct Case {
        const char* base;
        KeyTransport transport;
        const char* url;
        bool gets_key;
    };
    const Case cases[] = {
        {"http://127.0.0.2:4000", KeyTransport::HttpsOnly, "http://127.0.0.2:4000/a.jar", false},
        {"http://127.0.0.2:4000", KeyTransport::AllowLoopbackHttp, "http://127.0.0.2:4000/a.jar", true},
        {"http://127.0.0.2:4000", KeyTransport::AllowLoopbackHttp, "https://127.0.0.2:4000/a.jar", false},
        {"http://127.0.0.2:4000", KeyTransport::AllowLoopbackHttp, "http://127.0.0.2:4001/a.jar", false},
        {"http://127.0.0.2:4000", KeyTransport::AllowLoopbackHttp, "http://127.0.0.3:4000/a.jar", false},
        {"http://localhost:4000", KeyTransport::AllowLoopbackHttp, "http://localhost:4000/a.jar", true},
        {"http://[::1]:4000", KeyTransport::AllowLoopbackHttp, "http://[::1]:4000/a.jar", true},
        {"http://cdn.example.org", KeyTransport::AllowLoopbackHttp, "http://cdn.example.org/a.jar", false},
        {"http://10.0.0.1:4000", KeyTransport::AllowLoopbackHttp, "http://10.0.0.1:4000/a.jar", false},
        {"not a url", KeyTransport::AllowLoopbackHttp, "http://127.0.0.2:4000/a.jar", false},
    };
    for (const auto& c : cases) {
        auto auth = CurseForgeAuth::create(c.base, Secret<std::string>("k"), c.transport);
        // Creation succeeds for every base here, even "not a url"; an unsuitable one shows only in
        // that no URL gets the key.
        ASSERT_TRUE(auth.ok()) << c.base;
        EXPECT_EQ(key_for(*auth, c.url).has_value(), c.gets_key) << c.base << " " << c.url;
    }
}

// Control characters are refused when the object is created, before any request exists: a line
// break would end the header early. Tab is the exception, being allowed inside a header value.
TEST(CurseForgeAuth, KeyMustBeAHeaderValue) {
    for (const char* bad : {"bad\nkey", "bad\rkey", "nul\x01", "del\x7f"})
        EXPECT_FALSE(CurseForgeAuth::create("https://edge.forgecdn.net", Secret<std::string>(bad)).ok()) << bad;
    EXPECT_TRUE(CurseForgeAuth::create("https://edge.forgecdn.net", Secret<std::string>("tab\tok")).ok());
}

}  // namespace
}  // namespace tarnel::net
