#include "tarnel_net/download/CurseForgeAuth.hpp"

#include <gtest/gtest.h>

namespace tarnel::net {
namespace {

std::optional<std::string> key_for(const CurseForgeCdnAuth& auth, const char* url) {
    auto key = auth.key_for(url);
    return key ? std::optional(key->expose()) : std::nullopt;
}

TEST(CurseForgeCdnAuth, KeyGoesOverHttpsToTheCdnHostAndPortOnly) {
    auto auth = CurseForgeCdnAuth::create("https://edge.forgecdn.net", Secret<std::string>("k"));
    ASSERT_TRUE(auth.ok());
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

TEST(CurseForgeCdnAuth, PlainHttpOnlyForAnExplicitLoopbackCdn) {
    struct Case {
        const char* base;
        CdnTransport transport;
        const char* url;
        bool gets_key;
    };
    const Case cases[] = {
        {"http://127.0.0.2:4000", CdnTransport::HttpsOnly, "http://127.0.0.2:4000/a.jar", false},
        {"http://127.0.0.2:4000", CdnTransport::AllowLoopbackHttp, "http://127.0.0.2:4000/a.jar", true},
        {"http://127.0.0.2:4000", CdnTransport::AllowLoopbackHttp, "https://127.0.0.2:4000/a.jar", false},
        {"http://127.0.0.2:4000", CdnTransport::AllowLoopbackHttp, "http://127.0.0.2:4001/a.jar", false},
        {"http://127.0.0.2:4000", CdnTransport::AllowLoopbackHttp, "http://127.0.0.3:4000/a.jar", false},
        {"http://localhost:4000", CdnTransport::AllowLoopbackHttp, "http://localhost:4000/a.jar", true},
        {"http://[::1]:4000", CdnTransport::AllowLoopbackHttp, "http://[::1]:4000/a.jar", true},
        {"http://cdn.example.org", CdnTransport::AllowLoopbackHttp, "http://cdn.example.org/a.jar", false},
        {"http://10.0.0.1:4000", CdnTransport::AllowLoopbackHttp, "http://10.0.0.1:4000/a.jar", false},
        {"not a url", CdnTransport::AllowLoopbackHttp, "http://127.0.0.2:4000/a.jar", false},
    };
    for (const auto& c : cases) {
        auto auth = CurseForgeCdnAuth::create(c.base, Secret<std::string>("k"), c.transport);
        ASSERT_TRUE(auth.ok()) << c.base;
        EXPECT_EQ(key_for(*auth, c.url).has_value(), c.gets_key) << c.base << " " << c.url;
    }
}

TEST(CurseForgeCdnAuth, KeyMustBeAHeaderValue) {
    for (const char* bad : {"bad\nkey", "bad\rkey", "nul\x01", "del\x7f"})
        EXPECT_FALSE(CurseForgeCdnAuth::create("https://edge.forgecdn.net", Secret<std::string>(bad)).ok()) << bad;
    EXPECT_TRUE(CurseForgeCdnAuth::create("https://edge.forgecdn.net", Secret<std::string>("tab\tok")).ok());
}

}  // namespace
}  // namespace tarnel::net
