// The CurseForge and Modrinth mod caches: upserts by project and file, the day
// of freshness, the shared text forms, and the cascades from the metadata row.
#include <gtest/gtest.h>

#include "CacheFixture.hpp"
#include "tarnel_repos/db/UpdatePaths.hpp"

namespace tarnel::repos::test {
namespace {

namespace mm = db::mod_metadata;
namespace cf = db::curse_forge_mod_cache;
namespace mr = db::modrinth_mod_cache;
namespace cfi = db::curse_forge_mod_image_cache;
namespace mri = db::modrinth_mod_image_cache;

using PlatformModCaches = CacheFixture;

// The upsert looks a row up by project and file id: a known pair is updated in place, while a new
// pair is inserted and must then pass the unique metadata id. The steps build on each other, so
// the row made for "a" with pair (100, 200) is the one the later checks read and count.
TEST_F(PlatformModCaches, CurseForgeUpsertIsKeyedByProjectAndFile) {
    const auto now = std::chrono::system_clock::now();
    metadata("a");
    metadata("b");
    // Stamped 30 hours back so that the later upsert at `now` has an older time to replace, as
    // well as an older name.
    auto created = curseforge("a", 100, 200, now - std::chrono::hours(30), "Old name");
    ASSERT_TRUE(created.ok()) << created.error().display();
    EXPECT_EQ(created->metadata_id, "a");  // from the metadata connect
    EXPECT_EQ(created->release_type, 2);
    // Relations are filled when a query asks for them with a fetch; this upsert asked for none, so
    // both stay unset.
    EXPECT_FALSE(created->logo_image || created->metadata);

    // Another file matched to the same project file rewrites that row and keeps its owner.
    auto shared = curseforge("b", 100, 200, now, "New name");
    ASSERT_TRUE(shared.ok()) << shared.error().display();
    EXPECT_EQ(shared->metadata_id, "a");
    EXPECT_EQ(shared->name, "New name");
    // Compared in milliseconds because the clock may carry finer ticks than to_millis keeps.
    EXPECT_EQ(to_millis(shared->cached_at), to_millis(now));
    // The leading star opens the Result, so what is tested is the optional row: "b" has none of
    // its own.
    EXPECT_FALSE(*sync_(s_.client.curse_forge_mod_cache().find_unique(cf::metadata_id.equals("b"))));

    // A new pair for a metadata row that already has a row is refused; the old row stays.
    auto clash = curseforge("a", 100, 201, now);
    // Pair (100, 201) matches no row, so the upsert inserts, and that breaks the unique metadata
    // id which row (100, 200) already holds.
    ASSERT_FALSE(clash.ok());
    EXPECT_TRUE(clash.error().find<QueryError>()->is_unique_violation()) << clash.error().display();
    auto kept = sync_(s_.client.curse_forge_mod_cache().find_unique(cf::metadata_id.equals("a")));
    EXPECT_EQ((*kept)->file_id, 200);
    EXPECT_EQ((*kept)->name, "New name");

    // No metadata row: nothing is written.
    EXPECT_FALSE(curseforge("missing", 1, 1, now).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM CurseForgeModCache"), 1);

    // Instance sharing: rows of a list of projects, each with its metadata and that row's Modrinth row.
    ASSERT_TRUE(modrinth("a", "P", "V", now).ok());
    // Project 5 has no row and adds nothing, so the list of two ids gives one row.
    auto shared_rows = sync_(s_.client.curse_forge_mod_cache()
                                 .find_many({cf::project_id.in({100, 5})})
                                 .with(cf::metadata.fetch({mm::modrinth.fetch()})));
    ASSERT_EQ(shared_rows->size(), 1u);
    const auto& meta = **shared_rows->front().metadata;
    EXPECT_EQ(meta.id, "a");
    // The outer optional tells whether the relation was loaded, the inner one whether a row
    // exists; both must hold before the record is read.
    ASSERT_TRUE(meta.modrinth && meta.modrinth->has_value());
    EXPECT_EQ((*meta.modrinth)->project_id, "P");
    EXPECT_EQ(cf::Types::scalar_selections().front(), "metadataId");
    EXPECT_EQ(cf::Types::scalar_selections().back(), "cachedAt");
    EXPECT_EQ(cf::Types::scalar_selections().size(), 12u);
}

// The same rules with text ids: ("P", "V1") written for "b" rewrites the row owned by "a".
TEST_F(PlatformModCaches, ModrinthUpsertIsKeyedByProjectAndVersion) {
    const auto now = std::chrono::system_clock::now();
    metadata("a");
    metadata("b");
    ASSERT_TRUE(modrinth("a", "P", "V1", now, "first.jar").ok());
    auto shared = modrinth("b", "P", "V1", now, "second.jar");
    ASSERT_TRUE(shared.ok()) << shared.error().display();
    EXPECT_EQ(shared->metadata_id, "a");
    EXPECT_EQ(shared->filename, "second.jar");
    EXPECT_EQ(shared->file_url, "https://cdn.example/second.jar");
    EXPECT_FALSE(*sync_(s_.client.modrinth_mod_cache().find_unique(mr::metadata_id.equals("b"))));

    auto clash = modrinth("a", "P", "V2", now);
    ASSERT_FALSE(clash.ok());
    EXPECT_TRUE(clash.error().find<QueryError>()->is_unique_violation());
    // Found by the compound key of project and version, which shows that the refused insert left
    // the first row in place.
    EXPECT_EQ((*sync_(s_.client.modrinth_mod_cache().find_unique(mr::project_id_version_id.equals("P", "V1"))))->metadata_id, "a");

    // "b" still owns no row, as its earlier upsert rewrote that of "a", so this one can insert.
    ASSERT_TRUE(modrinth("b", "Q", "V9", now).ok());
    auto listed = sync_(s_.client.modrinth_mod_cache().find_many({mr::project_id.in({"P", "Q"})}).order_by(
        mr::cached_at.order(SortOrder::Desc)));
    // Both rows carry the same cached_at, so the order between them is open and just the count is
    // checked.
    EXPECT_EQ(listed->size(), 2u);
    EXPECT_EQ(mr::Types::scalar_selections().size(), 14u);
    EXPECT_EQ(mr::Types::scalar_selections()[12], "fileUrl");
}

TEST_F(PlatformModCaches, FreshForOneDay) {
    // One reading of the clock serves the stored times, is_fresh and the filters; a second reading
    // would shift the boundary cases.
    const auto now = std::chrono::system_clock::now();
    const auto day = std::chrono::seconds(86400);
    struct Case {
        const char* id;
        std::optional<DateTime> cached_at;  // none: no platform row
        bool fresh;
    };
    // A row's age must be strictly below 86400 seconds: 86399 is fresh, 86400 is stale.
    const Case cases[] = {
        {"just now", now, true},
        {"a second short of a day", now - day + std::chrono::seconds(1), true},
        {"exactly a day", now - day, false},
        {"older", now - 2 * day, false},
        {"no row", std::nullopt, false},
    };
    // Gives each case with a row its own project id; a repeated pair would make the upsert rewrite
    // an earlier case's row.
    std::int32_t project = 1;
    for (const auto& c : cases) {
        metadata(c.id);
        if (!c.cached_at) continue;
        auto row = curseforge(c.id, project, 1, *c.cached_at);
        ASSERT_TRUE(row.ok());
        EXPECT_EQ(cf::is_fresh(*row, now), c.fresh) << c.id;
        auto mrow = modrinth(c.id, std::to_string(project), "v", *c.cached_at);
        ASSERT_TRUE(mrow.ok());
        EXPECT_EQ(mr::is_fresh(*mrow, now), c.fresh) << c.id;
        ++project;
    }
    // The filters ask the same question from the metadata side and also match a missing row, so
    // "no row" counts 1 here although is_fresh never sees it. The id filter keeps the other cases
    // out of the count.
    for (const auto& c : cases) {
        for (auto filter : {cf::missing_or_stale(now), mr::missing_or_stale(now)}) {
            auto hit = sync_(s_.client.mod_metadata().count({mm::id.equals(c.id), filter}));
            EXPECT_EQ(*hit, c.fresh ? 0 : 1) << c.id;
        }
    }
}

TEST_F(PlatformModCaches, RowsGoWithTheirMetadataAndTakeTheirLogos) {
    const auto now = std::chrono::system_clock::now();
    metadata("m");
    ASSERT_TRUE(curseforge("m", 1, 1, now).ok());
    ASSERT_TRUE(modrinth("m", "P", "V", now).ok());
    ASSERT_TRUE(sync_(s_.client.curse_forge_mod_image_cache().upsert({.metadata_id = "m", .url = "u"}, {})).ok());
    ASSERT_TRUE(sync_(s_.client.modrinth_mod_image_cache().upsert({.metadata_id = "m", .url = "u"}, {})).ok());
    auto with_logo = sync_(s_.client.curse_forge_mod_cache().find_unique(cf::metadata_id.equals("m")).with(
        cf::logo_image.fetch()));
    ASSERT_TRUE((*with_logo)->logo_image && (*with_logo)->logo_image->has_value());
    // is_null on a relation matches rows without a related row, so this counts 0 only once the
    // logo above is in.
    EXPECT_EQ(*sync_(s_.client.curse_forge_mod_cache().count({cf::logo_image.is_null()})), 0);
    EXPECT_EQ(*sync_(s_.client.modrinth_mod_cache().count({mr::logo_image.is({mri::url.equals("u")})})), 1);

    // A platform row alone takes its logo row with it.
    ASSERT_TRUE(sync_(s_.client.modrinth_mod_cache().delete_(mr::metadata_id.equals("m"))).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ModrinthModImageCache"), 0);
    // This logo hangs on the CurseForge row, so it outlives the Modrinth delete.
    EXPECT_EQ(count("SELECT COUNT(*) FROM CurseForgeModImageCache"), 1);
    // One delete runs down two levels: from metadata row to platform row, and from there to the
    // logo.
    ASSERT_TRUE(sync_(s_.client.mod_metadata().delete_(mm::id.equals("m"))).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM CurseForgeModCache"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CurseForgeModImageCache"), 0);
}

TEST(UpdatePaths, TextForms) {
    using db::UpdatePath;
    using V = std::vector<UpdatePath>;
    struct Case {
        const char* text;
        V want;
    };
    // Empty pieces and pieces with fewer than three fields are dropped, so "1.19.2,forge"
    // vanishes. The third field takes the rest of its piece, commas included, as in "stable,x".
    // Channel words are not checked at this point, so "release" passes.
    const Case cases[] = {
        {"", {}},
        {"1.20.1,fabric,stable;1.20.1,quilt,beta", {{"1.20.1", "fabric", "stable"}, {"1.20.1", "quilt", "beta"}}},
        {";1.20.1,fabric,stable;;1.19.2,forge;", {{"1.20.1", "fabric", "stable"}}},
        {"1.20.1,fabric,release", {{"1.20.1", "fabric", "release"}}},
        {"1.20.1,fabric,stable,x", {{"1.20.1", "fabric", "stable,x"}}},
        {",,", {{"", "", ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(db::split_update_paths(c.text), c.want) << c.text;

    EXPECT_EQ(db::encode_update_paths({}), "");
    EXPECT_EQ(db::encode_update_paths({{"1.20.1", "fabric", "stable"}, {"1.20.1", "quilt", "beta"},
                                       {"1.20.1", "fabric", "stable"}}),
              "1.20.1,fabric,stable;1.20.1,quilt,beta");

    struct Channel {
        const char* text;
        std::optional<std::int32_t> number;
    };
    // Channel words match whole and by case, so "Stable" and "stable,x" have no number even though
    // the splitter accepts such text.
    const Channel channels[] = {{"alpha", 0}, {"beta", 1}, {"stable", 2}, {"Stable", std::nullopt},
                                {"release", std::nullopt}, {"stable,x", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : channels) {
        EXPECT_EQ(db::channel_number(c.text), c.number) << c.text;
        if (c.number) { EXPECT_EQ(db::channel_text(*c.number), std::optional<std::string_view>(c.text)); }
    }
    EXPECT_FALSE(db::channel_text(3));
    EXPECT_FALSE(db::channel_text(-1));
}

}  // namespace
}  // namespace tarnel::repos::test
