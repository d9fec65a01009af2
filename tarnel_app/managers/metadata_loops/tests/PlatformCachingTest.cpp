/*
 * Runs the metadata caching loops end to end against fake platform servers and checks the rows
 * they leave in the database. The fixture writes one real jar for instance one, hashes it, and
 * builds the CurseForge and Modrinth answers around those hashes, so the jar has to exist before
 * the answers are served. The tests then launch the background tasks, ask for a caching pass or
 * queue one, and compare cache rows and recorded requests. Because the work happens on background
 * tasks, states nobody awaits directly are polled for with a time limit.
 */
#include "tarnel_app/managers/metadata_loops/BackgroundTasks.hpp"

#include <fstream>

#include "tarnel_app/managers/instance/tests/RegistryState.hpp"
#include "tarnel_app/managers/metadata_loops/tests/CacheTestFiles.hpp"

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata/cache/ModFileHash.hpp"
#include "tarnel_app/managers/metadata/cache/curseforge/CurseForgeCacher.hpp"
#include "tarnel_app/managers/modplatforms/tests/PlatformFixture.hpp"
#include "tarnel_app/managers/server/ServerStartup.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/CurseForgeModCache.hpp"
#include "tarnel_repos/db/CurseForgeModImageCache.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/db/ModrinthModCache.hpp"
#include "tarnel_repos/db/ModrinthModImageCache.hpp"
#include "tarnel_repos/db/ServerModFileCache.hpp"
#include "tarnel_scheduler/Combinators.hpp"
#include "tarnel_scheduler/Oneshot.hpp"
#include "testkit/Eventually.hpp"

namespace tarnel::metadata_loops {
namespace {

using metadata::CacheEntityId;
using metadata::MetaCacheManager;
using metadata::kCurseForgeLookupLimit;
using metadata::murmur2_of;
using modplatforms::test::fixture;
using testkit::FakeResponse;
using test::kPng;
using test::read_file;
namespace fs = std::filesystem;
namespace cfc = repos::db::curse_forge_mod_cache;
namespace cfi = repos::db::curse_forge_mod_image_cache;
namespace mrc = repos::db::modrinth_mod_cache;
namespace mri = repos::db::modrinth_mod_image_cache;

// A CurseForge file record from the fixture, with the fields the cache reads replaced.
Json curseforge_file(std::int32_t id, std::string date, std::vector<std::string> versions, int release_type,
                     std::uint32_t fingerprint) {
    // The fixture is parsed afresh on every call, so a change to one record cannot leak into
    // another. Fields not set below keep the fixture's values.
    Json file = Json::parse(fixture("curseforge/fingerprints.json"))["data"]["exactMatches"][0]["file"];
    file["id"] = id;
    // Fixed to the project that serve_answers() describes; a caller that wants another project
    // overwrites it in the returned record.
    file["modId"] = 715572;
    file["displayName"] = "file-" + std::to_string(id);
    file["fileDate"] = date;
    file["gameVersions"] = versions;
    file["releaseType"] = release_type;
    file["fileFingerprint"] = fingerprint;
    return file;
}

// Gives one version of the fixture project a new id, date, channel and file hash. The loader is
// fixed to fabric, which is why the update paths expected in the tests have "fabric" in the
// middle.
Json modrinth_version(std::string id, std::string date, std::vector<std::string> game_versions, std::string type,
                      std::string sha512) {
    Json version = Json::parse(fixture("modrinth/versions.json"))[0];
    version["id"] = id;
    version["project_id"] = "P7dR8mSH";
    version["name"] = "Version " + id;
    version["date_published"] = date;
    version["game_versions"] = game_versions;
    version["loaders"] = std::vector<std::string>{"fabric"};
    version["version_type"] = type;
    // Only the first file's sha512 is replaced; the entry behind it is then dropped, so its
    // fixture hash does not stay in the record.
    version["files"][0]["hashes"]["sha512"] = sha512;
    version["files"].erase(1);
    return version;
}

// Prepares two instances, of which only the first has a mod file, and answers from both platforms
// about that file. Tests replace single routes when they need a failure or a different load.
class PlatformCachingTest : public modplatforms::test::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        // The group goes in first because both instance rows refer to it by groupId 1.
        for (const char* sql :
             {"INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'g', 0)",
              "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (1, 'one', 'one', 0, 1),"
              " (2, 'two', 'two', 1, 1)"}) {
            auto inserted = run(app_->db_client->_raw_execute(sql));
            ASSERT_TRUE(inserted.ok() && *inserted > 0) << sql;
        }
        auto instances = app_->instance_manager(app_);
        auto registry = run(instances->instances.write());
        // The in-memory registry gets the same ids and folder names as the rows inserted above, so
        // the manager and the database agree on which instances exist. Folder "one" is also where
        // the jar is written.
        registry->emplace(domain::InstanceId{1}, instance::Instance{rt_path::FolderName::literal("one"), instance::InstanceData{}});
        registry->emplace(domain::InstanceId{2}, instance::Instance{rt_path::FolderName::literal("two"), instance::InstanceData{}});
        app_->meta_cache_manager(app_)->scan_file_pause = std::chrono::milliseconds(0);

        const fs::path jar = dir_.path() / "instances" / "one" / "instance" / "mods" / "lantern.jar";
        fs::create_directories(jar.parent_path());
        auto zip = compression::ZipWriter::create(jar);
        ASSERT_TRUE(zip.ok());
        ASSERT_TRUE(zip->add_bytes("fabric.mod.json", R"({"id":"lantern","version":"1.0"})").ok());
        // The archive must be finished before it is read back: the hashes below have to cover the
        // complete file that the scan will find on disk.
        ASSERT_TRUE(zip->finish().ok());
        const std::string bytes = read_file(jar);
        // Computed from the written bytes and not kept as constants, so the answers match whatever
        // archive the zip writer produces.
        fingerprint_ = murmur2_of(bytes);
        sha512_ = text::hex_encode(digest::digest_of(digest::Algorithm::Sha512, bytes));
        // Has to come last, since the answers embed both hashes; earlier they would carry a
        // fingerprint of 0 and an empty sha512.
        serve_answers();
    }

    // The platforms' answers about the instance's one file.
    void serve_answers() {
        // One logo route serves both platforms: the CurseForge mod and the Modrinth project below
        // are both pointed at it.
        meta_.route("GET", "/logo.png", FakeResponse(FakeResponse{200, {{"content-type", "image/png"}}, kPng}));
        // CurseForge: the installed file (id 10) is not on the project's page; the page holds a newer
        // file for another game version and an older one for the installed game version.
        Json matches = Json::parse(fixture("curseforge/fingerprints.json"));
        matches["data"]["exactMatches"][0]["id"] = 715572;
        // File 10 dates from August 2023 and is for 1.20.1; whether the files on the project's
        // page are updates is judged against this.
        matches["data"]["exactMatches"][0]["file"] = curseforge_file(10, "2023-08-01T00:00:00Z", {"1.20.1", "Forge"}, 1, fingerprint_);
        matches["data"]["exactFingerprints"] = std::vector<std::uint32_t>{fingerprint_};
        curseforge_.route("POST", "/v1/fingerprints", FakeResponse::json(matches.dump()));
        std::string mod = fixture("curseforge/mod.json");
        // 51 is the length of the logo address being replaced. The fixture must contain that
        // address: if find() came back with npos, replace() would throw.
        mod.replace(mod.find("https://media.forgecdn.net/avatars/811/244/logo.png"), 51, meta_.url("/logo.png"));
        curseforge_.route("GET", "/v1/mods/715572", FakeResponse::json(mod));
        Json page;
        // File 12 is newer than file 10 but for 1.20.2, and file 9 fits 1.20.1 but is a month
        // older, so neither is an update and the stored update path stays empty.
        page["data"] = Json::array({curseforge_file(12, "2023-10-01T00:00:00Z", {"1.20.2", "Forge"}, 1, 1),
                                    curseforge_file(9, "2023-07-01T00:00:00Z", {"1.20.1", "Forge"}, 1, 2)});
        // resultCount equals totalCount, so this single page is the project's whole file list.
        page["pagination"] = {{"index", 0}, {"pageSize", 50}, {"resultCount", 2}, {"totalCount", 2}};
        curseforge_.route("GET", "/v1/mods/715572/files", FakeResponse::json(page.dump()));

        // Modrinth: the newest version is for another game version; a newer beta for the installed one follows.
        Json installed = modrinth_version("V1", "2023-08-01T00:00:00Z", {"1.20.1"}, "release", sha512_);
        Json by_hash;
        // The answer is an object keyed by sha512. A file whose hash is not a key, such as the
        // server's jar in the last test, counts as unknown to Modrinth.
        by_hash[sha512_] = installed;
        modrinth_.route("POST", "/v2/version_files", FakeResponse::json(by_hash.dump()));
        Json project = Json::parse(fixture("modrinth/project.json"));
        project["team"] = "T1";
        project["versions"] = std::vector<std::string>{"V1", "V2", "V3"};
        project["icon_url"] = meta_.url("/logo.png");
        modrinth_.route("GET", "/v2/projects", FakeResponse::json(Json::array({project}).dump()));
        // The teams answer in another order than the projects.
        Json member = Json::parse(fixture("modrinth/team.json"))[0];
        // Both teams are copies of one fixture member, and T2 is listed before the project's own
        // T1. Code that paired teams with projects by position would store "stranger" as the
        // author instead of "rightful".
        Json other = member, owner = member;
        other["team_id"] = "T2";
        other["user"]["username"] = "stranger";
        owner["team_id"] = "T1";
        owner["user"]["username"] = "rightful";
        modrinth_.route("GET", "/v2/teams", FakeResponse::json(Json::array({Json::array({other}), Json::array({owner})}).dump()));
        // V1 is installed. V2 is the newest but for 1.20.2, so it is passed over; V3 is newer than
        // V1 and for 1.20.1, which yields the path "1.20.1,fabric,beta".
        Json versions = Json::array({installed,
                                     modrinth_version("V2", "2023-10-01T00:00:00Z", {"1.20.2"}, "release", "aa"),
                                     modrinth_version("V3", "2023-09-01T00:00:00Z", {"1.20.1"}, "beta", "bb")});
        modrinth_.route("GET", "/v2/versions", FakeResponse::json(versions.dump()));
    }

    ManagerRef<MetaCacheManager> manager() { return app_->meta_cache_manager(app_); }

    // Polls a condition that background tasks will make true, every 50 milliseconds for up to 30
    // seconds. The condition is run repeatedly, so it has to read the current state itself.
    template <class F>
    bool eventually(F done) {
        return testkit::eventually(done, std::chrono::seconds(30), std::chrono::milliseconds(50));
    }

    // Both hashes belong to lantern.jar. SetUp() fills them, and serve_answers() reads them again
    // whenever a test restores the normal answers.
    std::uint32_t fingerprint_ = 0;
    std::string sha512_;
};

TEST_F(PlatformCachingTest, OverrideFillsBothPlatformsWithUpdatePathsAndIcons) {
    launch_background_tasks(app_);
    auto waited = run(manager()->override_caching_and_wait(app_, CacheEntityId::instance(1), true, true));
    // The text after << is evaluated only when the check fails, so error() is not read from a
    // successful result.
    ASSERT_TRUE(waited.ok()) << waited.error().display_chain();

    auto curseforge = run(app_->db_client->curse_forge_mod_cache().find_many({}).exec());
    ASSERT_EQ(curseforge->size(), 1u);
    const auto& cf_row = curseforge->front();
    EXPECT_EQ(cf_row.project_id, 715572);
    EXPECT_EQ(cf_row.file_id, 10);
    // The column is signed while the fingerprint is unsigned, so values above 2147483647 are
    // stored as negative numbers: 4294967295 becomes -1. Comparisons need the same cast.
    EXPECT_EQ(cf_row.murmur2, static_cast<std::int32_t>(fingerprint_));
    // The file was served with releaseType 1, yet the row holds 2: the column does not carry the
    // platform's number unchanged.
    EXPECT_EQ(cf_row.release_type, 2);
    EXPECT_EQ(cf_row.update_paths, "");  // the older file on the page is no update

    auto modrinth = run(app_->db_client->modrinth_mod_cache().find_many({}).exec());
    ASSERT_EQ(modrinth->size(), 1u);
    const auto& mr_row = modrinth->front();
    EXPECT_EQ(mr_row.version_id, "V1");
    EXPECT_EQ(mr_row.sha512, sha512_);
    EXPECT_EQ(mr_row.authors, "rightful");                  // the team with the project's id
    EXPECT_EQ(mr_row.update_paths, "1.20.1,fabric,beta");  // past the newer version for 1.20.2
    // Both platform rows hang on the same metadata row, since they describe the same jar.
    EXPECT_EQ(mr_row.metadata_id, cf_row.metadata_id);

    // The requests the cache made: one fingerprint lookup, project and file page, and the Modrinth chain.
    EXPECT_EQ(curseforge_.requests_to("/v1/fingerprints").size(), 1u);
    EXPECT_EQ(modrinth_.requests_to("/v2/teams").size(), 1u);

    // Logos are announced, and fetched once the instance is watched.
    auto cf_image = [&] { return *run(app_->db_client->curse_forge_mod_image_cache().find_unique(cfi::metadata_id.equals(cf_row.metadata_id)).exec()); };
    auto mr_image = [&] { return *run(app_->db_client->modrinth_mod_image_cache().find_unique(mri::metadata_id.equals(mr_row.metadata_id)).exec()); };
    ASSERT_TRUE(cf_image() && mr_image());
    // After the pass the image row exists but is marked as not fetched; the download waits until
    // the instance is watched below.
    EXPECT_EQ(cf_image()->up_to_date, 0);
    run([](AppHandle app) -> rt::Task<bool> {
        co_await app->meta_cache_manager(app)->watch_and_prioritize(app, CacheEntityId::instance(1));
        co_return true;
    }(app_));
    ASSERT_TRUE(eventually([&] { return cf_image()->up_to_date == 1 && mr_image()->up_to_date == 1; }));
    ASSERT_TRUE(cf_image()->data);
    // In a PNG the width is a big-endian number in bytes 16 to 19, so byte 19 is its lowest byte
    // and 45 means 45 pixels wide.
    EXPECT_EQ((*cf_image()->data)[19], 45);  // scaled to the icon size
}

// A request that only adds to a row (the team, the versions, the file page)
// and keeps failing costs the row only what it brings: the rest is stored at
// once, stale, and the next pass fills it in. A project that cannot be fetched
// leaves its file for the next pass instead of marking it unknown.
TEST_F(PlatformCachingTest, WhatWasFetchedIsKeptWhenOneRequestKeepsFailing) {
    // One request that is made to fail, with the state the rows must reach while it fails.
    struct Case {
        const char* name;
        testkit::FakeHttpServer* platform;
        std::string path;
        std::size_t tries;  // requests to the failing path in the failed pass
        // Rows after the failed pass: "<cf row>|<modrinth row>", each "-" when absent,
        // else "fresh"/"stale" with the part that came from the failing request.
        std::string after;
    };
    // The platform whose request fails ends up stale or without a row, while the other one is
    // fresh in all four cases. A failed teams request empties only the authors, a failed versions
    // request only the paths.
    const Case cases[] = {
        {"modrinth teams", &modrinth_, "/v2/teams", 3, "fresh|stale authors= paths=1.20.1,fabric,beta"},
        {"modrinth versions", &modrinth_, "/v2/versions", 3, "fresh|stale authors=rightful paths="},
        {"curseforge file page", &curseforge_, "/v1/mods/715572/files", 3, "stale|fresh authors=rightful paths=1.20.1,fabric,beta"},
        {"curseforge project", &curseforge_, "/v1/mods/715572", 3, "-|fresh authors=rightful paths=1.20.1,fabric,beta"},
    };
    // Renders both tables as one string in the form used by Case::after, so a single comparison
    // covers presence, freshness and content. Only the first row of each table is read, which is
    // enough because the instance has one file.
    auto rows = [&] {
        const auto now = std::chrono::system_clock::now();
        auto cf = run(app_->db_client->curse_forge_mod_cache().find_many({}).exec()).value();
        auto mr = run(app_->db_client->modrinth_mod_cache().find_many({}).exec()).value();
        std::string out = cf.empty() ? "-" : (cfc::is_fresh(cf.front(), now) ? "fresh" : "stale");
        out += "|";
        if (mr.empty()) return out + "-";
        const auto& row = mr.front();
        return out + (mrc::is_fresh(row, now) ? "fresh" : "stale") + " authors=" + row.authors + " paths=" + row.update_paths;
    };
    // Passes until the rows are complete; an entity with a partial pass backs off for a moment.
    auto pass_until = [&](const std::string& wanted) {
        // Each poll asks for a complete pass and then compares the rows. A pass that fails or
        // comes too early is simply repeated until the time limit.
        return eventually([&] {
            auto waited = run(manager()->override_caching_and_wait(app_, CacheEntityId::instance(1), true, true));
            return waited.ok() && rows() == wanted;
        });
    };
    launch_background_tasks(app_);
    const std::string complete = "fresh|fresh authors=rightful paths=1.20.1,fabric,beta";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tasks and the database are shared by all cases, so the complete rows left by the
        // previous case must go, or they would hide what this failing pass stores.
        ASSERT_TRUE(run(app_->db_client->_raw_execute("DELETE FROM CurseForgeModCache")).ok());
        ASSERT_TRUE(run(app_->db_client->_raw_execute("DELETE FROM ModrinthModCache")).ok());
        c.platform->route("GET", c.path, FakeResponse::with_status(503, "<html>Service Unavailable</html>"));
        // Clears what earlier passes sent, so the count below covers this case alone.
        c.platform->clear_requests();
        ASSERT_TRUE(pass_until(std::string(c.after))) << rows();
        // Polling stops as soon as the rows match, so the count also shows that a failing request
        // is given up after three tries and that no second pass was needed.
        EXPECT_EQ(c.platform->requests_to(c.path).size(), c.tries);
        // Registers the normal answers again, replacing the 503 route, so that the next pass can
        // complete the rows before the following case starts.
        serve_answers();
        ASSERT_TRUE(pass_until(complete)) << rows();
    }
}

// Two overrides are pending at the same time and neither may displace the other. Instance two was
// given no files, so its pass must also succeed with nothing to scan.
TEST_F(PlatformCachingTest, OverridesOfDifferentInstancesBothComplete) {
    launch_background_tasks(app_);
    auto two = [](AppHandle app) -> rt::Task<std::vector<Result<void>>> {
        auto m = app->meta_cache_manager(app);
        std::vector<rt::Task<Result<void>>> calls;
        calls.push_back(m->override_caching_and_wait(app, CacheEntityId::instance(1), false, true));
        calls.push_back(m->override_caching_and_wait(app, CacheEntityId::instance(2), false, true));
        co_return co_await rt::join_all(std::move(calls));
    };
    for (const auto& r : run(two(app_))) EXPECT_TRUE(r.ok()) << r.error().display_chain();
}

TEST_F(PlatformCachingTest, CachingWaitsWhileAGameRuns) {
    launch_background_tasks(app_);
    // Holding the marker stands for a running game. It sits in an optional so that the test can
    // end the game at a chosen point with reset().
    auto marker = std::make_optional(app_->instance_manager(app_)->game_liveness->marker());
    // The pause takes effect asynchronously. Without this wait the override could be scanned
    // before the manager notices the game.
    ASSERT_TRUE(eventually([&] { return manager()->paused.borrow(); }));

    auto [tx, rx] = rt::Oneshot<Result<void>>::channel();
    // The lambda takes its values as parameters and captures nothing: parameters are moved into
    // the coroutine's frame, while captures would die with the temporary lambda as the spawned
    // task runs on.
    rt::spawn(
        [](AppHandle app, rt::Oneshot<Result<void>>::Sender tx) -> rt::Task<void> {
            auto m = app->meta_cache_manager(app);
            (void)tx.send(co_await m->override_caching_and_wait(app, CacheEntityId::instance(1), true, false));
        }(app_, std::move(tx)),
        "override");
    // While paused nothing is scanned.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // An empty channel means the override has not returned. The missing file row shows that it did
    // not scan either.
    EXPECT_FALSE(rx.try_recv());
    EXPECT_TRUE(run(app_->db_client->mod_file_cache().find_many({}).exec())->empty());

    marker.reset();  // the game ended
    auto outcome = run(rx.recv());
    // The outer result tells whether the sender delivered a value, the inner one whether the
    // override itself succeeded.
    ASSERT_TRUE(outcome.ok() && outcome->ok());
    EXPECT_EQ(run(app_->db_client->mod_file_cache().find_many({}).exec())->size(), 1u);
    EXPECT_FALSE(manager()->paused.borrow());
}


// Each matched project costs a project request and then a file-page request.
// The lookups of a batch run a few at a time: when the n-th project request
// arrives, at least n - limit lookups have already sent their page request.
TEST_F(PlatformCachingTest, CurseForgeLookupsRunAFewAtATime) {
    // Must be larger than kCurseForgeLookupLimit, otherwise n minus the limit never rises above
    // zero and the overlap check could not fail.
    constexpr int kMatches = 40;
    Json matches = Json::parse(fixture("curseforge/fingerprints.json"));
    Json exact = Json::array();
    for (int i = 0; i < kMatches; ++i) {
        Json match = matches["data"]["exactMatches"][0];
        match["id"] = 1000 + i;
        // Only the first match carries the jar's real fingerprint; the other 39 use the numbers 1
        // to 39.
        match["file"] = curseforge_file(2000 + i, "2023-08-01T00:00:00Z", {"1.20.1", "Forge"}, 1,
                                        i == 0 ? fingerprint_ : static_cast<std::uint32_t>(i));
        // Overwrites the helper's fixed project id, so the matches belong to 40 different
        // projects, 1000 to 1039, and each needs its own lookup.
        match["file"]["modId"] = 1000 + i;
        exact.push_back(match);
    }
    matches["data"]["exactMatches"] = exact;
    curseforge_.route("POST", "/v1/fingerprints", FakeResponse::json(matches.dump()));

    struct Counts {
        // Atomic because the route handler may answer several requests at once. overlapping counts
        // project requests that arrived before enough page requests had been seen.
        std::atomic<int> projects{0}, pages{0}, overlapping{0};
    };
    auto counts = std::make_shared<Counts>();
    const std::string mod = fixture("curseforge/mod.json");
    Json page;
    page["data"] = Json::array();
    page["pagination"] = {{"index", 0}, {"pageSize", 50}, {"resultCount", 0}, {"totalCount", 0}};
    const std::string page_text = page.dump();
    // Project and file-page requests share this prefix and are told apart by the ending. The
    // counters are captured as a shared pointer, so they live as long as the route does.
    curseforge_.route_prefix("GET", "/v1/mods/", [counts, mod, page_text](const testkit::RecordedRequest& request) {
        if (request.path.ends_with("/files")) {
            ++counts->pages;
            return FakeResponse::json(page_text);
        }
        const int n = ++counts->projects;
        // If the limit were 10, the 25th project request would need at least 15 page requests
        // before it. The cast keeps the subtraction signed, so the first few requests compare
        // against a negative number and pass.
        if (counts->pages.load() < n - static_cast<int>(kCurseForgeLookupLimit)) ++counts->overlapping;
        FakeResponse answer = FakeResponse::json(mod);
        // The delay keeps a lookup open between its two requests; lookups started without a limit
        // would pile up here and be counted as overlapping.
        answer.delay = std::chrono::milliseconds(20);
        return answer;
    });

    launch_background_tasks(app_);
    auto waited = run(manager()->override_caching_and_wait(app_, CacheEntityId::instance(1), true, false));
    ASSERT_TRUE(waited.ok()) << waited.error().display_chain();
    EXPECT_EQ(counts->projects.load(), kMatches);
    EXPECT_EQ(counts->pages.load(), kMatches);
    EXPECT_EQ(counts->overlapping.load(), 0);
}

// The start-up road: the instance library queues its instances and the server
// library its servers; the background tasks fill the local and platform rows
// with no request from the UI. Deleting an instance's files and collecting
// drops the metadata only that instance used, with its platform rows.
TEST_F(PlatformCachingTest, QueuedContentIsCachedInTheBackgroundAndCollectedOnceUnused) {
    auto server_inserted = run(app_->db_client->_raw_execute(
        "INSERT INTO Server (id, name, shortpath, \"index\", groupId, gameVersion) VALUES (4, 'srv', 'srv', 0, 1, '1.20.1')"));
    ASSERT_TRUE(server_inserted.ok() && *server_inserted == 1);
    // Unlike the instance's jar, this one is in no platform answer, so it gets local metadata but
    // no platform rows.
    const fs::path server_mod = dir_.path() / "servers" / "srv" / "server" / "mods" / "other.jar";
    fs::create_directories(server_mod.parent_path());
    {
        auto zip = compression::ZipWriter::create(server_mod);
        ASSERT_TRUE(zip.ok());
        ASSERT_TRUE(zip->add_bytes("fabric.mod.json", R"({"id":"other","version":"2.0"})").ok());
        ASSERT_TRUE(zip->finish().ok());
    }

    launch_background_tasks(app_);
    run([](AppHandle app) -> rt::Task<bool> {
        const domain::InstanceId instance_id{1};
        // Only queues the instance, and the server library queues its own content in the next
        // call; nothing here waits for the caching, hence the polling below.
        co_await app->meta_cache_manager(app)->queue_caching(app, instance_id);
        co_await server::launch_background_tasks(app->server_manager(app));
        co_return true;
    }(app_));

    namespace sf = repos::db::server_mod_file_cache;
    // Generic because every table client has its own type. It queries anew on each call, so it can
    // be used while polling.
    auto count = [&](auto table) { return run(table.find_many({}).exec())->size(); };
    ASSERT_TRUE(eventually([&] {
        return count(app_->db_client->mod_file_cache()) == 1 && count(app_->db_client->server_mod_file_cache()) == 1 &&
               count(app_->db_client->curse_forge_mod_cache()) == 1 && count(app_->db_client->modrinth_mod_cache()) == 1;
    }));
    // Both platforms were asked for the server's file as well (neither knows it).
    ASSERT_TRUE(eventually([&] { return curseforge_.requests_to("/v1/fingerprints").size() >= 2 &&
                                        modrinth_.requests_to("/v2/version_files").size() >= 2; }));
    EXPECT_EQ(count(app_->db_client->mod_metadata()), 2u);

    // The instance goes: its file rows with it; the server's metadata stays.
    ASSERT_TRUE(run(app_->db_client->_raw_execute("DELETE FROM ModFileCache WHERE instanceId = 1")).ok());
    run([](AppHandle app) -> rt::Task<bool> {
        co_await app->meta_cache_manager(app)->gc_mod_metadata(app);
        co_return true;
    }(app_));
    auto left = run(app_->db_client->mod_metadata().find_many({}).exec());
    ASSERT_EQ(left->size(), 1u);
    auto server_row = run(app_->db_client->server_mod_file_cache().find_many({sf::server_id.equals(4)}).exec());
    ASSERT_EQ(server_row->size(), 1u);
    // Comparing ids proves that the surviving row is the one the server's file still refers to,
    // and not merely that one row is left.
    EXPECT_EQ(left->front().id, server_row->front().metadata_id);
    // The platform rows belonged to the instance's jar alone, so they must disappear together with
    // its metadata.
    EXPECT_EQ(count(app_->db_client->curse_forge_mod_cache()), 0u);
    EXPECT_EQ(count(app_->db_client->modrinth_mod_cache()), 0u);
}

}  // namespace
}  // namespace tarnel::metadata_loops
