/*
 * Gives export tests a running app whose database, instance registry and game folder describe the
 * same instance. SetUp() inserts the group and instance rows and stubs the cache refresh; a test
 * then calls register_instance() or register_invalid() to make the instance known to the manager,
 * and add() or write() to fill its folder. add() keeps the file on disk and its cache rows in
 * step, while write() leaves the cache untouched. wait_task() and read_archive() serve to check
 * the result, and TearDown() stops the app before the saved archives are deleted.
 */
#pragma once
// An instance library with one registered instance, its game directory, a
// migrated database holding the content cache of its files, and helpers to
// follow an export task and read archives back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/exports/InstanceExportManager.hpp"
#include "tarnel_app/managers/instance/tests/RegistryState.hpp"
#include "tarnel_app/managers/modpack/PackArchive.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/tests/support/AppHarness.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "testkit/BlockOn.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::exports::test {

namespace fs = std::filesystem;

// The manifest or index named `name` in a written pack.
inline std::string pack_member(const fs::path& archive, std::string_view name) {
    return compression::ArchiveReader::read_named_entry(archive, name, modpack::kMaxManifestBytes).value();
}
using namespace std::chrono_literals;

// Must equal the id in the Instance row of SetUp() and the instanceId that add() writes into
// ModFileCache.
inline constexpr InstanceId kInstance{1};

// A content file of the fixture and what the cache knows of it.
struct CachedContent {
    std::string addon_type;  // as the cache stores it
    std::string folder;      // in the game directory
    std::string filename;
    std::string bytes;
    // Leaving both this and modrinth empty makes a file that the cache knows but that has no
    // platform project.
    std::optional<std::pair<std::int32_t, std::int32_t>> curseforge;  // project, file
    std::optional<std::string> modrinth;                              // project id
    // Goes into ModMetadata; the CurseForge row that add() writes has a fixed value of its own.
    std::int32_t murmur2 = 7;
};

struct ExportFixture : ::testing::Test, tarnel::testing::AppHarness {
    fs::path saved;  // where archives are saved: beside the runtime folder, as exports must be
    // Counts calls of the stubbed cache refresh. It is shared with the callback, which holds its
    // own reference and so does not depend on the fixture's lifetime.
    std::shared_ptr<std::atomic<int>> refreshes = std::make_shared<std::atomic<int>>(0);

    ExportFixture() : AppHarness({"instances", "temp"}) {}

    void SetUp() override {
        saved = root;
        // Appending to the path adds no separator, so a root of /tmp/x gives the sibling
        // /tmp/x-saved and not a folder inside the root. That is why TearDown() removes it
        // separately.
        saved += "-saved";
        fs::create_directories(saved);
        auto counted = refreshes;
        // The stub reports success without scanning anything, so the rows inserted by add() stay
        // exactly as the test wrote them.
        app->instance_export_manager(app)->refresh_cache = [counted](AppHandle, InstanceId) -> rt::Task<Result<void>> {
            ++*counted;
            co_return ok();
        };
        sql("INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'g', 0)");
        // The shortpath 'one' has to match instance_dir() and the folder name used when the
        // instance is registered.
        sql("INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (1, 'Pack One', 'one', 0, 1)");
    }
    void TearDown() override {
        // The app goes first, while the runtime it works on is still there; the files are removed
        // once both have ended. The error code keeps a failed removal from throwing out of the
        // teardown.
        app.reset();
        runtime.shutdown();
        std::error_code ec;
        fs::remove_all(saved, ec);
    }

    void sql(const std::string& text) {
        // Blocks until the statement has run. A failed ASSERT leaves only this helper, so the test
        // is marked as failed but its next lines still run.
        auto done = run(app->db_client->_raw_execute(text));
        ASSERT_TRUE(done.ok()) << text << ": " << done.error().display_chain();
    }

    fs::path instance_dir() const { return root / "instances" / "one"; }
    fs::path game_dir() const { return instance_dir() / "instance"; }

    void write(const fs::path& relative, const std::string& bytes) {
        const fs::path path = game_dir() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Registers the instance with `config` (a Fabric 0.15.11 instance of 1.20.1 by default).
    void register_instance(std::optional<domain::info::Instance> config = std::nullopt) {
        if (!config) config = fabric_config();
        fs::create_directories(game_dir());
        // Only the manager's in-memory map is changed here; the database row comes from SetUp(). A
        // second registration replaces the first, as the id is the same.
        auto manager = app->instance_manager(app);
        (*run(manager->instances.write())).insert_or_assign(kInstance, instance::Instance{rt_path::FolderName::literal("one"), instance::InstanceData{*config}});
    }
    // Registers the same id and folder, but with a configuration that counts as missing, for tests
    // of instances that cannot be read.
    void register_invalid() {
        fs::create_directories(game_dir());
        auto manager = app->instance_manager(app);
        (*run(manager->instances.write()))
            .insert_or_assign(kInstance, instance::Instance{rt_path::FolderName::literal("one"),
                                                            instance::InvalidConfiguration(
                                                                serde::kind<instance::InvalidConfigurationKind::JsonMissing>)});
    }

    static domain::info::Instance fabric_config() {
        domain::info::Instance config;
        config.name = "Pack One";
        domain::StandardVersion version;
        version.release = "1.20.1";
        version.modloaders.insert({domain::ModLoaderType::Fabric, "0.15.11"});
        config.game_configuration.version = domain::GameVersion(serde::kind<domain::GameVersionKind::Standard>, version);
        return config;
    }

    static std::string sha512_hex(const std::string& bytes) {
        return text::hex_encode(digest::digest_of(digest::Algorithm::Sha512, bytes));
    }
    static std::string sha1_hex(const std::string& bytes) {
        return text::hex_encode(digest::digest_of(digest::Algorithm::Sha1, bytes));
    }

    // Writes the file and its cache rows.
    void add(const CachedContent& c) {
        write(fs::path(c.folder) / c.filename, c.bytes);
        // Ties the rows together: mods/both.jar gets the metadata id "meta-mods-both.jar" and the
        // file id "f-meta-mods-both.jar". Folder and filename together must be unique within a
        // test.
        const std::string meta = "meta-" + c.folder + "-" + c.filename;
        // The hashes are computed from the bytes just written and stored as blobs through the
        // x'...' literal. ModMetadata comes first because the other rows refer to its id.
        sql("INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('" + meta + "', " +
            std::to_string(c.murmur2) + ", x'" + sha512_hex(c.bytes) + "', x'" + sha1_hex(c.bytes) + "', 'fabric')");
        sql("INSERT INTO ModFileCache (id, instanceId, filename, filesize, enabled, metadataId, addonType) VALUES ('f-" +
            meta + "', 1, '" + c.filename + "', " + std::to_string(c.bytes.size()) + ", 1, '" + meta + "', '" +
            c.addon_type + "')");
        // The title prefixes 'CF ' here and 'MR ' below differ on purpose of comparison: for a
        // file with both rows, a test can tell from the name which platform it was taken from.
        if (c.curseforge)
            sql("INSERT INTO CurseForgeModCache (metadataId, murmur2, projectId, fileId, name, version, urlslug, summary,"
                " authors, releaseType, updatePaths, cachedAt) VALUES ('" + meta + "', 1, " +
                std::to_string(c.curseforge->first) + ", " + std::to_string(c.curseforge->second) + ", 'CF " +
                c.filename + "', 'v', 'cf-" + c.filename + "', 's', 'a', 1, '', 0)");
        // The sha512 column takes hex text in this table, not a blob as in ModMetadata.
        if (c.modrinth)
            sql("INSERT INTO ModrinthModCache (metadataId, sha512, projectId, versionId, title, version, urlslug,"
                " description, authors, releaseType, updatePaths, filename, fileUrl, cachedAt) VALUES ('" + meta +
                "', '" + sha512_hex(c.bytes) + "', '" + *c.modrinth + "', 'ver-" + c.filename + "', 'MR " +
                c.filename + "', 'v', 'mr-" + c.filename + "', 'd', 'a', 1, '', '" + c.filename +
                "', 'https://cdn.example/" + c.filename + "', 0)");
    }

    // Waits for the task to end: nullopt on success, the error text on failure.
    std::optional<std::string> wait_task(VisualTaskId id) {
        std::optional<std::string> failure;
        const bool ended = testkit::eventually(
            [&] {
                auto view = run(vtask::get_task(app->visual_task_manager(app), id));
                // A task that is gone counts as a success, because a finished task may be removed
                // between two polls and would otherwise never be seen as ended.
                if (!view || view->finished) return true;
                const auto* failed = std::get_if<domain::ProgressFailed>(&view->progress);
                // The text is stored before the poll returns true, so it is set by the time the
                // wait is over.
                if (failed) failure = failed->error.display_chain();
                return failed != nullptr;
            },
            10s, 5ms);
        if (ended) return failure;
        // On a timeout the test fails here, and the text returned below also keeps a caller from
        // taking the result for a success.
        ADD_FAILURE() << "export task " << id << " did not end";
        return "timeout";
    }

    std::size_t task_count() { return run(vtask::get_tasks(app->visual_task_manager(app))).size(); }

    // Every entry of an archive: name -> bytes, and the names in archive order.
    static std::pair<std::map<std::string, std::string>, std::vector<std::string>> read_archive(const fs::path& path) {
        // A repeated name overwrites the earlier bytes in the map but appears twice in the order
        // list, so comparing the two sizes reveals duplicates.
        std::map<std::string, std::string> out;
        std::vector<std::string> order;
        auto reader = compression::ArchiveReader::open(path);
        EXPECT_TRUE(reader.ok()) << (reader.ok() ? "" : reader.error().display_chain());
        if (!reader.ok()) return {};
        for (;;) {
            auto entry = reader->next();
            EXPECT_TRUE(entry.ok());
            // An empty optional marks the end of the archive. An error stops the loop too, after
            // the check above has recorded it.
            if (!entry.ok() || !*entry) break;
            order.push_back((*entry)->name);
            // The content is read while the reader stands on this entry, with a bound of 64 MiB.
            out[(*entry)->name] = reader->read_all(64u << 20).value();
        }
        return {out, order};
    }

    // Lists regular files only, so a tree of empty folders gives an empty list, as does a folder
    // that does not exist. Sorting makes the result independent of the directory's own order.
    static std::vector<std::string> files_below(const fs::path& dir) {
        std::vector<std::string> out;
        if (!fs::exists(dir)) return out;
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).generic_string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

}  // namespace tarnel::exports::test
