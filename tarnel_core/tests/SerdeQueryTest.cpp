/*
 * Decodes URL query strings into a described struct with serde::from_query and compares the
 * outcome as one string. The helper `read` turns success into the debug form and failure into
 * "error: " plus the error text, so a single table covers both. The keys in the queries follow the
 * Camel rule set on the struct, while the debug form prints the C++ member names.
 */
#include "tarnel_core/serde/Query.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tarnel_core/serde/Serde.hpp"

namespace serde_query_test {

using namespace tarnel;

// The Lower rule applies to the wire word alone: `platform=modrinth` is read, and the debug form
// still prints `Some(Modrinth)`.
enum class Platform { Curseforge, Modrinth };
BOOST_DESCRIBE_ENUM(Platform, Curseforge, Modrinth)
TARNEL_SERDE_CONFIG(Platform, c) { c.rename_all(serde::Case::Lower); }

// The one member that is not optional is required in spite of its initializer of 0; an absent
// optional member reads as None.
struct ShareQuery {
    std::int32_t instance_id = 0;
    std::optional<std::string> title;
    std::optional<std::uint32_t> max_downloads;
    std::optional<bool> include_saves;
    std::optional<Platform> platform;
    std::optional<std::int64_t> offset;
};
// The order of this list is the order of the debug form, so a member added here also changes the
// expected strings below.
BOOST_DESCRIBE_STRUCT(ShareQuery, (), (instance_id, title, max_downloads, include_saves, platform, offset))
TARNEL_SERDE_CONFIG(ShareQuery, c) { c.rename_all(serde::Case::Camel); }

// The debug form of what was read, or the error's text.
std::string read(std::string_view query) {
    auto q = serde::from_query<ShareQuery>(query);
    return q.ok() ? serde::debug_string(*q) : "error: " + q.error().display();
}

// Decoding comes before number parsing: `%2B7` becomes `+7` and reads as 7, while `+-1` becomes `
// -1` and fails on the space. A minus sign is an invalid digit for the unsigned member, not a
// number too small.
TEST(SerdeQuery, GoodAndBadInputs) {
    // The tail of the debug form when no optional member was given; it starts with the comma so
    // that it can follow the number directly.
    const std::string none = ", title: None, max_downloads: None, include_saves: None, platform: None, offset: None }";
    struct Case {
        const char* query;
        std::string expected;
    } cases[] = {
        // Members by wire name, in any order, unknown keys and empty pairs ignored.
        {"instanceId=7", "ShareQuery { instance_id: 7" + none},
        {"other=x&&instanceId=%2B7&", "ShareQuery { instance_id: 7" + none},
        {"title=a+b%26c&instanceId=-3&maxDownloads=10&includeSaves=true&platform=modrinth&offset=-9000000000",
         "ShareQuery { instance_id: -3, title: Some(\"a b&c\"), max_downloads: Some(10), include_saves: Some(true), "
         "platform: Some(Modrinth), offset: Some(-9000000000) }"},
        {"instanceId=2147483647&title=", "ShareQuery { instance_id: 2147483647, title: Some(\"\"), max_downloads: None, "
                                         "include_saves: None, platform: None, offset: None }"},
        {"instanceId=-2147483648", "ShareQuery { instance_id: -2147483648" + none},
        // Missing and repeated members.
        {"", "error: missing field `instanceId`"},
        {"instance_id=1", "error: missing field `instanceId`"},
        {"instanceId=1&instanceId=1", "error: duplicate field `instanceId`"},
        {"instanceId=1&title=a&title=b", "error: duplicate field `title`"},
        // Integers.
        {"instanceId", "error: cannot parse integer from empty string"},
        {"instanceId=", "error: cannot parse integer from empty string"},
        {"instanceId=%2B", "error: invalid digit found in string"},
        {"instanceId=-", "error: invalid digit found in string"},
        {"instanceId=1.5", "error: invalid digit found in string"},
        {"instanceId=0x10", "error: invalid digit found in string"},
        {"instanceId=+-1", "error: invalid digit found in string"},
        {"instanceId=%201", "error: invalid digit found in string"},
        {"instanceId=2147483648", "error: number too large to fit in target type"},
        {"instanceId=-2147483649", "error: number too small to fit in target type"},
        {"instanceId=99999999999999999999999", "error: number too large to fit in target type"},
        {"instanceId=-99999999999999999999999", "error: number too small to fit in target type"},
        {"instanceId=1&maxDownloads=-1", "error: invalid digit found in string"},
        {"instanceId=1&maxDownloads=4294967296", "error: number too large to fit in target type"},
        // Bools and enumerators.
        {"instanceId=1&includeSaves=1", "error: provided string was not `true` or `false`"},
        {"instanceId=1&includeSaves=True", "error: provided string was not `true` or `false`"},
        {"instanceId=1&platform=steam", "error: unknown variant `steam`, expected `curseforge` or `modrinth`"},
    };
    // The query is streamed so that a failure tells which row it came from.
    for (const auto& c : cases) EXPECT_EQ(read(c.query), c.expected) << c.query;
}

}  // namespace serde_query_test
