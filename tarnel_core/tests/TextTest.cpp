#include "tarnel_core/text/Semver.hpp"
#include "tarnel_core/text/Rfc3339.hpp"
#include "tarnel_core/text/Utf8.hpp"

#include <gtest/gtest.h>

namespace tarnel::text {
namespace {

TEST(VersionReq, MatchesTheUsualRules) {
    struct Case {
        const char* req;
        const char* version;
        bool matches;
    } cases[] = {
        {">=2.1.0", "2.0.40", false}, {"<2.1", "2.0.40", true},    {"^1.2", "1.9.0", true},
        {"^1.2", "2.0.0", false},     {"~1.2", "1.2.9", true},     {"~1.2", "1.3.0", false},
        {"*", "2.0.40", true},        {"2.*", "2.0.40", true},     {"2.0.*", "2.1.0", false},
        {"=2.0.40", "2.0.40", true},  {">2.0", "2.0.40", false},   {">2.0", "2.1.0", true},
        {"<=2.0", "2.0.40", true},    {">=2.0.0, <2.0.40", "2.0.40", false},
        {"^0.2.3", "0.2.9", true},    {"^0.2.3", "0.3.0", false},  {"^0.0.3", "0.0.4", false},
        {"2.0.40", "2.0.41", true},   {"2", "2.9.9", true},
    };
    for (const auto& c : cases) {
        auto req = VersionReq::parse(c.req);
        ASSERT_TRUE(req) << c.req;
        EXPECT_EQ(req->matches(*parse_version(c.version)), c.matches) << c.req << " vs " << c.version;
    }
    for (const char* bad : {"", "abc", ">=", "1.2.3.4", "1.*.3", ">=*", "01.2"})
        EXPECT_FALSE(VersionReq::parse(bad)) << bad;
}

TEST(Rfc3339, ParsesOffsetsAndFractions) {
    using namespace std::chrono;
    auto base = parse_rfc3339("2026-12-15T09:30:54Z");
    ASSERT_TRUE(base);
    EXPECT_EQ(duration_cast<seconds>(base->time_since_epoch()).count(), 1797327054);
    EXPECT_EQ(*parse_rfc3339("2026-12-15T11:30:54+02:00"), *base);
    EXPECT_EQ(*parse_rfc3339("2026-12-15t09:30:54.000z"), *base);
    EXPECT_EQ(*parse_rfc3339("2026-12-15T09:30:54.5Z") - *base, milliseconds(500));
    for (const char* bad : {"2026-12-15", "2026-13-15T09:30:54Z", "2026-12-15T09:30:54", "yesterday",
                            "2026-02-30T00:00:00Z", "2026-12-15T09:30:54Zjunk"})
        EXPECT_FALSE(parse_rfc3339(bad)) << bad;

    // Years past what the clock holds: the instant reads, the clock time does not.
    auto far = parse_rfc3339_instant("9999-12-31T23:59:59.25+00:00");
    ASSERT_TRUE(far);
    EXPECT_EQ(far->seconds.time_since_epoch().count(), 253402300799);
    EXPECT_EQ(far->fraction, milliseconds(250));
    EXPECT_FALSE(parse_rfc3339("9999-12-31T23:59:59Z"));
    EXPECT_FALSE(parse_rfc3339("0001-01-01T00:00:00Z"));
    EXPECT_TRUE(parse_rfc3339("2262-04-11T00:00:00Z"));
}

TEST(Utf8, RejectsMalformedSequences) {
    EXPECT_TRUE(valid_utf8("plain"));
    EXPECT_TRUE(valid_utf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
    for (std::string_view bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"})
        EXPECT_FALSE(valid_utf8(bad));
}

}  // namespace
}  // namespace tarnel::text
