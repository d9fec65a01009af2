/*
 * Pins the exact query strings and JSON bodies built from the CurseForge request types. Each query
 * is turned into text by query_of and compared as a whole, so field order, left-out fields and
 * escaping are all checked together.
 */
#include "tarnel_platforms/curseforge/Filters.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::platforms::curseforge {
namespace {

// A failed conversion comes back as text with an "<error> " prefix, so it shows as a readable
// mismatch and the failed result is never dereferenced.
std::string query_of(const ModSearchParametersQuery& q) {
    auto text = q.into_query_parameters();
    return text.ok() ? *text : "<error> " + text.error().display();
}

std::string query_of(const ModFilesParametersQuery& q) {
    auto text = q.into_query_parameters();
    return text.ok() ? *text : "<error> " + text.error().display();
}

TEST(CurseForgeFiltersTest, SearchQueries) {
    // Starts from a default query and lets the callback set fields. Rows that leave game_id alone
    // still expect gameId=432, so that is the default.
    auto q = [](auto&& fill) {
        ModSearchParametersQuery query;
        fill(query);
        return query;
    };
    const struct {
        std::string name;
        ModSearchParametersQuery query;
        std::string text;
    } cases[] = {
        {"game id only", q([](auto&) {}), "gameId=432"},
        {"spaces", q([](auto& s) { s.search_filter = "just enough items"; }), "gameId=432&searchFilter=just+enough+items"},
        {"the documented example", q([](auto& s) {
             s.search_filter = "jei";
             s.sort_field = ModSearchSortField::TotalDownloads;
             s.sort_order = ModSearchSortOrder::Descending;
             // A field that was set is written even when it is 0; only unset ones are left out.
             s.index = 0;
             s.page_size = 20;
         }),
         "gameId=432&searchFilter=jei&sortOrder=desc&sortField=6&index=0&pageSize=20"},
        {"sort field without order", q([](auto& s) { s.sort_field = ModSearchSortField::Featured; }), "gameId=432&sortField=1"},
        {"lists as raw JSON", q([](auto& s) {
             // A list becomes one JSON array that is then percent-encoded: [6,12] turns into
             // %5B6%2C12%5D.
             s.category_ids = std::vector<std::int32_t>{6, 12};
             s.mod_loader_types = std::vector<ModLoaderType>{ModLoaderType::Forge, ModLoaderType::from_number(0)};
         }),
         "gameId=432&categoryIds=%5B6%2C12%5D&modLoaderTypes=%5B1%2C0%5D"},
        {"empty category list", q([](auto& s) { s.category_ids = std::vector<std::int32_t>{}; }),
         "gameId=432&categoryIds=%5B%5D"},
        {"unnamed class", q([](auto& s) { s.class_id = ClassId::from_number(1234); }), "gameId=432&classId=1234"},
        {"every other field", q([](auto& s) {
             s.game_id = -1;
             s.game_version = "1.20.1";
             s.sort_order = ModSearchSortOrder::Ascending;
             s.class_id = ClassId::Mods;
             s.game_version_type_id = 75125;
             s.author_id = 9;
             // The escaping works on UTF-8 bytes, so "ü" gives %C3%BC. "~" is escaped while "*"
             // stays as it is.
             s.slug = "a/b?c=d&e~ü*";
         }),
         "gameId=-1&gameVersion=1.20.1&sortOrder=asc&classId=6&gameVersionTypeId=75125&authorId=9&slug=a%2Fb%3Fc%3Dd%26e%7E%C3%BC*"},
    };
    for (const auto& c : cases) EXPECT_EQ(query_of(c.query), c.text) << c.name;
}

TEST(CurseForgeFiltersTest, FileListQueries) {
    // Unlike the search query, this one has no default field, so an untouched object gives an
    // empty string.
    EXPECT_EQ(query_of(ModFilesParametersQuery{}), "");
    EXPECT_EQ(query_of(ModFilesParametersQuery{.page_size = 50}), "pageSize=50");
    EXPECT_EQ(query_of(ModFilesParametersQuery{.mod_loader_type = ModLoaderType::from_number(0)}), "modLoaderType=0");
    // Filled by position, so reordering the members of the struct would break this line.
    EXPECT_EQ(query_of(ModFilesParametersQuery{"1.20.1", ModLoaderType::NeoForge, 75125, 100, 50}),
              "gameVersion=1.20.1&modLoaderType=6&gameVersionTypeId=75125&index=100&pageSize=50");
}

TEST(CurseForgeFiltersTest, BatchBodies) {
    EXPECT_EQ(serde::to_string(ModsParametersBody{{1, 2}}), R"({"modIds":[1,2]})");
    // The inner braces are the empty list, which is still written as [].
    EXPECT_EQ(serde::to_string(FilesParametersBody{{}}), R"({"fileIds":[]})");
    EXPECT_EQ(serde::to_string(FilesParametersBody{{-3}}), R"({"fileIds":[-3]})");
    // Only the first 45 characters are compared, which leaves the printed field values free to
    // change.
    EXPECT_EQ(serde::debug_string(ModSearchParameters{}).substr(0, 45),
              "ModSearchParameters { query: ModSearchParamet");
}

}  // namespace
}  // namespace tarnel::platforms::curseforge
