/*
 * Checks the parser of the legacy launcher's `config.json` on texts held in memory, and the
 * conversion of its play time. A table of texts says which ones decode, then two of them are
 * parsed again to compare the values. The parser is strict about types, ranges and repeated keys,
 * but skips keys it does not know.
 */
#include "tarnel_app/managers/importer/legacy_vexlar/LegacyVexlarConfig.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace tarnel::importer_test {
namespace {

namespace lv = importer::legacy_vexlar;

// `loader_extra` goes inside the loader object and `top_extra` behind it. Each must be empty or
// start with a comma.
std::string with_loader(const std::string& loader_extra, const std::string& top_extra = {}) {
    return R"({"loader":{"loaderType":"forge","mcVersion":"1.20.1")" + loader_extra + "}" + top_extra + "}";
}

TEST(LegacyVexlarConfigTest, DecodesStrictly) {
    struct Case {
        const char* label;
        std::string text;
        bool decodes;
    };
    // The numeric limits are tested one step too far: 4294967296 is one more than an unsigned
    // 32-bit value holds, 2147483648 one more than a signed one. The repeated nested key works
    // because `with_loader` has already written an `mcVersion`.
    const std::vector<Case> cases{
        {"only the required keys", with_loader(""), true},
        {"every key", with_loader(R"(,"loaderVersion":"47.2.0","fileID":-5,"projectID":7,"source":"curseforge","sourceName":"CF")",
                                  R"(,"timePlayed":90,"lastPlayed":1700000000000,"background":"bg.png")"),
         true},
        {"nulls are absent values", with_loader(R"(,"loaderVersion":null)", R"(,"timePlayed":null,"background":null)"), true},
        {"unknown nested keys are skipped", with_loader("", R"(,"extra":{"a":[1,{"b":[[]]}]})"), true},
        {"trailing whitespace", with_loader("") + " \n\t", true},
        {"no loader", R"({"timePlayed":1})", false},
        {"loader without mcVersion", R"({"loader":{"loaderType":"forge"}})", false},
        {"loader without loaderType", R"({"loader":{"mcVersion":"1.20.1"}})", false},
        {"negative play time", with_loader("", R"(,"timePlayed":-1)"), false},
        {"play time beyond 32 bits", with_loader("", R"(,"timePlayed":4294967296)"), false},
        {"fractional play time", with_loader("", R"(,"timePlayed":1.5)"), false},
        {"string play time", with_loader("", R"(,"timePlayed":"5")"), false},
        {"file id beyond 32 bits", with_loader(R"(,"fileID":2147483648)"), false},
        {"repeated key", with_loader("", R"(,"background":"a","background":"b")"), false},
        {"repeated nested key", with_loader(R"(,"mcVersion":"1.19")"), false},
        {"text after the object", with_loader("") + " x", false},
        {"not an object", R"("config")", false},
    };
    for (const auto& c : cases) EXPECT_EQ(lv::parse_legacy_config(c.text).ok(), c.decodes) << c.label;

    // Picks "every key" by its position, and `cases[0]` below the one with just the required keys,
    // so these two rows must stay in front.
    auto full = lv::parse_legacy_config(cases[1].text);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(full->loader.file_id, std::optional<std::int32_t>(-5));
    EXPECT_EQ(full->time_played, std::optional<std::uint32_t>(90));
    // This value needs more than 32 bits, so a narrower field would cut it short.
    EXPECT_EQ(full->last_played, std::optional<std::uint64_t>(1700000000000ull));
    auto bare = lv::parse_legacy_config(cases[0].text);
    ASSERT_TRUE(bare.ok());
    // Keys that are not in the text stay empty instead of turning into zero or an empty string.
    EXPECT_FALSE(bare->time_played || bare->last_played || bare->background || bare->loader.loader_version);
}

TEST(LegacyVexlarConfigTest, PlayTimeSaturatesInsteadOfWrapping) {
    // Minutes become seconds: 90 gives 90 * 60 = 5400. At 71582789 the product would be
    // 4294967340, which is 45 above the 32-bit maximum, so the maximum is returned.
    EXPECT_EQ(lv::seconds_played(0), 0u);
    EXPECT_EQ(lv::seconds_played(90), 5400u);
    EXPECT_EQ(lv::seconds_played(71582788), 4294967280u);  // the largest that fits
    EXPECT_EQ(lv::seconds_played(71582789), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(lv::seconds_played(std::numeric_limits<std::uint32_t>::max()), std::numeric_limits<std::uint32_t>::max());
}

}  // namespace
}  // namespace tarnel::importer_test
