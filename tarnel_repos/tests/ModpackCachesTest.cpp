// The modpack caches and their logo tables: upserts by pack version, the week of
// freshness, logo rows keyed through their pack row, and the cascade between them.
#include <gtest/gtest.h>

#include <thread>

#include "CacheFixture.hpp"

namespace tarnel::repos::test {
namespace {

namespace cp = db::curse_forge_modpack_cache;
namespace mp = db::modrinth_modpack_cache;
namespace cpi = db::curse_forge_modpack_image_cache;
namespace mpi = db::modrinth_modpack_image_cache;

using ModpackCaches = CacheFixture;

// A record whose texts are fillers, so that tests vary just the two key numbers. updated_at is not
// set here; the freshness test relies on the create to fill it.
cp::Data pack(std::int32_t project, std::int32_t file) {
    return {.project_id = project, .file_id = file, .modpack_name = "n", .version_name = "v", .url_slug = "s"};
}

// A refetch with unchanged values still has to move updated_at, since freshness is computed from
// that column.
TEST_F(ModpackCaches, UpsertMovesUpdatedAtEveryTime) {
    auto packs = s_.client.curse_forge_modpack_cache();
    auto fetch = [&](const std::string& name) {
        // No update list is passed, so the record alone serves both the create and the update.
        return sync_(packs.upsert(
            {.project_id = 100, .file_id = 200, .modpack_name = name, .version_name = "1.0", .url_slug = "pack"}));
    };
    const auto before = std::chrono::system_clock::now() - std::chrono::milliseconds(1);
    auto created = fetch("Pack");
    ASSERT_TRUE(created.ok()) << created.error().display();
    EXPECT_GE(created->updated_at, before);
    EXPECT_EQ(created->project_id, 100);
    EXPECT_FALSE(created->logo_image);
    // Without the pause both writes could fall in the same millisecond, and the strict comparison
    // below would fail now and then.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto same = fetch("Pack");
    ASSERT_TRUE(same.ok());
    EXPECT_GT(same->updated_at, created->updated_at);
    // Still one row: the second upsert found the first by its project and file pair.
    EXPECT_EQ(*sync_(packs.count({})), 1);

    auto mr = s_.client.modrinth_modpack_cache();
    // This form takes an explicit update list. The row is new, so the values come from the record.
    auto text = sync_(mr.upsert(
        {.project_id = "AbC", .version_id = "v1", .modpack_name = "Pack", .version_name = "1.0", .url_slug = "pack"},
        {mp::modpack_name.set("Pack")}));
    ASSERT_TRUE(text.ok()) << text.error().display();
    EXPECT_EQ(text->version_id, "v1");

    // Integer keys compare as numbers, text keys as texts.
    ASSERT_TRUE(sync_(packs.create(pack(9, 1))).ok());
    ASSERT_TRUE(sync_(mr.create({.project_id = "9", .version_id = "1", .modpack_name = "n", .version_name = "v",
                                 .url_slug = "s"}))
                    .ok());
    // The table holds projects 100 and 9, and just 100 is above 10. Compared as texts, "9" would
    // also sort after "10" and the count would be 2.
    EXPECT_EQ(*sync_(packs.count({cp::project_id.gt(10)})), 1);
    EXPECT_EQ(*sync_(mr.count({mp::project_id.gt("AAA")})), 1);  // "AbC" only: "9" sorts before letters
    EXPECT_EQ(cp::Types::scalar_selections(),
              (std::vector<std::string>{"projectId", "fileId", "modpackName", "versionName", "urlSlug", "updatedAt"}));
    EXPECT_EQ(mp::Types::scalar_selections()[1], "versionId");
}

TEST_F(ModpackCaches, FreshForSevenDaysInWholeSeconds) {
    // The fraction matters: the cases below move updated_at around inside a second, which shows
    // that both times are cut to whole seconds before they are subtracted.
    const DateTime now = from_millis(1700000000700);  // .7 s past a whole second
    const auto week = std::chrono::seconds(604800);
    struct Case {
        const char* name;
        DateTime updated_at;
        bool fresh;
    };
    // now cuts to 1700000000 and a week is 604800, so a row is stale from second 1699395200
    // backwards. The case 200 ms later is at 1699395200.900: its true age is 604799.8 s, but in
    // whole seconds it is exactly a week and no longer fresh. One second later gives 604799 and is
    // fresh.
    const Case cases[] = {
        {"just written", now, true},
        {"a second short of a week", now - week + std::chrono::seconds(1), true},
        {"exactly a week", now - week, false},
        {"a week, earlier in the same second", now - week - std::chrono::milliseconds(500), false},
        {"a week and a bit later in the same second", now - week + std::chrono::milliseconds(200), false},
        {"older", now - 2 * week, false},
    };
    for (const auto& c : cases) {
        // Default records are enough, because the verdict depends on updated_at and the given
        // time.
        cp::Data row;
        row.updated_at = c.updated_at;
        EXPECT_EQ(cp::is_fresh(row, now), c.fresh) << c.name;
        mp::Data mrow;
        mrow.updated_at = c.updated_at;
        EXPECT_EQ(mp::is_fresh(mrow, now), c.fresh) << c.name;
    }

    // The time the lookup reads back is the one the engine wrote.
    auto row = sync_(s_.client.curse_forge_modpack_cache().create(pack(1, 2)));
    ASSERT_TRUE(row.ok());
    EXPECT_TRUE(cp::is_fresh(*row, std::chrono::system_clock::now()));
    // The column holds milliseconds, so 604800000 is the same week as above. Moving the stored
    // value back avoids waiting and makes the row at least a week old, which is already stale.
    exec_sql(dir_.db(), "UPDATE CurseForgeModpackCache SET updatedAt = updatedAt - 604800000");
    auto old = sync_(s_.client.curse_forge_modpack_cache().find_unique(cp::project_id_file_id.equals(1, 2)));
    EXPECT_FALSE(cp::is_fresh(**old, std::chrono::system_clock::now()));
}

// The logo row has no life of its own: it needs its pack row to be written and goes when that row
// is deleted.
TEST_F(ModpackCaches, LogoRowsHangOffTheirPackRow) {
    auto packs = s_.client.curse_forge_modpack_cache();
    auto logos = s_.client.curse_forge_modpack_image_cache();
    // One upsert serves the first write and the later refetch. data is optional, so a refetch can
    // also clear it.
    auto logo = [&](std::int32_t project, std::int32_t file, const std::string& url, std::optional<Bytes> data) {
        return sync_(logos.upsert({.project_id = project, .file_id = file, .url = url, .data = std::move(data)}));
    };
    // No pack row yet: the connect finds nothing and nothing is written.
    auto early = logo(1, 2, "u", bytes_of("png"));
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM CurseForgeModpackImageCache"), 0);

    ASSERT_TRUE(sync_(packs.create(pack(1, 2))).ok());
    auto unloaded = sync_(packs.find_unique(cp::project_id_file_id.equals(1, 2)));
    // The pack's relation has three states, checked in turn: not fetched, fetched with no logo
    // row, and fetched with a row. Code that reads logo_image has to tell the first two apart.
    EXPECT_FALSE((*unloaded)->logo_image);
    auto none = sync_(packs.find_unique(cp::project_id_file_id.equals(1, 2)).with(cp::logo_image.fetch()));
    ASSERT_TRUE((*none)->logo_image);
    EXPECT_FALSE((*none)->logo_image->has_value());

    auto created = logo(1, 2, "https://logo", bytes_of("png"));
    ASSERT_TRUE(created.ok()) << created.error().display();
    EXPECT_EQ(created->project_id, 1);  // the key comes from the connected pack row
    EXPECT_EQ(created->file_id, 2);
    auto loaded = sync_(packs.find_unique(cp::project_id_file_id.equals(1, 2)).with(cp::logo_image.fetch()));
    ASSERT_TRUE((*loaded)->logo_image->has_value());
    EXPECT_EQ((*(*loaded)->logo_image)->data, std::optional<Bytes>(bytes_of("png")));

    // A refetch without a logo keeps the row with an empty url and no data.
    ASSERT_TRUE(logo(1, 2, "", std::nullopt).ok());
    // The row itself must still be there. An empty url with no data is a different answer from no
    // row, which would mean that no logo was ever saved.
    auto icon = sync_(logos.find_unique(cpi::project_id_file_id.equals(1, 2)));
    ASSERT_TRUE(icon.ok() && *icon);
    EXPECT_EQ((*icon)->url, "");
    EXPECT_FALSE((*icon)->data);
    EXPECT_FALSE((*icon)->curse_forge_modpack_cache);
    // The relation can be followed from the logo side too, and the filler name "n" proves that it
    // reached the right pack.
    auto with_pack = sync_(logos.find_unique(cpi::project_id_file_id.equals(1, 2)).with(
        cpi::curse_forge_modpack_cache.fetch()));
    EXPECT_EQ((**(*with_pack)->curse_forge_modpack_cache).modpack_name, "n");

    // The delete is not refused although a logo row points at the pack; that row is removed with
    // it.
    ASSERT_TRUE(sync_(packs.delete_(cp::project_id_file_id.equals(1, 2))).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM CurseForgeModpackImageCache"), 0);
    EXPECT_EQ(cpi::Types::scalar_selections(), (std::vector<std::string>{"projectId", "fileId", "url", "data"}));
}

// The same life cycle with texts as both halves of the key, plus filters that reach through the
// relation from either side.
TEST_F(ModpackCaches, ModrinthLogoRowsUseTextKeys) {
    auto packs = s_.client.modrinth_modpack_cache();
    auto logos = s_.client.modrinth_modpack_image_cache();
    ASSERT_TRUE(sync_(packs.create({.project_id = "P", .version_id = "V", .modpack_name = "n", .version_name = "v",
                                    .url_slug = "s"}))
                    .ok());
    auto created = sync_(
        logos.upsert({.project_id = "P", .version_id = "V", .url = "u", .data = bytes_of("png")}, {}));
    ASSERT_TRUE(created.ok()) << created.error().display();
    EXPECT_EQ(created->version_id, "V");
    // Counts packs whose logo row exists and has data: the not_ of nullopt asks for a non-NULL
    // column on the related row.
    EXPECT_EQ(*sync_(packs.count({mp::logo_image.is({mpi::data.not_(std::nullopt)})})), 1);
    // The reverse direction selects logo rows by a column of their pack.
    EXPECT_EQ(*sync_(logos.count({mpi::modrinth_modpack_cache.is({mp::modpack_name.equals("n")})})), 1);
    ASSERT_TRUE(sync_(packs.delete_(mp::project_id_version_id.equals("P", "V"))).ok());
    // After the cascade the lookup succeeds and holds no row.
    EXPECT_FALSE(*sync_(logos.find_unique(mpi::project_id_version_id.equals("P", "V"))));
}

}  // namespace
}  // namespace tarnel::repos::test
