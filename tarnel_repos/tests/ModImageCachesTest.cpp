// The content icon tables: the local icon created with its metadata row, and the
// platform logos through their save, icon and re-save steps.
#include <gtest/gtest.h>

#include "CacheFixture.hpp"

namespace tarnel::repos::test {
namespace {

namespace mm = db::mod_metadata;
namespace mf = db::mod_file_cache;
namespace cf = db::curse_forge_mod_cache;
namespace mr = db::modrinth_mod_cache;
namespace lmi = db::local_mod_image_cache;
namespace cfi = db::curse_forge_mod_image_cache;
namespace mri = db::modrinth_mod_image_cache;

using ModImageCaches = CacheFixture;

// The icon row takes its key from a metadata row, so metadata("m") has to run before the first
// create. A second create for the same key and a create for a key without a parent must both fail,
// each with its own kind of error.
TEST_F(ModImageCaches, LocalIconIsCreatedOnce) {
    metadata("m");
    auto icons = s_.client.local_mod_image_cache();
    // The sample ends in a zero byte, so a layer that treated the blob as text ending at the first
    // zero would lose its last byte and fail the comparison of all five bytes.
    auto created = sync_(icons.create({.metadata_id = "m", .data = Bytes{0x89, 'P', 'N', 'G', 0}}));
    ASSERT_TRUE(created.ok()) << created.error().display();
    EXPECT_EQ(created->metadata_id, "m");
    EXPECT_EQ(created->data, (Bytes{0x89, 'P', 'N', 'G', 0}));

    // The bytes differ from the first create, so the refusal rests on the key alone and not on
    // equal content.
    auto second = sync_(icons.create({.metadata_id = "m", .data = bytes_of("x")}));
    ASSERT_FALSE(second.ok());
    EXPECT_TRUE(second.error().find<QueryError>()->is_unique_violation());
    auto no_parent = sync_(icons.create({.metadata_id = "gone", .data = bytes_of("x")}));
    ASSERT_FALSE(no_parent.ok());
    // A missing parent is reported as a record that was not found, not as a foreign key violation,
    // so callers have to test for this code.
    EXPECT_EQ(no_parent.error().find<QueryError>()->code(), std::optional<std::string>(QueryError::kNotFound));

    auto meta = sync_(s_.client.mod_metadata().find_unique(mm::id.equals("m")).with(mm::logo_image.fetch()));
    // A relation is an optional within an optional: the outer one says whether it was fetched, the
    // inner one whether a row exists. Both are checked before the double dereference below.
    ASSERT_TRUE((*meta)->logo_image && (*meta)->logo_image->has_value());
    EXPECT_EQ((*(*meta)->logo_image)->data, created->data);
    auto back = sync_(icons.find_unique(lmi::metadata_id.equals("m")).with(lmi::metadata.fetch()));
    EXPECT_EQ((**(*back)->metadata).id, "m");

    // A row map without `data` is refused.
    auto rows = sync_.await(s_.client._raw_query("SELECT 'm' AS metadataId"));
    // decode works on a bare row map with no table behind it. The query selects just metadataId,
    // so `data` is absent here, which is a different case from NULL.
    auto read = lmi::Tag::decode(rows->front());
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().display().find("missing field `data`"), std::string::npos);
}

TEST_F(ModImageCaches, PlatformLogosThroughSaveIconAndResave) {
    const auto now = std::chrono::system_clock::now();
    metadata("m");
    metadata("other");
    ASSERT_TRUE(curseforge("m", 1, 1, now).ok());
    ASSERT_TRUE(modrinth("m", "P", "V", now).ok());
    // The save step's upsert, the icon step's update, and the next save.
    auto lifecycle = [&](auto actions, auto metadata_id, auto url, auto data, auto up_to_date, const char* table) {
        using Row = typename decltype(actions)::Data;
        // The update half names url and up_to_date and leaves data out. That omission is what
        // keeps the scaled image through the later save; adding data to this list would wipe it.
        auto save = [&](const std::string& u) {
            return sync_(actions.upsert(Row{.metadata_id = "m", .url = u, .data = std::nullopt, .up_to_date = 0},
                                        {url.set(u), up_to_date.set(0)}));
        };
        auto saved = save("https://img/1.png");
        ASSERT_TRUE(saved.ok()) << table << ": " << saved.error().display();
        EXPECT_EQ(saved->url, "https://img/1.png");
        EXPECT_FALSE(saved->data);
        EXPECT_EQ(saved->up_to_date, 0);

        // The flag and the bytes are set in one update, so no reader finds up_to_date 1 beside the
        // old data.
        auto fetched = sync_(actions.update(metadata_id.equals("m"), {up_to_date.set(1), data.set(bytes_of("scaled"))}));
        ASSERT_TRUE(fetched.ok());
        EXPECT_EQ(fetched->up_to_date, 1);
        EXPECT_EQ(*sync_(actions.count({up_to_date.equals(0)})), 0);  // the icon step does not fetch it again

        // The url is the same as before, yet the flag still drops to 0: the update half sets it
        // without comparing urls.
        auto resaved = save("https://img/1.png");
        ASSERT_TRUE(resaved.ok());
        EXPECT_EQ(resaved->up_to_date, 0);
        EXPECT_EQ(resaved->data, std::optional<Bytes>(bytes_of("scaled")));  // the old image stays readable

        // No parent row: the upsert fails and writes nothing.
        auto orphan = sync_(actions.upsert(Row{.metadata_id = "other", .url = "u"}, {}));
        // "other" has a metadata row but no platform row at this point, so the parent that counts
        // is the platform row. The one row counted next is that of "m".
        EXPECT_FALSE(orphan.ok()) << table;
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 1) << table;
    };
    lifecycle(s_.client.curse_forge_mod_image_cache(), cfi::metadata_id, cfi::url, cfi::data, cfi::up_to_date,
              "CurseForgeModImageCache");
    lifecycle(s_.client.modrinth_mod_image_cache(), mri::metadata_id, mri::url, mri::data, mri::up_to_date,
              "ModrinthModImageCache");
    EXPECT_EQ(cfi::Types::scalar_selections(), (std::vector<std::string>{"metadataId", "url", "data", "upToDate"}));
    EXPECT_EQ(mri::Types::scalar_selections(), cfi::Types::scalar_selections());

    // A row created from a record that leaves upToDate as it is has 0.
    ASSERT_TRUE(curseforge("other", 2, 2, now).ok());
    // The same kind of upsert that failed inside the lifecycle succeeds now that "other" has a
    // CurseForge row. No image row exists yet, so the create half runs and the empty update list
    // plays no part.
    auto bare = sync_(s_.client.curse_forge_mod_image_cache().upsert({.metadata_id = "other", .url = "u"}, {}));
    EXPECT_EQ(bare->up_to_date, 0);
    // The fetches are nested, so one lookup loads image row, platform row and metadata row. Each
    // level is again an optional within an optional, hence the repeated double dereference.
    auto parent = sync_(s_.client.curse_forge_mod_image_cache().find_unique(cfi::metadata_id.equals("other")).with(
        cfi::metadata.fetch({cf::metadata.fetch()})));
    EXPECT_EQ((**(*parent)->metadata).project_id, 2);
    EXPECT_EQ((**(**(*parent)->metadata).metadata).id, "other");
}

TEST_F(ModImageCaches, ReadingPlatformRows) {
    struct Case {
        const char* sql;
        bool ok;
        bool has_data;
    };
    // A missing data column and a NULL one both read as no image, while a missing url or upToDate
    // refuses the whole row.
    const Case cases[] = {
        {"SELECT 'm' AS metadataId, 'u' AS url, 0 AS upToDate", true, false},
        {"SELECT 'm' AS metadataId, 'u' AS url, NULL AS data, 0 AS upToDate", true, false},
        {"SELECT 'm' AS metadataId, 'u' AS url, x'01' AS data, 1 AS upToDate", true, true},
        {"SELECT 'm' AS metadataId, 0 AS upToDate", false, false},
        {"SELECT 'm' AS metadataId, 'u' AS url", false, false},
    };
    for (const auto& c : cases) {
        auto rows = sync_.await(s_.client._raw_query(c.sql));
        // The lambda is generic because the two tags decode to different row types that must
        // follow the same rules.
        auto check = [&](const auto& read) {
            EXPECT_EQ(read.ok(), c.ok) << c.sql;
            if (read.ok()) {
                EXPECT_EQ(read->data.has_value(), c.has_data) << c.sql;
                EXPECT_FALSE(read->metadata) << c.sql;
            }
        };
        check(cfi::Tag::decode(rows->front()));
        check(mri::Tag::decode(rows->front()));
    }
}

}  // namespace
}  // namespace tarnel::repos::test
