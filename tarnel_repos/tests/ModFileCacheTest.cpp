// The instance and server file caches: the scan's upserts, the readers' filters
// and loads, and what happens to the rows when their owner goes.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "CacheFixture.hpp"
#include "tarnel_repos/engine/Uuid.hpp"

namespace tarnel::repos::test {
namespace {

namespace mm = db::mod_metadata;
namespace mf = db::mod_file_cache;
namespace sf = db::server_mod_file_cache;
namespace cf = db::curse_forge_mod_cache;
namespace mr = db::modrinth_mod_cache;
namespace cfi = db::curse_forge_mod_image_cache;
namespace mri = db::modrinth_mod_image_cache;

using ModFileCache = CacheFixture;

TEST_F(ModFileCache, UpsertCreatesThenUpdatesTheRowOfAFileName) {
    // The metadata rows come first because a file row is connected to one on creation; the last
    // part of this test shows the refusal without it.
    metadata("m1");
    metadata("m2");
    // One millisecond of slack: a time stored in whole milliseconds can lie slightly before a
    // finer clock reading taken just ahead of it.
    const auto before = std::chrono::system_clock::now() - std::chrono::milliseconds(1);
    auto created = instance_file(1, "sodium.jar", "m1", 100, false);
    ASSERT_TRUE(created.ok()) << created.error().display();
    EXPECT_TRUE(is_uuid_text(created->id));
    EXPECT_GE(created->last_updated_at, before);
    EXPECT_EQ(created->instance_id, 1);
    EXPECT_EQ(created->metadata_id, "m1");
    EXPECT_FALSE(created->enabled);
    EXPECT_EQ(created->addon_type, "mods");

    // The update time must be strictly later than the creation time, which needs the clock to move
    // by more than the precision of the stored value.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto updated = instance_file(1, "sodium.jar", "m2", 200, true, "resourcepacks");
    ASSERT_TRUE(updated.ok()) << updated.error().display();
    // The id is the same although every other field changed: the upsert updates the row in place,
    // so an id held elsewhere stays valid.
    EXPECT_EQ(updated->id, created->id);
    EXPECT_GT(updated->last_updated_at, created->last_updated_at);
    EXPECT_EQ(updated->filesize, 200);
    EXPECT_TRUE(updated->enabled);
    EXPECT_EQ(updated->metadata_id, "m2");
    EXPECT_EQ(updated->addon_type, "resourcepacks");

    // Another instance may hold the same file name; one instance holds it once.
    ASSERT_TRUE(instance_file(2, "sodium.jar", "m1").ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ModFileCache"), 2);
    // Looks up by the pair of instance and file name. The two checks read in steps: the query
    // succeeded, then a row was found.
    auto by_key = sync_(s_.client.mod_file_cache().find_unique(mf::instance_id_filename.equals(2, "sodium.jar")));
    ASSERT_TRUE(by_key.ok() && *by_key);
    EXPECT_NE((*by_key)->id, created->id);
    // A miss is a successful result with an empty optional, so the star opens the result and the
    // check looks at the row.
    EXPECT_FALSE(*sync_(s_.client.mod_file_cache().find_unique(mf::instance_id_filename.equals(2, "other.jar"))));

    // A file whose metadata row does not exist is refused and leaves nothing behind.
    auto orphan = instance_file(1, "ghost.jar", "nope");
    ASSERT_FALSE(orphan.ok());
    // The error is that the record to connect was not found, with its own code, so a caller can
    // tell a missing metadata row from other failures.
    EXPECT_EQ(orphan.error().find<QueryError>()->code(), std::optional<std::string>(QueryError::kNotFound));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ModFileCache WHERE filename = 'ghost.jar'"), 0);
}

TEST_F(ModFileCache, ServerRowsTakeTheEnabledDefault) {
    metadata("m");
    namespace sf = db::server_mod_file_cache;
    // Called directly with both optional lists empty, so neither the enabled flag nor the kind is
    // given and the values below are the defaults of the table.
    auto plain = sync_(s_.client.server_mod_file_cache().upsert(sf::server_id_filename.equals(1, "a.jar"),
                                                                db::server::id.equals(1), "a.jar", 5,
                                                                mm::id.equals("m"), {}, {}));
    ASSERT_TRUE(plain.ok()) << plain.error().display();
    EXPECT_TRUE(plain->enabled);
    EXPECT_EQ(plain->addon_type, "mods");
    EXPECT_EQ(plain->server_id, 1);
    auto disabled = server_file(1, "b.jar", "m", 5, false);
    ASSERT_TRUE(disabled.ok());
    EXPECT_FALSE(disabled->enabled);

    // Enabling through the row's id changes that row only.
    auto enabled = sync_(s_.client.server_mod_file_cache().update(sf::id.equals(disabled->id), {sf::enabled.set(true)}));
    EXPECT_TRUE(enabled->enabled);
    // Both rows of the server count now: a.jar by its default and b.jar by the update just made.
    EXPECT_EQ(*sync_(s_.client.server_mod_file_cache().count({sf::enabled.equals(true)})), 2);
    // A delete by key returns the row as it was, which lets the caller see which file it removed.
    auto gone = sync_(s_.client.server_mod_file_cache().delete_(sf::id.equals(plain->id)));
    EXPECT_EQ(gone->filename, "a.jar");
    EXPECT_EQ(*sync_(s_.client.server_mod_file_cache().count({})), 1);
}

TEST_F(ModFileCache, SizesPastTwoGibibytesAreStoredWhole) {
    const auto path = dir_.path() / "big.jar";
    {
        std::ofstream out(path, std::ios::binary);
        // Seeks to the last byte and writes only that one, which gives a file of 3 GiB, 3221225472
        // bytes, without writing all its content.
        out.seekp((3LL << 30) - 1);
        out.put('\0');
    }
    // Read after the block above has closed the stream; before that the last byte might still be
    // in its buffer.
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    ASSERT_EQ(size, 3LL << 30);
    metadata("m");
    auto row = instance_file(1, "big.jar", "m", size);
    // Cut to 32 bits this size would turn into -1073741824, so the value is compared in the
    // returned row and again in the table itself.
    ASSERT_TRUE(row.ok()) << row.error().display();
    EXPECT_EQ(row->filesize, size);
    EXPECT_EQ(count("SELECT filesize FROM ModFileCache"), 3LL << 30);
    auto server = server_file(1, "big.jar", "m", size);
    ASSERT_TRUE(server.ok());
    EXPECT_EQ(server->filesize, size);

    // The bound, 2147483648, is itself one more than a signed 32-bit number can hold, so the
    // filter's parameter has to pass whole as well.
    auto read = sync_(s_.client.mod_file_cache().find_many({mf::filesize.gt(std::int64_t{1} << 31)}));
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().filesize, size);
    // Adding happens on the stored number, which must reach 3221225473 without wrapping.
    auto grown = sync_(s_.client.mod_file_cache().update(mf::id.equals(row->id), {mf::filesize.increment(1)}));
    EXPECT_EQ(grown->filesize, size + 1);
}

TEST_F(ModFileCache, ReadersFiltersAndLoads) {
    const auto now = std::chrono::system_clock::now();
    const auto day = std::chrono::seconds(86400);
    // fresh: CurseForge row from now; stale: one exactly a day old; none: no platform row.
    for (const char* id : {"fresh", "stale", "none", "world"}) metadata(id);
    // The stale row is exactly one day old, so it tests the limit: an age of a full day already
    // counts as stale. Only fresh has a Modrinth row, which makes stale.jar a missing one for that
    // platform.
    ASSERT_TRUE(curseforge("fresh", 10, 1, now).ok());
    ASSERT_TRUE(curseforge("stale", 11, 1, now - day).ok());
    ASSERT_TRUE(modrinth("fresh", "P", "V", now).ok());
    ASSERT_TRUE(
        sync_(s_.client.curse_forge_mod_image_cache().upsert({.metadata_id = "fresh", .url = "u", .up_to_date = 0}, {}))
            .ok());
    ASSERT_TRUE(instance_file(1, "fresh.jar", "fresh").ok());
    ASSERT_TRUE(instance_file(1, "stale.jar", "stale", 10, false).ok());
    ASSERT_TRUE(instance_file(1, "none.jar", "none").ok());
    ASSERT_TRUE(instance_file(1, "world", "world", 10, true, "worlds").ok());
    // The kind is free text in the table; an unknown one is stored and read back like the others.
    // This row shares its metadata with none.jar.
    ASSERT_TRUE(instance_file(1, "odd", "none", 10, true, "something-else").ok());
    ASSERT_TRUE(instance_file(2, "other.jar", "none").ok());

    // Runs one filter and returns the file names in ascending order, so that a result can be
    // compared as a whole list and does not depend on the order of the rows.
    auto names = [&](std::vector<mf::WhereParam> where) {
        std::vector<std::string> out;
        auto rows = sync_(s_.client.mod_file_cache().find_many(std::move(where)).order_by(
            mf::filename.order(SortOrder::Asc)));
        EXPECT_TRUE(rows.ok()) << rows.error().display();
        for (const auto& r : *rows) out.push_back(r.filename);
        return out;
    };
    using V = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<mf::WhereParam> where;
        V want;
    };
    // In the CurseForge case, instance 1 has five files: the worlds filter removes world, and
    // fresh.jar has a row from now. That leaves none.jar and odd without a row and stale.jar with
    // an old one. The Modrinth case has no filter on the kind, so world appears there.
    const std::vector<Case> cases = {
        {"the instance's rows", {mf::instance_id.equals(1)}, {"fresh.jar", "none.jar", "odd", "stale.jar", "world"}},
        {"one kind", {mf::instance_id.equals(1), mf::addon_type.equals("worlds")}, {"world"}},
        {"enabled", {mf::instance_id.equals(1), mf::enabled.equals(true)}, {"fresh.jar", "none.jar", "odd", "world"}},
        {"CurseForge query step",
         {mf::instance_id.equals(1), mf::addon_type.not_("worlds"), mf::metadata.is({cf::missing_or_stale(now)})},
         {"none.jar", "odd", "stale.jar"}},
        {"Modrinth query step", {mf::instance_id.equals(1), mf::metadata.is({mr::missing_or_stale(now)})},
         {"none.jar", "odd", "stale.jar", "world"}},
        {"icon step",
         {mf::instance_id.equals(1),
          mf::metadata.is({mm::curseforge.is({cf::logo_image.is({cfi::up_to_date.equals(0)})})})},
         {"fresh.jar"}},
        {"dependency present", {mf::instance_id.equals(1), mf::metadata.is({mm::curseforge.is({cf::project_id.equals(11)})})},
         {"stale.jar"}},
        {"dependency absent", {mf::instance_id.equals(2), mf::metadata.is({mm::curseforge.is({cf::project_id.equals(11)})})},
         {}},
        {"owner relation", {mf::instance.is({db::instance::shortpath.equals("b")})}, {"other.jar"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names(c.where), c.want) << c.name;

    // The listing's load: metadata with its logo and both platform rows with theirs.
    auto listed = sync_(s_.client.mod_file_cache()
                            .find_many({mf::instance_id.equals(1), mf::filename.in({"fresh.jar", "none.jar"})})
                            .order_by(mf::filename.order(SortOrder::Asc))
                            .with(mf::metadata.fetch({mm::logo_image.fetch(), mm::curseforge.fetch({cf::logo_image.fetch()}),
                                                      mm::modrinth.fetch({mr::logo_image.fetch()})})));
    ASSERT_EQ(listed->size(), 2u);
    // Relations have two levels: the outer one says whether the relation was loaded, the inner one
    // holds the row. Metadata is required, so both are opened here without a test.
    const auto& fresh = **(*listed)[0].metadata;
    // Tests the outer level alone: all three relations were requested. The logo was loaded and
    // found to have no row, which is a different state from not loaded.
    ASSERT_TRUE(fresh.logo_image && fresh.curseforge && fresh.modrinth);
    EXPECT_FALSE(fresh.logo_image->has_value());
    ASSERT_TRUE(fresh.curseforge->has_value());
    EXPECT_EQ((*fresh.curseforge)->project_id, 10);
    ASSERT_TRUE((*fresh.curseforge)->logo_image && (*fresh.curseforge)->logo_image->has_value());
    EXPECT_FALSE((**(*fresh.curseforge)->logo_image).data);  // waits for the icon step
    ASSERT_TRUE(fresh.modrinth->has_value());
    EXPECT_EQ((*fresh.modrinth)->version_id, "V");
    EXPECT_FALSE((*fresh.modrinth)->logo_image->has_value());
    // A file whose metadata has no platform rows still appears in the listing, with both relations
    // loaded and empty.
    const auto& none = **(*listed)[1].metadata;
    EXPECT_FALSE(none.curseforge->has_value());
    EXPECT_FALSE(none.modrinth->has_value());
}

TEST_F(ModFileCache, RowsGoWithTheirOwnerAndByKey) {
    metadata("m");
    // Two files for instance 1, one for instance 2 with a name that also occurs in instance 1, and
    // one for the server; each later count can then be traced to one deletion.
    ASSERT_TRUE(instance_file(1, "a.jar", "m").ok());
    ASSERT_TRUE(instance_file(1, "b.jar", "m").ok());
    ASSERT_TRUE(instance_file(2, "a.jar", "m").ok());
    ASSERT_TRUE(server_file(1, "a.jar", "m").ok());

    // The scan deletes a row whose file is gone by its key.
    auto gone = sync_(s_.client.mod_file_cache().delete_(mf::instance_id_filename.equals(1, "b.jar")));
    ASSERT_TRUE(gone.ok());
    EXPECT_EQ(gone->filename, "b.jar");
    // Deleting by a key that matches nothing is an error and not an empty success, so a caller
    // that may find the row already gone has to handle it.
    EXPECT_FALSE(sync_(s_.client.mod_file_cache().delete_(mf::instance_id_filename.equals(1, "b.jar"))).ok());

    // Deleting the instance takes its remaining a.jar with it. The file of the same name in
    // instance 2 stays, which leaves one of the three rows.
    ASSERT_TRUE(sync_(s_.client.instance().delete_(db::instance::id.equals(1))).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ModFileCache"), 1);
    ASSERT_TRUE(sync_(s_.client.server().delete_(db::server::id.equals(1))).ok());
    EXPECT_EQ(count("SELECT COUNT(*) FROM ServerModFileCache"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM ModMetadata"), 1);  // until the collection finds it unreferenced

    // The same relation from the owner's side: the instance loads its files, and each file its
    // metadata, in one nested request.
    auto with_owner = sync_(s_.client.instance().find_unique(db::instance::id.equals(2)).with(
        db::instance::mods.fetch().with(mf::metadata.fetch())));
    ASSERT_TRUE((*with_owner)->mods);
    ASSERT_EQ((*with_owner)->mods->size(), 1u);
    EXPECT_EQ((**(*with_owner)->mods->front().metadata).id, "m");
    EXPECT_EQ(mf::Types::scalar_selections(),
              (std::vector<std::string>{"id", "lastUpdatedAt", "instanceId", "filename", "filesize", "enabled",
                                        "addonType", "metadataId"}));
    // The server table has its owner column at the place where the instance table has instanceId.
    EXPECT_EQ(sf::Types::scalar_selections()[2], "serverId");
}

}  // namespace
}  // namespace tarnel::repos::test
