// The metadata hub: create and lookup by hashes, reading rows by name, relation
// loads and the collection of unreferenced rows with everything hanging off them.
#include <gtest/gtest.h>

#include "CacheFixture.hpp"

namespace tarnel::repos::test {
namespace {

namespace mm = db::mod_metadata;
namespace mf = db::mod_file_cache;
namespace cf = db::curse_forge_mod_cache;

using ModMetadata = CacheFixture;

// The same two-hash lookup runs before and after the create, so the miss and the hit differ by
// nothing but the new row.
TEST_F(ModMetadata, CreateAndLookUpByHashes) {
    auto meta = s_.client.mod_metadata();
    const Bytes sha512(64, 0xab), sha1(20, 0x01);
    // The unsigned fingerprint 4294954951 has the same 32 bits as -12345, since 4294967296 - 12345
    // = 4294954951. The column has to store and match the signed form.
    const std::int32_t murmur = -12345;  // fingerprints above 2^31 arrive as negative numbers
    auto find = [&] { return sync_(meta.find_first({mm::sha512.equals(sha512), mm::murmur2.equals(murmur)})); };
    // Finding nothing is a success that holds an empty optional, not an error.
    EXPECT_FALSE(*find());

    // One millisecond is taken off so that a stored time cut to whole milliseconds cannot look
    // earlier than the start. A create at 10.0007 s may be stored as 10.000 s, which is still
    // after 9.9997 s.
    const auto before = std::chrono::system_clock::now() - std::chrono::milliseconds(1);
    // The columns a row must have are passed by position, the nullable ones as a list of set
    // operations. No timestamp is passed.
    auto created = sync_(meta.create("0c6f3b8e-1d1a-4a53-8f3e-6f0b9b2b4c11", murmur, sha512, sha1,
                                     mm::encode_modloaders({"fabric", "quilt"}),
                                     {mm::name.set("Mod"), mm::modid.set("mod"), mm::version.set("1.0"),
                                      mm::description.set(std::nullopt), mm::authors.set(std::nullopt)}));
    ASSERT_TRUE(created.ok()) << created.error().display();
    EXPECT_GE(created->last_updated_at, before);  // filled by the engine
    EXPECT_EQ(created->modloaders, "fabric,quilt");
    EXPECT_FALSE(created->description);
    // Asked in SQL as well, because the two columns set to nullopt have to be stored as NULL and
    // not as empty text.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ModMetadata WHERE description IS NULL AND authors IS NULL"), 1);

    // A second file with the same content finds the row instead of adding one.
    auto found = find();
    ASSERT_TRUE(found.ok() && *found);
    EXPECT_EQ((*found)->id, created->id);
    EXPECT_EQ((*found)->sha512, sha512);
    EXPECT_EQ((*found)->murmur2, murmur);
    // The right sha512 with a murmur2 one off must miss, which shows that the conditions in the
    // list are joined with AND.
    EXPECT_FALSE(*sync_(meta.find_first({mm::sha512.equals(sha512), mm::murmur2.equals(murmur + 1)})));

    // No loaders give an empty text without a comma, and the next check shows that the given order
    // is kept, not sorted.
    EXPECT_EQ(mm::encode_modloaders({}), "");
    EXPECT_EQ(mm::encode_modloaders({"forge", "fabric"}), "forge,fabric");
    EXPECT_EQ(mm::Types::scalar_selections(),
              (std::vector<std::string>{"id", "lastUpdatedAt", "murmur2", "sha512", "sha1", "name", "modid", "version",
                                        "description", "authors", "modloaders"}));
}

// The rows come from plain SELECTs without a table, so each case can hold columns that the schema
// would not allow.
TEST_F(ModMetadata, ReadsRowsByName) {
    struct Case {
        const char* name;
        const char* error;  // empty: reads
    };
    // The shared columns leave out name, modid and the other nullable ones. Their sha512 literal
    // is the two bytes 0 and 255 that the accepted cases check.
    const std::string cols = "'i' AS id, 0 AS lastUpdatedAt, 1 AS murmur2, x'00ff' AS sha512, x'01' AS sha1, "
                             "'' AS modloaders";
    // Columns are matched by name: an unknown one is ignored, a repeated one is an error even when
    // it stands first. 2147483648 is 2^31, one more than a signed 32-bit number can hold, so it is
    // refused and not wrapped to a negative value.
    const std::vector<std::pair<Case, std::string>> cases = {
        {{"extra field", ""}, "SELECT " + cols + ", 5 AS unknown"},
        {{"no name", ""}, "SELECT " + cols},
        {{"no id", "missing field `id`"}, "SELECT 0 AS lastUpdatedAt, 1 AS murmur2, x'01' AS sha512, x'01' AS sha1, '' AS modloaders"},
        {{"id twice", "duplicate field `id`"}, "SELECT 'j' AS id, " + cols},
        // A hash has no default: the row is left out by the readers of rows.
        {{"integer for bytes", "damaged in column `sha512`"}, "SELECT 'i' AS id, 0 AS lastUpdatedAt, 1 AS murmur2, 5 AS sha512, x'01' AS sha1, '' AS modloaders"},
        {{"murmur2 past 32 bits", "damaged in column `murmur2`"}, "SELECT 'i' AS id, 0 AS lastUpdatedAt, 2147483648 AS murmur2, x'01' AS sha512, x'01' AS sha1, '' AS modloaders"},
    };
    for (const auto& [c, sql] : cases) {
        auto rows = sync_.await(s_.client._raw_query(sql));
        ASSERT_TRUE(rows.ok()) << c.name;
        auto d = mm::Tag::decode(rows->front());
        if (*c.error) {
            ASSERT_FALSE(d.ok()) << c.name;
            EXPECT_NE(d.error().display().find(c.error), std::string::npos) << c.name << ": " << d.error().display();
            // A value of the wrong type or range gives a DamagedRowError. The other failures, a
            // missing or repeated column, have to be query errors of the Deserialize kind.
            if (!d.error().is<DamagedRowError>()) {
                EXPECT_EQ(d.error().find<QueryError>()->kind(), QueryError::Kind::Deserialize) << c.name;
            }
        } else {
            ASSERT_TRUE(d.ok()) << c.name << ": " << d.error().display();
            // None of the accepted cases selects a name, so an absent nullable column must read as
            // empty without an error.
            EXPECT_FALSE(d->name) << c.name;
            EXPECT_EQ(d->sha512, (Bytes{0, 255})) << c.name;
            EXPECT_FALSE(d->logo_image || d->curseforge || d->cached_files) << c.name;  // not loaded
        }
    }
}

TEST_F(ModMetadata, RelationLoadsThroughFileRows) {
    metadata("m");
    ASSERT_TRUE(instance_file(1, "a.jar", "m").ok());
    auto plain = sync_(s_.client.mod_file_cache().find_many({mf::instance_id.equals(1)}));
    ASSERT_EQ(plain->size(), 1u);
    // The file row does point at "m", but a query without a fetch leaves both relations unset.
    EXPECT_FALSE(plain->front().metadata || plain->front().instance);

    // The inner fetch is passed to the outer one, so the CurseForge relation is loaded on the
    // metadata row and not on the file row.
    auto loaded = sync_(s_.client.mod_file_cache().find_many({mf::instance_id.equals(1)}).with(
        mf::metadata.fetch({mm::curseforge.fetch()})));
    const auto& file = loaded->front();
    ASSERT_TRUE(file.metadata && file.metadata->has_value());
    const auto& meta = **file.metadata;
    EXPECT_EQ(meta.id, "m");
    ASSERT_TRUE(meta.curseforge.has_value());
    EXPECT_FALSE(meta.curseforge->has_value());  // loaded, no CurseForge row
    EXPECT_FALSE(meta.modrinth.has_value());     // not asked for

    // The two chained with calls add up; the second does not replace the first.
    auto back = sync_(s_.client.mod_metadata().find_unique(mm::id.equals("m")).with(mm::cached_files.fetch()).with(
        mm::server_cached_files.fetch()));
    ASSERT_TRUE((*back)->cached_files && (*back)->server_cached_files);
    EXPECT_EQ((*back)->cached_files->size(), 1u);
    // For a list relation, loaded without rows is an empty vector, while not loaded is an unset
    // optional, so the check above has to come first.
    EXPECT_TRUE((*back)->server_cached_files->empty());
}

// Four metadata rows get the same dependent rows and differ in who refers to them: an instance, a
// server, both or nobody.
TEST_F(ModMetadata, GarbageCollectionTakesOnlyUnreferencedRowsAndTheirCaches) {
    const auto now = std::chrono::system_clock::now();
    for (const char* id : {"by-instance", "by-server", "by-both", "orphan"}) {
        metadata(id);
        // The id lengths 11, 9, 7 and 6 serve as numbers that differ from row to row, so the four
        // CurseForge rows do not share a pair of numbers.
        ASSERT_TRUE(curseforge(id, static_cast<std::int32_t>(std::string(id).size()), 1, now).ok());
        ASSERT_TRUE(modrinth(id, id, "v", now).ok());
        ASSERT_TRUE(sync_(s_.client.local_mod_image_cache().create({.metadata_id = id, .data = bytes_of("png")})).ok());
        ASSERT_TRUE(sync_(s_.client.curse_forge_mod_image_cache().upsert({.metadata_id = id, .url = "u"}, {})).ok());
    }
    ASSERT_TRUE(instance_file(1, "a.jar", "by-instance").ok());
    ASSERT_TRUE(server_file(1, "b.jar", "by-server").ok());
    ASSERT_TRUE(instance_file(2, "c.jar", "by-both").ok());
    ASSERT_TRUE(server_file(1, "c.jar", "by-both").ok());

    auto gc = [&] {
        // An empty filter inside none means no related row at all. Both conditions must hold, so a
        // file row on either side is enough to keep the metadata; dropping one would select rows
        // that are still in use.
        return sync_(s_.client.mod_metadata().delete_many({mm::cached_files.none({}), mm::server_cached_files.none({})}));
    };
    auto ids = [&] {
        std::vector<std::string> out;
        // The fixed order lets the result be compared with a literal list.
        auto rows = sync_(s_.client.mod_metadata().find_many({}).order_by(mm::id.order(SortOrder::Asc)));
        for (const auto& m : *rows) out.push_back(m.id);
        return out;
    };
    // The count covers metadata rows alone; the cache rows that go with "orphan" are not added to
    // it.
    EXPECT_EQ(*gc(), 1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"by-both", "by-instance", "by-server"}));
    for (const char* table : {"CurseForgeModCache", "ModrinthModCache", "LocalModImageCache", "CurseForgeModImageCache"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE metadataId = 'orphan'"), 0) << table;

    // A referenced row cannot be deleted directly.
    auto refused = sync_(s_.client.mod_metadata().delete_(mm::id.equals("by-server")));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().find<QueryError>()->code(), std::optional<std::string>(QueryError::kForeignKeyViolation))
        << refused.error().display();

    // Owners go, their file rows with them; the next collection takes the metadata.
    ASSERT_TRUE(sync_.await(s_.client._raw_execute("DELETE FROM Instance WHERE id = 1")).ok());
    ASSERT_TRUE(sync_.await(s_.client._raw_execute("DELETE FROM Server")).ok());
    // Removing the owners does not touch the metadata itself. Instance 1 and the server are gone,
    // so "by-instance" and "by-server" have no file row left, while "by-both" still has c.jar in
    // instance 2.
    EXPECT_EQ(count("SELECT COUNT(*) FROM ModMetadata"), 3);
    EXPECT_EQ(*gc(), 2);
    EXPECT_EQ(ids(), (std::vector<std::string>{"by-both"}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM CurseForgeModCache"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM CurseForgeModImageCache"), 1);
    // A further run finds nothing to take and reports 0, not an error.
    EXPECT_EQ(*gc(), 0);
}

}  // namespace
}  // namespace tarnel::repos::test
