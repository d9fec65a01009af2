/*
 * Turns search, version filter and id list records into query strings, hash lookups into a JSON
 * body, and loader tags from text and back. query_of folds success and failure into one string, so
 * a test compares either outcome the same way. Fields that are lists go through JSON before being
 * percent-encoded, and unset optional fields are left out.
 */
#include "tarnel_platforms/modrinth/Search.hpp"

#include <gtest/gtest.h>

#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_platforms/lib/QueryString.hpp"
#include "tarnel_platforms/modrinth/Tag.hpp"

namespace tarnel::platforms::modrinth {
namespace {

template <class T>
std::string query_of(const T& record) {
    auto text = to_query_string(record);
    return text.ok() ? *text : "<error> " + text.error().display();
}

SearchFacet category(std::string v) { return {SearchFacetKind::Category, std::move(v)}; }

TEST(ModrinthSearchTest, SearchQueries) {
    EXPECT_EQ(query_of(ProjectSearchParameters{}), "");
    EXPECT_EQ(query_of(ProjectSearchParameters{.index = SearchIndex::Downloads}), "index=downloads");
    // A space becomes `+`, and the facets are first written as JSON: the encoded value stands for
    // `[["categories:fabric"]]`. Pairs follow the order of the record's fields, not of the
    // alphabet.
    EXPECT_EQ(query_of(ProjectSearchParameters{.query = "sodium extra", .facets = SearchFacetAnd{{category("fabric")}},
                                               .index = SearchIndex::Relevance, .limit = 20}),
              "query=sodium+extra&facets=%5B%5B%22categories%3Afabric%22%5D%5D&index=relevance&limit=20");
    // An empty list that is set still appears, as `[]`; leaving out is for facets that are not
    // set.
    EXPECT_EQ(query_of(ProjectSearchParameters{.facets = SearchFacetAnd{}, .index = SearchIndex::Newest}),
              "facets=%5B%5D&index=newest");
    EXPECT_EQ(query_of(ProjectSearchParameters{.index = SearchIndex::Updated, .offset = 40, .limit = 20,
                                               .filters = "downloads>100"}),
              "index=updated&offset=40&limit=20&filters=downloads%3E100");

    // Fabric or Quilt, for 1.20.1.
    const SearchFacetAnd facets{{category("fabric"), category("quilt")}, {{SearchFacetKind::Version, "1.20.1"}}};
    // The outer list joins its groups by and, an inner list holds alternatives; hence two inner
    // arrays here.
    EXPECT_EQ(serialize_as_raw_json(facets), R"([["categories:fabric","categories:quilt"],["versions:1.20.1"]])");
    EXPECT_EQ((SearchFacet{SearchFacetKind::ProjectType, "mod"}).to_string(), "project_type:mod");
    EXPECT_EQ((SearchFacet{SearchFacetKind::License, "a:b"}).to_string(), "license:a:b");
    // As raw JSON an unset value is `null`, whereas a query string drops the key.
    EXPECT_EQ(serialize_as_raw_json(std::optional<SearchFacetAnd>{}), "null");
}

TEST(ModrinthSearchTest, VersionFiltersAndIdLists) {
    EXPECT_EQ(query_of(ProjectVersionsFilters{.project_id = "AABB"}), "project_id=AABB");
    EXPECT_EQ(query_of(ProjectVersionsFilters{.project_id = "AABB", .loaders = std::vector<std::string>{"fabric"}}),
              "project_id=AABB&loaders=%5B%22fabric%22%5D");
    // Both lists are set but empty here, so their keys are written; the case above left
    // game_versions unset and it is gone.
    EXPECT_EQ(query_of(ProjectVersionsFilters{"P", std::vector<std::string>{}, std::vector<std::string>{}, 1, 2}),
              "project_id=P&game_versions=%5B%5D&loaders=%5B%5D&offset=1&limit=2");
    // The ids are not optional, so an empty list still gives the key.
    EXPECT_EQ(query_of(VersionIDs{}), "ids=%5B%5D");
    EXPECT_EQ(query_of(ProjectIDs{{"a", "b c"}}), "ids=%5B%22a%22%2C%22b+c%22%5D");
    EXPECT_EQ(query_of(TeamIDs{{"t"}}), "ids=%5B%22t%22%5D");
}

TEST(ModrinthSearchTest, HashLookupBody) {
    EXPECT_EQ(serde::to_string(VersionHashesQuery{{"aa", "bb"}, HashAlgorithm::Sha1}),
              R"({"hashes":["aa","bb"],"algorithm":"sha1"})");
    EXPECT_EQ(serde::to_string(VersionHashesQuery{{}, HashAlgorithm::Sha512}), R"({"hashes":[],"algorithm":"sha512"})");
}

TEST(ModrinthSearchTest, LoaderTags) {
    const char* known[] = {"bukkit", "bungeecord", "canvas", "datapack", "fabric", "folia", "forge", "neoforge",
                           "iris", "liteloader", "minecraft", "modloader", "optifine", "paper", "purpur", "quilt",
                           "rift", "spigot", "sponge", "vanilla", "velocity", "waterfall"};
    for (const char* text : known) {
        const auto tag = LoaderType::from_text(text);
        EXPECT_NE(tag.kind, LoaderKind::Unknown) << text;
        EXPECT_EQ(tag.to_string(), text);
    }
    // Names are matched by exact case. An unknown loader keeps its own text, so `Fabric` is
    // written back unchanged and not as `unknown`.
    const auto other = LoaderType::from_text("Fabric");
    EXPECT_EQ(other.kind, LoaderKind::Unknown);
    EXPECT_EQ(other.to_string(), "Fabric");
    EXPECT_EQ(serde::to_string(std::vector<LoaderType>{LoaderType::from_text("quilt"), other}), R"(["quilt","Fabric"])");
}

TEST(ModrinthSearchTest, OnlyRecordsMakeQueryStrings) {
    // The top value must have field names to serve as keys, so bare text and lists return an
    // error.
    EXPECT_EQ(query_of(std::string("x")), "<error> a query string is written from a record");
    EXPECT_EQ(query_of(std::vector<int>{1}), "<error> a query string is written from a record");
}

}  // namespace
}  // namespace tarnel::platforms::modrinth
