/*
 * Runs the local scans of instances and servers against real files in a temporary folder and
 * checks the rows they leave in the database. SetUp creates two instances and a server. Each scan
 * test then writes jars, runs a scan to its end and reads the rows back, often changing the files
 * and scanning again to see what is kept, updated or dropped. SQL triggers stand in for failing
 * writes, so rollback can be checked without touching the code under test.
 */
#include "tarnel_app/managers/metadata_loops/BackgroundTasks.hpp"

#include <fstream>
#include <map>

#include "tarnel_app/managers/instance/tests/RegistryState.hpp"
#include "tarnel_app/managers/metadata_loops/tests/CacheTestFiles.hpp"

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata/cache/MetadataRows.hpp"
#include "tarnel_app/managers/metadata/cache/ServerScan.hpp"
#include "tarnel_app/managers/metadata_loops/InstanceScan.hpp"
#include "tarnel_app/managers/modplatforms/tests/PlatformFixture.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/CurseForgeModCache.hpp"
#include "tarnel_repos/db/CurseForgeModImageCache.hpp"
#include "tarnel_repos/db/LocalModImageCache.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/db/ModrinthModCache.hpp"
#include "tarnel_repos/db/ModrinthModImageCache.hpp"
#include "tarnel_repos/db/ServerModFileCache.hpp"
#include "tarnel_scheduler/Combinators.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::metadata_loops {
namespace {

using metadata::cache_server_local;
using metadata::ensure_mod_metadata;
using metadata::MetaCacheManager;
using metadata::ModFileParseResult;
using metadata::UpdateNotifier;
using modplatforms::test::fixture;
using testkit::FakeResponse;
using test::kPng;
using test::read_file;
namespace fs = std::filesystem;
namespace mf = repos::db::mod_file_cache;
namespace sf = repos::db::server_mod_file_cache;
namespace mm = repos::db::mod_metadata;

// Writes a zip with the given entries, whatever the extension of the path, and creates the parent
// folders first. ASSERT_TRUE returns only from this helper, so a failure is recorded but the
// calling test goes on.
void write_jar(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    fs::create_directories(path.parent_path());
    auto zip = compression::ZipWriter::create(path);
    ASSERT_TRUE(zip.ok());
    for (const auto& [name, data] : entries) ASSERT_TRUE(zip->add_bytes(name, data).ok());
    ASSERT_TRUE(zip->finish().ok());
}

// The manifest names icon.png in each case, so a test decides whether an icon row appears by
// adding that entry to the jar or leaving it out. The id is pasted into the JSON unescaped and
// must not contain quotes or backslashes; "a" gives the name "Mod a".
std::string fabric_mod(const std::string& id) {
    return R"({"id":")" + id + R"(","version":"1.0","name":"Mod )" + id + R"(","icon":"icon.png"})";
}

class MetadataCacheTest : public modplatforms::test::PlatformFixture {
protected:
    // Each instance is set up twice, as a database row and as a registry entry, with matching id
    // and folder. A scan of an id that is not in the instance list succeeds without doing
    // anything, so a missing entry would show up only as missing rows.
    void SetUp() override {
        PlatformFixture::SetUp();
        // The group comes first because the instances and the server refer to it through groupId
        // 1.
        for (const char* sql :
             {"INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'g', 0)",
              "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (1, 'one', 'one', 0, 1),"
              " (2, 'two', 'two', 1, 1)",
              "INSERT INTO Server (id, name, shortpath, \"index\", groupId, gameVersion) VALUES "
              "(1, 'srv', 'srv', 0, 1, '1.20.1')"}) {
            auto inserted = run(app_->db_client->_raw_execute(sql));
            // Checks the count as well as the result, so a statement that runs but inserts nothing
            // also stops the setup.
            ASSERT_TRUE(inserted.ok() && *inserted > 0) << sql;
        }
        auto instances = app_->instance_manager(app_);
        auto registry = run(instances->instances.write());
        registry->emplace(domain::InstanceId{1}, instance::Instance{rt_path::FolderName::literal("one"), instance::InstanceData{}});
        registry->emplace(domain::InstanceId{2}, instance::Instance{rt_path::FolderName::literal("two"), instance::InstanceData{}});
        manager()->scan_file_pause = std::chrono::milliseconds(0);
    }

    ManagerRef<MetaCacheManager> manager() { return app_->meta_cache_manager(app_); }
    // For example, content("one", "mods") is instances/one/instance/mods below the temporary
    // folder.
    fs::path content(const std::string& shortpath, const std::string& folder) {
        return dir_.path() / "instances" / shortpath / "instance" / folder;
    }
    Result<void> scan(std::int32_t id) { return run(scan_instance_content(app_, notifier_, domain::InstanceId{id})); }
    // Sorted by file name because the tests address rows by position. A failed query is recorded
    // as a test failure and gives an empty list.
    std::vector<mf::Data> files(std::int32_t id) {
        auto rows = run(app_->db_client->mod_file_cache()
                            .find_many({mf::instance_id.equals(id)})
                            .order_by(mf::filename.order(repos::SortOrder::Asc))
                            .exec());
        EXPECT_TRUE(rows.ok());
        return rows.ok() ? *rows : std::vector<mf::Data>{};
    }
    // Counts the whole table, not one instance, so content shared between instances shows as an
    // unchanged number.
    std::size_t metadata_rows() { return run(app_->db_client->mod_metadata().find_many({}).exec())->size(); }
    std::size_t icon_rows() { return run(app_->db_client->local_mod_image_cache().find_many({}).exec())->size(); }

    // Waits (bounded) until `done` holds; the state is checked, not the time taken.
    template <class F>
    bool eventually(F done) {
        return testkit::eventually(done, std::chrono::seconds(30), std::chrono::milliseconds(50));
    }

    // Only the first half of the channel pair is kept and the other is destroyed with the
    // temporary, so notifications have no listener here; the tests look at the rows instead.
    UpdateNotifier notifier_{rt::Watch<std::uint64_t>::channel(0).first};
};

// Seven entries go in and four rows come out. X.JAR is left out because the extension is matched
// by case, wrong.jar because a resource pack has to be a zip, and notes.txt because it is no mod.
// The save folder World counts as an entry although it is not a file.
TEST_F(MetadataCacheTest, LocalScanMirrorsTheContentFolders) {
    write_jar(content("one", "mods") / "a.jar", {{"fabric.mod.json", fabric_mod("a")}, {"icon.png", kPng}});
    write_jar(content("one", "mods") / "b.jar.disabled", {{"fabric.mod.json", fabric_mod("b")}});
    write_jar(content("one", "mods") / "X.JAR", {{"fabric.mod.json", fabric_mod("x")}});
    write_jar(content("one", "resourcepacks") / "pack.zip", {{"pack.mcmeta", "{}"}});
    write_jar(content("one", "resourcepacks") / "wrong.jar", {{"pack.mcmeta", "{}"}});
    fs::create_directories(content("one", "saves") / "World");
    std::ofstream(content("one", "mods") / "notes.txt") << "x";

    ASSERT_TRUE(scan(1).ok());
    auto rows = files(1);
    ASSERT_EQ(rows.size(), 4u);
    // Upper case sorts before lower case in byte order ('W' is 0x57, 'a' is 0x61), so World comes
    // first.
    EXPECT_EQ(rows[0].filename, "World");
    EXPECT_EQ(rows[0].addon_type, "worlds");
    EXPECT_EQ(rows[1].filename, "a.jar");
    EXPECT_TRUE(rows[1].enabled);
    // The .disabled suffix is not part of the stored name; it only turns the enabled flag off.
    EXPECT_EQ(rows[2].filename, "b.jar");
    EXPECT_FALSE(rows[2].enabled);
    EXPECT_EQ(rows[3].filename, "pack.zip");
    EXPECT_EQ(rows[3].addon_type, "resourcepacks");
    EXPECT_EQ(metadata_rows(), 4u);
    EXPECT_EQ(icon_rows(), 1u);  // only a.jar names an icon
    auto a_meta = run(app_->db_client->mod_metadata().find_unique(mm::id.equals(rows[1].metadata_id)).exec());
    // Two checks in one: the query succeeded, and it found a row.
    ASSERT_TRUE(a_meta.ok() && *a_meta);
    EXPECT_EQ((*a_meta)->name, "Mod a");
    EXPECT_EQ((*a_meta)->modloaders, "fabric");

    // The same jar in another instance shares the metadata row.
    fs::create_directories(content("two", "mods"));
    fs::copy_file(content("one", "mods") / "a.jar", content("two", "mods") / "a.jar");
    // Instance two has only a mods folder, so this also shows that absent content folders are no
    // error.
    ASSERT_TRUE(scan(2).ok());
    EXPECT_EQ(files(2).front().metadata_id, rows[1].metadata_id);
    EXPECT_EQ(metadata_rows(), 4u);

    // Disabling keeps the key and the metadata; deleting drops the row.
    fs::rename(content("one", "mods") / "a.jar", content("one", "mods") / "a.jar.disabled");
    fs::remove(content("one", "resourcepacks") / "pack.zip");
    ASSERT_TRUE(scan(1).ok());
    rows = files(1);
    // World, a.jar and b.jar remain, so a.jar keeps position 1.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].filename, "a.jar");
    EXPECT_FALSE(rows[1].enabled);
    EXPECT_EQ(rows[1].metadata_id, files(2).front().metadata_id);

    // Metadata nothing refers to goes; shared metadata stays.
    run([](AppHandle app) -> rt::Task<bool> {
        co_await app->meta_cache_manager(app)->gc_mod_metadata(app);
        co_return true;
    }(app_));
    // Of the four metadata rows only that of pack.zip lost its last reference. The scan had
    // deleted its file row but not its metadata; World, a.jar and b.jar still use theirs.
    EXPECT_EQ(metadata_rows(), 3u);
}

// Guards the size comparison against 32-bit truncation: 3 GiB is 3221225472, above the signed
// 32-bit maximum of 2147483647, and would turn into -1073741824.
TEST_F(MetadataCacheTest, LargeFilesCompareEqualAndAreNotReprocessed) {
    const fs::path jar = content("one", "mods") / "huge.jar";
    write_jar(jar, {{"fabric.mod.json", fabric_mod("h")}});
    ASSERT_TRUE(scan(1).ok());
    const auto before = files(1).front();
    // The file is now 3 GiB (sparse); its row records that size, as a scan of it would.
    const std::uint64_t huge = std::uint64_t{3} << 30;
    // Growing the file appends zero bytes, so its content hash is no longer the one behind the
    // stored metadata. That is what makes a needless second hashing visible below.
    fs::resize_file(jar, huge);
    // Without this update the sizes would differ and the scan would rightly process the file
    // again.
    ASSERT_TRUE(run(app_->db_client->mod_file_cache()
                        .update(mf::instance_id_filename.equals(1, "huge.jar"),
                                {mf::filesize.set(static_cast<std::int64_t>(huge))})
                        .exec())
                    .ok());
    ASSERT_TRUE(scan(1).ok());
    const auto after = files(1).front();
    EXPECT_EQ(after.filesize, static_cast<std::int64_t>(huge));
    // A rescan would have linked the row to the metadata of the grown content, so an equal id
    // shows that the file was skipped.
    EXPECT_EQ(after.metadata_id, before.metadata_id);  // not hashed again
}

// Calls ensure_mod_metadata directly with a hand-filled parse result. The digests are made up and
// no x.jar exists, since the call gets the content's identity from the result.
TEST_F(MetadataCacheTest, OneMetadataRowPerContentAndItsIconInTheSameWrite) {
    ModFileParseResult result;
    result.sha512.fill(7);
    result.sha1.fill(8);
    result.murmur2 = 3376380438u;
    result.icon_data = std::vector<std::uint8_t>(kPng.begin(), kPng.end());

    // An icon insert that fails leaves no metadata row behind.
    ASSERT_TRUE(run(app_->db_client->_raw_execute("CREATE TRIGGER no_icons BEFORE INSERT ON LocalModImageCache "
                                                  "BEGIN SELECT RAISE(ABORT, 'no icons'); END"))
                    .ok());
    // The trigger rejects only the icon insert, so the zero count below shows that the metadata
    // row was undone along with it.
    EXPECT_FALSE(run(ensure_mod_metadata(app_, "x.jar", result)).ok());
    EXPECT_EQ(metadata_rows(), 0u);
    ASSERT_TRUE(run(app_->db_client->_raw_execute("DROP TRIGGER no_icons")).ok());

    // Overlapping calls for identical content make one row, with its icon.
    auto both = [](AppHandle app, const ModFileParseResult& r) -> rt::Task<std::vector<Result<std::string>>> {
        std::vector<rt::Task<Result<std::string>>> calls;
        // The tasks are collected first and awaited together, which lets them overlap; awaiting
        // each in turn would not test that.
        for (int i = 0; i < 4; ++i) calls.push_back(ensure_mod_metadata(app, "x.jar", r));
        co_return co_await rt::join_all(std::move(calls));
    };
    auto ids = run(both(app_, result));
    for (const auto& id : ids) {
        ASSERT_TRUE(id.ok()) << id.error().display_chain();
        EXPECT_EQ(*id, *ids[0]);
    }
    EXPECT_EQ(metadata_rows(), 1u);
    EXPECT_EQ(icon_rows(), 1u);
    auto row = run(app_->db_client->mod_metadata().find_unique(mm::id.equals(*ids[0])).exec());
    // 3376380438 is above the signed 32-bit maximum, so the stored value is 3376380438 -
    // 4294967296 = -918586858.
    EXPECT_EQ((*row)->murmur2, -918586858);  // the fingerprint's bits as a signed value
}

TEST_F(MetadataCacheTest, ScanStoresBatchesWithSharedContentAndIsolatesFailingFiles) {
    // 40 distinct jars, each under three names so copies fall in the same and in
    // later write batches; even ones carry an icon.
    const fs::path mods = content("one", "mods");
    // Gives 120 jars: 40 contents under the prefixes a, b and c. The 20 even ones carry an icon,
    // and the content chosen to fail has to be one of those.
    constexpr int kDistinct = 40;
    for (int i = 0; i < kDistinct; ++i) {
        // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
        const fs::path first = mods / ("a" + std::to_string(i) + ".jar");
        std::vector<std::pair<std::string, std::string>> entries{{"fabric.mod.json", fabric_mod("m" + std::to_string(i))}};
#pragma GCC diagnostic pop
        if (i % 2 == 0) entries.emplace_back("icon.png", kPng);
        write_jar(first, entries);
        // Byte copies have the same hashes, so a0.jar, b0.jar and c0.jar have to end up with one
        // metadata row.
        for (const char* prefix : {"b", "c"}) fs::copy_file(first, mods / (prefix + std::to_string(i) + ".jar"));
    }
    // A name that cannot be read, and one content whose icon row cannot be written:
    // only those files are left out, the rest of their batches is stored.
    fs::create_symlink(mods / "missing", mods / "a5x.jar");
    // The trigger looks up the mod's name through the new icon row's metadataId. This works
    // because the metadata row is written earlier in the same transaction and is already visible
    // to it.
    ASSERT_TRUE(run(app_->db_client->_raw_execute(
                        "CREATE TRIGGER no_icon_for_m4 BEFORE INSERT ON LocalModImageCache "
                        "WHEN (SELECT name FROM ModMetadata WHERE id = NEW.metadataId) = 'Mod m4' "
                        "BEGIN SELECT RAISE(ABORT, 'no icon'); END"))
                    .ok());

    // Files that cannot be read or stored do not turn the scan into an error; the gaps show only
    // in the rows.
    ASSERT_TRUE(scan(1).ok());
    const auto rows = files(1);
    // 3 * 39 = 117: the three copies of m4 are missing, and the broken link adds nothing.
    EXPECT_EQ(rows.size(), std::size_t{3 * (kDistinct - 1)});
    std::map<std::string, std::string> metadata_of;  // file name -> metadata id
    for (const auto& row : rows) metadata_of[row.filename] = row.metadata_id;
    EXPECT_FALSE(metadata_of.contains("a5x.jar"));
    for (int i = 0; i < kDistinct; ++i) {
        const std::string n = std::to_string(i);
        if (i == 4) {
            // The copies share the content whose icon is refused, so none of the three names may
            // have a row.
            for (const char* prefix : {"a", "b", "c"}) EXPECT_FALSE(metadata_of.contains(prefix + n + ".jar"));
            continue;
        }
        ASSERT_TRUE(metadata_of.contains("a" + n + ".jar")) << n;
        // Looking up a missing name with [] inserts an empty id, which then differs from that of
        // the a copy and fails the check.
        EXPECT_EQ(metadata_of["b" + n + ".jar"], metadata_of["a" + n + ".jar"]) << n;
        EXPECT_EQ(metadata_of["c" + n + ".jar"], metadata_of["a" + n + ".jar"]) << n;
        auto meta = run(app_->db_client->mod_metadata().find_unique(mm::id.equals(metadata_of["a" + n + ".jar"])).exec());
        ASSERT_TRUE(meta.ok() && *meta);
        EXPECT_EQ((*meta)->name, "Mod m" + n);
    }
    // 39 rows, not 40: the metadata of m4 was rolled back with its icon and is not left without a
    // file.
    EXPECT_EQ(metadata_rows(), std::size_t{kDistinct - 1});
    // 20 even contents less m4 gives 19 icons.
    EXPECT_EQ(icon_rows(), std::size_t{kDistinct / 2 - 1});

    // Once the icon can be written, the next scan stores the left-out content with it.
    ASSERT_TRUE(run(app_->db_client->_raw_execute("DROP TRIGGER no_icon_for_m4")).ok());
    ASSERT_TRUE(scan(1).ok());
    // All 120 jars are now stored, with 40 metadata and 20 icon rows. The broken link is still
    // there and still has no row.
    EXPECT_EQ(files(1).size(), std::size_t{3 * kDistinct});
    EXPECT_EQ(metadata_rows(), std::size_t{kDistinct});
    EXPECT_EQ(icon_rows(), std::size_t{kDistinct / 2});
}

TEST_F(MetadataCacheTest, ServerScanMirrorsModsAndDatapacks) {
    const fs::path server = dir_.path() / "servers" / "srv" / "server";
    write_jar(server / "mods" / "a.jar", {{"fabric.mod.json", fabric_mod("a")}});
    write_jar(server / "mods" / "b.jar.disabled", {{"fabric.mod.json", fabric_mod("b")}});
    write_jar(server / "mods" / "c.zip", {{"x", "y"}});
    write_jar(server / "world" / "datapacks" / "p.zip", {{"pack.mcmeta", "{}"}});
    // Queries again on each call, so the same helper shows the state after each scan.
    auto server_files = [&] {
        return *run(app_->db_client->server_mod_file_cache()
                        .find_many({sf::server_id.equals(1)})
                        .order_by(sf::filename.order(repos::SortOrder::Asc))
                        .exec());
    };
    ASSERT_TRUE(run(cache_server_local(app_, 1, rt_path::FolderName::literal("srv"))).ok());
    auto rows = server_files();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].filename, "a.jar");
    EXPECT_EQ(rows[1].filename, "b.jar");
    EXPECT_FALSE(rows[1].enabled);
    EXPECT_EQ(rows[2].filename, "p.zip");
    EXPECT_EQ(rows[2].addon_type, "datapacks");

    fs::remove(server / "mods" / "a.jar");
    ASSERT_TRUE(run(cache_server_local(app_, 1, rt_path::FolderName::literal("srv"))).ok());
    // The row of a.jar is gone; b.jar and p.zip stay.
    EXPECT_EQ(server_files().size(), 2u);

    // A folder that exists but cannot be listed fails the scan.
    fs::remove_all(server / "mods");
    // The folder has to be removed first, since a file cannot be created over a directory. The
    // temporary stream closes at the end of the statement, so the file is in place before the
    // scan.
    std::ofstream(server / "mods") << "not a folder";
    EXPECT_FALSE(run(cache_server_local(app_, 1, rt_path::FolderName::literal("srv"))).ok());
}

}  // namespace
}  // namespace tarnel::metadata_loops
