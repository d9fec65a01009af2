/*
 * Decodes Modrinth project, category and search answers from JSON and pins which fields may be
 * absent, null or of unknown text. Captured fixtures show the full records, while kProject is a
 * small accepted project that the edge cases alter by text replacement. Two kinds of enumeration
 * are told apart: project type and status turn unknown text into Unknown, whereas the side support
 * fields refuse it. The table of reading errors compares the whole message, with positions that
 * `at` works out from the same altered text.
 */
#include "tarnel_platforms/modrinth/Project.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_platforms/modrinth/Responses.hpp"
#include "tarnel_platforms/tests/Fixtures.hpp"

namespace tarnel::platforms::modrinth {
namespace {

using test::at;
using test::error_of;
using test::utc;
using test::fixture;
using test::replaced;

// Optional members such as color and issues_url, and the defaulted gallery, are left out here, so
// that reading this text as it stands shows what their absence gives. `loaders` is last; a case
// can append after it or remove it with the comma before it.
constexpr std::string_view kProject =
    R"({"slug":"s","title":"t","description":"d","categories":[],"client_side":"required","server_side":"unknown",)"
    R"("body":"","additional_categories":[],"donation_urls":[],"project_type":"mod","downloads":0,"id":"AABB",)"
    R"("team":"T","published":"2022-05-30T20:40:39Z","updated":"2022-05-30T20:40:39Z","followers":0,)"
    R"("status":"approved","license":{"id":"MIT","name":"MIT License"},"versions":[],"game_versions":[],"loaders":[]})";

TEST(ModrinthProjectTest, CapturedProjectDecodes) {
    auto p = serde::from_str<Project>(fixture("modrinth/project.json"));
    ASSERT_TRUE(p.ok()) << p.error().display();
    EXPECT_EQ(p->client_side, ProjectSupportRange::Required);
    EXPECT_EQ(p->server_side, ProjectSupportRange::Optional);
    EXPECT_EQ(p->project_type, ProjectType::Mod);
    EXPECT_EQ(p->status, ProjectStatus::Approved);
    EXPECT_EQ(p->downloads, 4294967295u);
    EXPECT_FALSE(p->license.url);
    EXPECT_FALSE(p->moderator_message);
    EXPECT_FALSE(p->source_url);
    EXPECT_EQ(p->issues_url, "https://github.com/example/lantern-lib/issues");
    EXPECT_EQ(p->color, 8703084u);
    EXPECT_EQ(p->updated, utc(2024, 3, 1, 0, 30, 0));
    ASSERT_TRUE(p->approved);
    ASSERT_EQ(p->gallery.size(), 1u);
    // The order may be negative, so the field has to stay signed.
    EXPECT_EQ(p->gallery[0].ordering, -1);
    EXPECT_FALSE(p->gallery[0].description);
    EXPECT_EQ(p->donation_urls.at(0).platform, "Ko-fi");
}

TEST(ModrinthProjectTest, OptionalAndDefaultedFields) {
    auto bare = serde::from_str<Project>(kProject);
    ASSERT_TRUE(bare.ok()) << bare.error().display();
    EXPECT_FALSE(bare->issues_url || bare->icon_url || bare->color || bare->approved || bare->moderator_message);
    // gallery is a plain list, not an optional: a missing key gives an empty list, but null is an
    // error, as ReadingErrors checks.
    EXPECT_TRUE(bare->gallery.empty());

    // For optional fields null reads the same as a missing key. The new members go in front of
    // `slug`, which occurs once in kProject.
    auto nulls = serde::from_str<Project>(replaced(std::string(kProject), R"("slug")", R"("issues_url":null,"color":null,"slug")"));
    ASSERT_TRUE(nulls.ok()) << nulls.error().display();
    EXPECT_FALSE(nulls->issues_url || nulls->color);

    // Inside the message object `body` may be missing, but `message` may not; ReadingErrors has
    // the opposite case.
    auto message = serde::from_str<Project>(replaced(std::string(kProject), R"("slug")", R"("moderator_message":{"message":"m"},"slug")"));
    ASSERT_TRUE(message.ok()) << message.error().display();
    EXPECT_FALSE(message->moderator_message->body);
}

TEST(ModrinthProjectTest, ReadingErrors) {
    const std::string p(kProject);
    // The member must be passed with its comma, as in `"slug":"s",`, or the remaining text is no
    // longer valid JSON.
    auto without = [&](std::string_view member) { return replaced(p, member, ""); };
    // An unknown key takes the place of `name`, which keeps the license object well formed and
    // leaves the missing field as the sole error.
    const std::string no_license_name = replaced(p, R"("name":"MIT License")", R"("x":1)");
    // Missing fields are reported at the closing brace of the object that lacks them: the
    // license's own brace for `name`, the end of the text for `donation_urls`. A repeated key
    // fails at the second key even when both values are equal. `"mod"` is five characters with its
    // quotes, hence column 5.
    const struct {
        std::string name, text, error;
    } cases[] = {
        {"gallery null", replaced(p, R"("loaders":[])", R"("loaders":[],"gallery":null)"),
         "invalid type: null, expected a sequence" + at(replaced(p, R"("loaders":[])", R"("loaders":[],"gallery":null)"), "null")},
        {"side text outside the four", replaced(p, R"("client_side":"required")", R"("client_side":"sometimes")"),
         "unknown variant `sometimes`, expected one of `required`, `optional`, `unsupported`, `unknown`" +
             at(replaced(p, R"("client_side":"required")", R"("client_side":"sometimes")"), R"("sometimes")")},
        {"negative downloads", replaced(p, R"("downloads":0)", R"("downloads":-1)"),
         "invalid value: integer `-1`, expected u32" + at(replaced(p, R"("downloads":0)", R"("downloads":-1)"), "-1")},
        {"downloads above u32", replaced(p, R"("downloads":0)", R"("downloads":4294967296)"),
         "invalid value: integer `4294967296`, expected u32" +
             at(replaced(p, R"("downloads":0)", R"("downloads":4294967296)"), "4294967296")},
        {"fractional downloads", replaced(p, R"("downloads":0)", R"("downloads":1.5)"),
         "invalid type: floating point `1.5`, expected u32" + at(replaced(p, R"("downloads":0)", R"("downloads":1.5)"), "1.5")},
        {"repeated equal key", replaced(p, R"("title":"t")", R"("title":"t","title":"t")"),
         "duplicate field `title`" + at(replaced(p, R"("title":"t")", R"("title":"t","title":"t")"), R"("title":"t","title")")},
        {"license without name", no_license_name, "missing field `name`" + at(no_license_name, R"("x":1})")},
        {"moderator message without message", replaced(p, R"("slug")", R"("moderator_message":{"body":"b"},"slug")"),
         "missing field `message`" + at(replaced(p, R"("slug")", R"("moderator_message":{"body":"b"},"slug")"), R"("body":"b"})")},
        {"no donation links", without(R"("donation_urls":[],)"), "missing field `donation_urls`" + at(without(R"("donation_urls":[],)"))},
        // Several missing: the first in declaration order is named.
        {"slug and loaders missing", replaced(without(R"("slug":"s",)"), R"(,"loaders":[])", ""),
         "missing field `slug`" + at(replaced(without(R"("slug":"s",)"), R"(,"loaders":[])", ""))},
        {"bad date", replaced(p, R"("published":"2022-05-30T20:40:39Z")", R"("published":"2022-05-30")"),
         "premature end of input" + at(replaced(p, R"("published":"2022-05-30T20:40:39Z")", R"("published":"2022-05-30")"), R"("2022-05-30")")},
        {"not an object", "\"mod\"", "invalid type: string \"mod\", expected struct Project at line 1 column 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Project>(c.text), c.error) << c.name;
}

TEST(ModrinthProjectTest, LenientEnumerations) {
    // Matching is by exact case, so `Mod` is Unknown just like `minigame` or empty text; none of
    // them is an error.
    const struct {
        std::string text;
        ProjectType type;
    } types[] = {{"mod", ProjectType::Mod},       {"resourcepack", ProjectType::ResourcePack},
                 {"datapack", ProjectType::DataPack}, {"Mod", ProjectType::Unknown},
                 {"minigame", ProjectType::Unknown},  {"", ProjectType::Unknown}};
    for (const auto& t : types) {
        auto read = serde::from_str<ProjectType>("\"" + t.text + "\"");
        ASSERT_TRUE(read.ok()) << t.text;
        EXPECT_EQ(*read, t.type) << t.text;
    }
    // The original text is not kept: `minigame` read and written again comes out as `unknown`. The
    // serde form has JSON quotes, the plain to_string has none.
    EXPECT_EQ(serde::to_string(ProjectType::Unknown), "\"unknown\"");
    EXPECT_EQ(to_string(ProjectType::ResourcePack), "resourcepack");
    EXPECT_EQ(*serde::from_str<ProjectStatus>("\"unknown\""), ProjectStatus::Unknown);
    EXPECT_EQ(*serde::from_str<ProjectStatus>("\"withheld\""), ProjectStatus::Withheld);
    EXPECT_EQ(*serde::from_str<ProjectStatus>("\"returned\""), ProjectStatus::Unknown);
    // Leniency covers text alone; a value of another type is still refused.
    EXPECT_EQ(error_of<ProjectType>("5"), "invalid type: integer `5`, expected enum ProjectType at line 1 column 1");
    EXPECT_EQ(serde::debug_string(ProjectID{"a\"b"}), R"(ProjectID("a\"b"))");
}

TEST(ModrinthProjectTest, CategoriesAndSearchPages) {
    auto categories = serde::from_str<CategoriesResponse>(fixture("modrinth/categories.json"));
    ASSERT_TRUE(categories.ok()) << categories.error().display();
    ASSERT_EQ(categories->size(), 3u);
    EXPECT_FALSE((*categories)[0].icon.empty());
    EXPECT_TRUE((*categories)[1].icon.empty());
    EXPECT_TRUE((*categories)[2].icon.empty());
    EXPECT_EQ((*categories)[2].project_type, ProjectType::Unknown);
    // The icon is plain text that may be empty, but it is not optional, so null is a type error.
    const std::string null_icon = R"([{"icon":null,"name":"n","project_type":"mod","header":"h"}])";
    EXPECT_EQ(error_of<CategoriesResponse>(null_icon), "invalid type: null, expected a string" + at(null_icon, "null"));
    const std::string no_header = R"([{"name":"n","project_type":"mod"}])";
    EXPECT_EQ(error_of<CategoriesResponse>(no_header), "missing field `header`" + at(no_header, "}"));

    const std::string page = fixture("modrinth/search.json");
    auto search = serde::from_str<ProjectSearchResponse>(page);
    ASSERT_TRUE(search.ok()) << search.error().display();
    ASSERT_EQ(search->hits.size(), 2u);
    EXPECT_FALSE(search->hits[0].color);
    EXPECT_FALSE(search->hits[0].featured_gallery);
    EXPECT_EQ(search->hits[1].project_type, ProjectType::Unknown);
    EXPECT_EQ(search->hits[1].client_side, ProjectSupportRange::Unknown);
    EXPECT_FALSE(search->hits[1].categories);
    EXPECT_EQ(search->total_hits, 2u);
    // These needles carry the fixture's space after the colon, unlike those for kProject. The
    // message is searched instead of compared whole, which leaves its position out of the check.
    const std::string no_follows = replaced(page, R"("follows": 0,)", "");
    EXPECT_NE(error_of<ProjectSearchResponse>(no_follows).find("missing field `follows`"), std::string::npos);
    const std::string odd_side = replaced(page, R"("client_side": "unknown")", R"("client_side": "both")");
    EXPECT_NE(error_of<ProjectSearchResponse>(odd_side).find("unknown variant `both`"), std::string::npos);
}

}  // namespace
}  // namespace tarnel::platforms::modrinth
