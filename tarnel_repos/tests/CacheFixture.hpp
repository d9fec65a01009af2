/*
 * Gives each test its own database: gtest builds a new fixture object per test and runs SetUp,
 * which starts the database in a temporary directory and then writes the parent rows straight into
 * its file. The file and mod cache helpers link their row to a metadata row by id, so a test calls
 * metadata() for that id first. They write through the client in s_, with sync_ waiting for the
 * outcome, and a second call with the same key updates the row. count() goes to the file instead
 * of the client.
 */
#pragma once
// A started database with two instances (ids 1, 2) and one server (id 1), and
// helpers that write the cache rows the tests start from.

#include <gtest/gtest.h>

#include <string>

#include "TestDb.hpp"
#include "tarnel_repos/db/Tables.hpp"

namespace tarnel::repos::test {

class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override {
        s_ = start(sync_, dir_.path());
        // Runs after start(), because the tables must exist by then. The group comes first, as
        // both instances and the server name it in groupId.
        exec_sql(dir_.db(),
                 "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'g', 0);"
                 "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (1, 'a', 'a', 0, 1), "
                 "(2, 'b', 'b', 1, 1);"
                 "INSERT INTO Server (id, name, shortpath, \"index\", groupId, gameVersion) VALUES "
                 "(1, 's', 's', 0, 1, '1.20.1');");
    }

    // A metadata row with the given id whose hashes derive from it.
    db::mod_metadata::Data metadata(const std::string& id, std::int32_t murmur2 = 7) {
        namespace mm = db::mod_metadata;
        auto r = sync_(s_.client.mod_metadata().create(id, murmur2, bytes_of("sha512:" + id), bytes_of("sha1:" + id),
                                                       "fabric", {mm::name.set(id)}));
        // EXPECT, not ASSERT: gtest's fatal checks return without a value, which a function
        // returning Data cannot do. On failure the test is marked failed and goes on with an empty
        // record.
        EXPECT_TRUE(r.ok()) << r.error().display();
        return r.ok() ? std::move(r).value() : db::mod_metadata::Data{};
    }

    // The scan's upsert of one instance file.
    Result<db::mod_file_cache::Data> instance_file(std::int32_t instance, const std::string& filename,
                                                   const std::string& metadata_id, std::int64_t size = 10,
                                                   bool enabled = true, const std::string& addon = "mods") {
        namespace mf = db::mod_file_cache;
        // Instance and filename form the key, so they are missing from the update list. Calling
        // (1, "a.jar", "m1") and then (1, "a.jar", "m2", 20) leaves one row, with size 20 and
        // metadata m2. The Result goes back unchecked, so the caller must test it.
        return sync_(s_.client.mod_file_cache().upsert(
            mf::instance_id_filename.equals(instance, filename), db::instance::id.equals(instance), filename, size,
            enabled, db::mod_metadata::id.equals(metadata_id), {mf::addon_type.set(addon)},
            {mf::filesize.set(size), mf::enabled.set(enabled), mf::metadata_id.set(metadata_id),
             mf::addon_type.set(addon)}));
    }

    // The scan's upsert of one server file.
    Result<db::server_mod_file_cache::Data> server_file(std::int32_t server, const std::string& filename,
                                                        const std::string& metadata_id, std::int64_t size = 10,
                                                        bool enabled = true) {
        namespace sf = db::server_mod_file_cache;
        return sync_(s_.client.server_mod_file_cache().upsert(
            sf::server_id_filename.equals(server, filename), db::server::id.equals(server), filename, size,
            db::mod_metadata::id.equals(metadata_id), {sf::enabled.set(enabled), sf::addon_type.set("mods")},
            {sf::filesize.set(size), sf::enabled.set(enabled), sf::metadata_id.set(metadata_id),
             sf::addon_type.set("mods")}));
    }

    // The CurseForge save step's upsert.
    Result<db::curse_forge_mod_cache::Data> curseforge(const std::string& metadata_id, std::int32_t project,
                                                       std::int32_t file, DateTime cached_at,
                                                       const std::string& name = "Mod") {
        namespace cf = db::curse_forge_mod_cache;
        // The record serves a first write and the list after it serves an existing row. With an
        // explicit list, columns left out of it keep their old value, so a column added to the
        // record belongs in both. Only the key, metadata_id, is left out.
        return sync_(s_.client.curse_forge_mod_cache().upsert(
            {.metadata_id = metadata_id, .murmur2 = 7, .project_id = project, .file_id = file, .name = name,
             .version = "1.0", .urlslug = "mod", .summary = "summary", .authors = "a, b", .release_type = 2,
             .update_paths = "1.20.1,fabric,stable", .cached_at = cached_at},
            {cf::murmur2.set(7), cf::project_id.set(project), cf::file_id.set(file), cf::name.set(name),
             cf::version.set("1.0"), cf::urlslug.set("mod"), cf::summary.set("summary"), cf::authors.set("a, b"),
             cf::release_type.set(2), cf::update_paths.set("1.20.1,fabric,stable"), cf::cached_at.set(cached_at)}));
    }

    // The Modrinth save step's upsert.
    Result<db::modrinth_mod_cache::Data> modrinth(const std::string& metadata_id, const std::string& project,
                                                  const std::string& version, DateTime cached_at,
                                                  const std::string& filename = "mod.jar") {
        namespace mr = db::modrinth_mod_cache;
        // The same text for every row, unlike the hashes in metadata(), which differ by id. The
        // parentheses ask for 128 copies of one character; braces would select the list of
        // characters instead.
        const std::string sha(128, 'a');
        const std::string url = "https://cdn.example/" + filename;
        return sync_(s_.client.modrinth_mod_cache().upsert(
            {.metadata_id = metadata_id, .sha512 = sha, .project_id = project, .version_id = version,
             .title = "Title", .version = "1.0", .urlslug = "slug", .description = "desc", .authors = "a",
             .release_type = 1, .update_paths = "", .filename = filename, .file_url = url, .cached_at = cached_at},
            {mr::sha512.set(sha), mr::project_id.set(project), mr::version_id.set(version), mr::title.set("Title"),
             mr::version.set("1.0"), mr::urlslug.set("slug"), mr::description.set("desc"), mr::authors.set("a"),
             mr::release_type.set(1), mr::update_paths.set(""), mr::filename.set(filename), mr::file_url.set(url),
             mr::cached_at.set(cached_at)}));
    }

    std::int64_t count(const std::string& sql) { return query_int(dir_.db(), sql); }

    // Members are destroyed in reverse order, so s_ goes before the sync_ and dir_ it was started
    // with. Keep this order.
    TempDir dir_;
    Sync sync_;
    Started s_;
};

}  // namespace tarnel::repos::test
