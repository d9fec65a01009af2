/*
 * Covers installing a managed Java from package to database row. The first group feeds small
 * archives to the extractor and checks where files land, which modes and links survive, and what
 * is left after a refusal. The second group runs the whole service against a local fake vendor:
 * list the catalogue, fetch package details, download into `temp`, unpack into `managed_javas`,
 * probe the binary and record it. Progress travels through a watch channel, and the tests use its
 * last value to tell how far a setup got.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/managed/AzulZulu.hpp"
#include "tarnel_app/managers/java/managed/ExtractManagedJava.hpp"
#include "tarnel_app/managers/java/managed/ManagedService.hpp"
#include "tarnel_app/managers/settings/tests/CleanupHold.hpp"
#include "tarnel_app/managers/java/probe/JavaCheckClass.hpp"
#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_app/tests/support/JavaTestSupport.hpp"
#include "tarnel_app/tests/support/ManagedJavaSupport.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_net/download/DownloadError.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::java {
namespace {

namespace fs = std::filesystem;
namespace dj = domain::java;
using managed::extract_managed_java;
using test::FakeEntry;

// Uses `lstat` so that a link is reported itself and not its target. The mask keeps the
// set-user-ID, set-group-ID and sticky bits along with the usual nine.
unsigned perms(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(ManagedJavaNames, VersionFolder) {
    using namespace std::string_literals;
    // The folder is the last path component without its last extension, so `zulu.tar.gz` becomes
    // `zulu.tar`. A leading dot starts no extension, which is why `.zip` stays whole. Names that
    // would yield `.`, `..`, nothing or a NUL byte give no folder: `..zip` without its extension
    // would be `.`. The NUL case needs the `s` literal, because a plain C string would end at the
    // `x`.
    struct Case {
        std::string name;
        const char* folder;  // null: none
    } cases[] = {
        {"zulu17-linux_x64.zip", "zulu17-linux_x64"},
        {"zulu.tar.gz", "zulu.tar"},
        {".zip", ".zip"},
        {"dir/sub/zulu.zip", "zulu"},
        {"noext", "noext"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"..zip", nullptr},
        {"../..", nullptr},
        {"dir/", "dir"},
        {"x\0.zip"s, nullptr},
    };
    for (const auto& c : cases) {
        auto got = managed::version_folder_name(c.name);
        if (!c.folder) EXPECT_FALSE(got) << c.name;
        else EXPECT_EQ(got.value_or("<none>"), c.folder) << c.name;
    }
}

// Declaration order matters: the paths are built from `dir`, and `progress` takes its sender out
// of `channel`. The receiver stays in `channel.second`, which keeps the channel open while the
// extractor reports.
struct Extraction : ::testing::Test {
    testing::TempDir dir;
    // Not created here, so a test can tell whether the extractor made it.
    fs::path target = dir.path() / "runtime" / "managed_javas";
    fs::path archive = dir.path() / "pkg.zip";
    std::pair<StepSender, StepReceiver> channel = rt::Watch<Step>::channel(Step::Idle);
    std::shared_ptr<StepSender> progress = std::make_shared<StepSender>(std::move(channel.first));

    // Rewrites the same archive file on every call. `name` is the package name, which is passed
    // apart from the archive's path and decides the folder when one is needed.
    Result<fs::path> extract(const std::vector<FakeEntry>& entries, const std::string& name = "zulu17-ca-jre.zip") {
        test::write_zip(archive, entries);
        return extract_managed_java(target, name, archive, progress);
    }
    Step last() { return channel.second.borrow(); }
};

TEST_F(Extraction, SingleRootLandsInTheTargetWithMaskedModes) {
    auto entries = test::fake_runtime("zulu17");
    // The fixture's third entry has to remain bin/java for this index to hit the right file.
    entries[2].mode = 04755;                              // set-user-ID on bin/java
    entries.push_back({"zulu17/lib/shared", "x", 03775});  // set-group-ID and sticky
    auto main = extract(entries);
    ASSERT_TRUE(main.ok()) << main.error().display_chain();
    EXPECT_EQ(*main, target / "zulu17/bin/java");
    // One comparison checks two things: the special bits are gone and the execute bits for owner,
    // group and others are still there.
    EXPECT_EQ(perms(target / "zulu17/bin/java") & 07111, 0111u);
    EXPECT_EQ(perms(target / "zulu17/lib/shared") & 07000, 0u);
    EXPECT_EQ(tarnel::testing::slurp_file(target / "zulu17/lib/modules"), "module bytes");
    // The counter is the zero-based index of the entry in hand, so an archive of five entries ends
    // at 4 of 5. Completion is a separate step.
    EXPECT_EQ(last(), Step::extracting(entries.size() - 1, entries.size()));
}

TEST_F(Extraction, SeveralRootsLandInAFolderNamedAfterThePackage) {
    auto entries = test::fake_runtime("zulu17");
    // A second top-level name means the archive has no single root folder to reuse. Without a
    // wrapping folder, files like this one would lie loose among the installed runtimes.
    entries.push_back({"readme.txt", "hi"});
    auto main = extract(entries, "zulu17-ca-jre.zip");
    ASSERT_TRUE(main.ok()) << main.error().display_chain();
    EXPECT_EQ(*main, target / "zulu17-ca-jre/zulu17/bin/java");
    EXPECT_EQ(tarnel::testing::slurp_file(target / "zulu17-ca-jre/readme.txt"), "hi");
}

// Real runtime archives carry links: macOS bundles link `bin` into
// Contents/Home, the legal notices link to java.base's.
TEST_F(Extraction, LinksInsideTheRuntimeAreMadeAsLinks) {
    auto entries = test::fake_runtime("zulu17");
    entries.push_back({"zulu17/legal/java.base/LICENSE", "license text"});
    // For a link entry the content is the link's target, and the last field marks it as a link.
    // The target is relative to the link's own folder: from `legal/java.sql`, one step up leads to
    // `legal/java.base`.
    entries.push_back({"zulu17/legal/java.sql/LICENSE", "../java.base/LICENSE", 0777, true});
    entries.push_back({"zulu17/Home/bin/java", "#!/bin/sh\n", 0755});
    entries.push_back({"zulu17/bin2", "Home/bin", 0777, true});
    auto main = extract(entries);
    ASSERT_TRUE(main.ok()) << main.error().display_chain();
    EXPECT_EQ(*main, target / "zulu17/Home/bin/java");  // the last one named bin/java
    const fs::path license = target / "zulu17/legal/java.sql/LICENSE";
    ASSERT_TRUE(fs::is_symlink(license));
    EXPECT_EQ(fs::read_symlink(license), "../java.base/LICENSE");
    EXPECT_EQ(tarnel::testing::slurp_file(license), "license text");
    EXPECT_EQ(fs::read_symlink(target / "zulu17/bin2"), "Home/bin");
    // Reached through the linked folder, which shows that the link resolves and was not written as
    // a small text file.
    EXPECT_TRUE(fs::exists(target / "zulu17/bin2/java"));
}

// Each of these refuses the whole archive and leaves nothing of it behind.
TEST_F(Extraction, EntriesLeavingTheRuntimeRefuseTheArchive) {
    // An already installed neighbour. It gives the sibling link a real target, and it must outlive
    // the cleanup after a refusal.
    fs::create_directories(target / "zulu21/bin");
    // The limit is the runtime's own folder, not just the target folder. From `zulu17/lib`,
    // `../../zulu21/bin` climbs to `managed_javas` and lands in a neighbour, so it is refused. In
    // `x/../../../zulu21` the first `..` merely cancels `x`, and the other two climb out the same
    // way. The climbing name would end up at `escaped` directly below the test folder.
    struct Case {
        const char* what;
        FakeEntry entry;
    } cases[] = {
        {"climbing name", {"zulu17/../../../escaped", "bad"}},
        {"absolute name", {"/tmp/absolute-from-zip", "bad"}},
        {"link out of the tree", {"zulu17/lib/link", "../../../../etc/passwd", 0777, true}},
        {"absolute link", {"zulu17/lib/link", "/etc/passwd", 0777, true}},
        {"link into a sibling runtime", {"zulu17/lib/link", "../../zulu21/bin", 0777, true}},
        {"link climbing after a name", {"zulu17/lib/link", "x/../../../zulu21", 0777, true}},
    };
    for (const auto& c : cases) {
        auto entries = test::fake_runtime("zulu17");
        // Placed last, after the ordinary runtime files, so a refusal found late must also clear
        // what came before it.
        entries.push_back(c.entry);
        auto main = extract(entries);
        ASSERT_FALSE(main.ok()) << c.what;
        // `find` looks through the error's causes, since the archive error may be wrapped in
        // context.
        const auto* refused = main.error().find<compression::ArchiveError>();
        ASSERT_NE(refused, nullptr) << c.what << ": " << main.error().display_chain();
        EXPECT_EQ(refused->kind(), compression::ArchiveErrorKind::UnsafeEntry) << c.what;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(target)) left.push_back(e.path().filename().string());
        // Comparing the whole listing shows both that nothing new remains and that the neighbour
        // is still there.
        EXPECT_EQ(left, std::vector<std::string>{"zulu21"}) << c.what;
        EXPECT_FALSE(fs::exists(dir.path() / "escaped")) << c.what;
        EXPECT_FALSE(fs::exists("/tmp/absolute-from-zip")) << c.what;
    }
}

TEST_F(Extraction, RefusedFirstEntryFailsBeforeAnythingIsCreated) {
    auto entries = test::fake_runtime("zulu17");
    // The first entry is used to work out the root folder, so a bad name there fails at item 0,
    // before the target folder exists.
    entries.insert(entries.begin(), FakeEntry{"../zulu17/bin/java", "x"});
    auto main = extract(entries);
    ASSERT_FALSE(main.ok());
    EXPECT_EQ(main.error().display(), "Invalid zip. Cannot get enclosed name for item 0 of zip");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(Extraction, UnpackingAgainReplacesTheEarlierFiles) {
    auto entries = test::fake_runtime("zulu17");
    entries.push_back({"zulu17/lib/other", "abc"});
    fs::create_directories(target / "zulu17/lib");
    // Longer than its replacement on purpose: writing `abc` over `longer` without truncating would
    // leave `abcger`.
    std::ofstream(target / "zulu17/lib/other") << "longer";
    std::ofstream(target / "zulu17/lib/kept") << "not in the archive";
    ASSERT_TRUE(extract(entries).ok());
    EXPECT_EQ(tarnel::testing::slurp_file(target / "zulu17/lib/other"), "abc");
    EXPECT_EQ(tarnel::testing::slurp_file(target / "zulu17/lib/kept"), "not in the archive");
}

TEST_F(Extraction, FailuresNameTheirCause) {
    // A missing bin/java is known only once the entries have been gone through, so the folder made
    // on the way has to be taken away again.
    auto no_java = extract({{"zulu17/", ""}, {"zulu17/lib/x", "1"}});
    ASSERT_FALSE(no_java.ok());
    EXPECT_EQ(no_java.error().display(), "No main binary found");
    EXPECT_FALSE(fs::exists(target / "zulu17"));

    // The root comes from the first entry's name, and an empty name has no component to offer.
    auto empty_name = extract({{"", ""}, {"zulu17/bin/java", "x"}});
    ASSERT_FALSE(empty_name.ok());
    EXPECT_EQ(empty_name.error().display(), "No root component");

    // Called directly because the `extract` helper would write a valid archive first. A file that
    // cannot be opened and one that is no archive give different messages, both with the quoted
    // path.
    auto missing = extract_managed_java(target, "x.zip", dir.path() / "missing.zip", progress);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(),
              "Could not open downloaded file: " + text::debug_quote((dir.path() / "missing.zip").string()));

    std::ofstream(dir.path() / "junk.zip") << "this is not an archive";
    auto junk = extract_managed_java(target, "x.zip", dir.path() / "junk.zip", progress);
    ASSERT_FALSE(junk.ok());
    EXPECT_EQ(junk.error().display(),
              "Could not open downloaded file as zip: " + text::debug_quote((dir.path() / "junk.zip").string()));

    // No receiver left: the first progress value ends the extraction, and what it made goes.
    channel.second = rt::Watch<Step>::channel(Step::Idle).second;
    auto closed = extract(test::fake_runtime("zulu17"));
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().display(), "channel closed");
    EXPECT_FALSE(fs::exists(target / "zulu17"));
}

TEST_F(Extraction, TarGzArchivesToo) {
    auto entries = test::fake_runtime("zulu21");
    // Both the set-user-ID and set-group-ID bits, to show that the tar path masks modes like the
    // zip path does.
    entries[2].mode = 06755;
    entries.push_back({"zulu21/lib/link", "modules", 0777, true});
    test::write_tar_gz(dir.path() / "pkg.tar.gz", entries);
    auto main = extract_managed_java(target, "zulu21.tar.gz", dir.path() / "pkg.tar.gz", progress);
    ASSERT_TRUE(main.ok()) << main.error().display_chain();
    EXPECT_EQ(*main, target / "zulu21/bin/java");
    EXPECT_EQ(perms(*main) & 07111, 0111u);
    EXPECT_EQ(fs::read_symlink(target / "zulu21/lib/link"), "modules");
}

// The service against a fake vendor on loopback.
struct ManagedSetup : ::testing::Test {
    // The database, the app and the service share this one fixture, so rows written by a setup can
    // be read back through `f`.
    test::DbFixture f;
    // `SetUp` moves the sender into the app, while the receiver stays here for as long as the test
    // runs.
    std::pair<InvalidationSender, rt::Broadcast<InvalidationEvent>::Receiver> channel =
        rt::Broadcast<InvalidationEvent>::channel(256);
    AppHandle app;
    test::FakeAzul azul;
    std::shared_ptr<managed::ManagedService> service;
    fs::path root;

    void SetUp() override {
        // Resolved once, because rows are looked up by exact path text: a temp folder reached
        // through a link would otherwise have two spellings.
        root = fs::canonical(f.dir.path());
        app = tarnel::testing::make_test_app(std::move(channel.first), std::make_shared<repos::DbClient>(f.db), root);
        service = std::make_shared<managed::ManagedService>(azul.server.base_url(), app->web_clients->own().build());
        // The app's manager gets the same service object that the tests call, so there is one
        // catalogue cache and one progress value.
        app->java_manager(app)->set_managed_service(service);
    }
    // Adds a zip package holding a fake runtime of `version` under `top`.
    test::FakeAzul::Package& add_package(const std::string& uuid, const std::string& top, const std::string& version,
                                         std::vector<unsigned> numbers, bool publish_sha = true) {
        const fs::path archive = f.dir.path() / ("src-" + uuid + ".zip");
        test::write_zip(archive, test::fake_runtime(top, version));
        // The checksum is taken from the archive as it is now. A test that rewrites the file
        // afterwards has to pass `publish_sha` as false, or the download fails on the mismatch.
        azul.packages.push_back({uuid, top + "-linux_x64.zip", std::move(numbers), archive,
                                 publish_sha ? std::optional(test::sha256_of(archive)) : std::nullopt});
        // Refers to the element inside `azul.packages`, so use it before that list changes again.
        return azul.packages.back();
    }
    // Fixed to Linux on x64, the combination under which the packages are looked up.
    Result<std::string> setup(const std::string& id, std::optional<StepSender> progress = std::nullopt) {
        return f.await(service->setup_managed(dj::JavaOs::Linux, dj::JavaArch::X86_64, ManagedJavaVendor::Azul, id, app,
                                              std::move(progress)));
    }
};

TEST_F(ManagedSetup, CatalogueIsPagedConvertedAndCached) {
    add_package("u17", "zulu17", "17.0.9", {17, 0, 9, 1});
    add_package("u21", "zulu21", "21", {21});
    add_package("u8", "zulu8", "1.8.0_402", {8, 0, 402});
    // Three packages at two per page force a second request for linux/amd64.
    azul.page_size = 2;
    azul.serve();
    auto map = f.await(service->get_versions_for_vendor(ManagedJavaVendor::Azul));
    ASSERT_TRUE(map.ok()) << map.error().display_chain();
    ASSERT_EQ(map->size(), 3u);
    // Architectures without packages are present with an empty list, so looking one up with `at`
    // does not throw.
    for (const auto& [os, arches] : *map) EXPECT_EQ(arches.size(), 4u);
    const auto& linux64 = map->at(dj::JavaOs::Linux).at(dj::JavaArch::X86_64);
    ASSERT_EQ(linux64.size(), 3u);
    EXPECT_EQ(linux64[0].id, "u17");
    // The vendor's number list is cut or filled to three parts: {17, 0, 9, 1} becomes 17.0.9 and
    // {21} becomes 21.0.0.
    EXPECT_EQ(linux64[0].java_version.to_string(), "17.0.9");
    EXPECT_EQ(linux64[1].java_version.to_string(), "21.0.0");
    EXPECT_EQ(linux64[2].name, "zulu8-linux_x64.zip");
    EXPECT_TRUE(map->at(dj::JavaOs::MacOs).at(dj::JavaArch::Arm64).empty());
    // Twelve combinations, linux/amd64 over two pages.
    EXPECT_EQ(azul.listing_requests(), 13u);
    const auto first = azul.server.requests_to("/metadata/v1/zulu/packages/").front();
    EXPECT_NE(first.query.find("java_package_type=jre&javafx_bundled=false&release_status=ga&availability_types=CA"
                               "&archive_type=zip&page=1&os="),
              std::string::npos);

    auto again = f.await(service->get_versions_for_vendor(ManagedJavaVendor::Azul));
    ASSERT_TRUE(again.ok());
    // The unchanged count shows that the second call was answered from the cache.
    EXPECT_EQ(azul.listing_requests(), 13u);
}

TEST_F(ManagedSetup, CatalogueFailuresAreNotCached) {
    azul.server.route("GET", "/metadata/v1/zulu/packages/", testkit::FakeResponse::json("[]"));
    auto map = f.await(service->get_versions_for_vendor(ManagedJavaVendor::Azul));
    ASSERT_FALSE(map.ok());
    EXPECT_EQ(map.error().display(), "No pagination header");
    // An empty number list makes the second call fail for a different reason than the first. That
    // new message proves the vendor was asked again and the first failure was not kept.
    add_package("u21", "zulu21", "21.0.1", {});
    azul.serve();
    map = f.await(service->get_versions_for_vendor(ManagedJavaVendor::Azul));
    ASSERT_FALSE(map.ok());
    EXPECT_EQ(map.error().display(), "No major version found for zulu21-linux_x64.zip");
}

// A vendor whose header promises more than its pages hold: the listing ends
// at the first empty page instead of asking forever.
TEST_F(ManagedSetup, CataloguePagingStopsAtAnEmptyPage) {
    azul.server.route("GET", "/metadata/v1/zulu/packages/", [](const testkit::RecordedRequest& req) {
        // Matches on neighbouring query parameters, so it depends on `page`, `os` and `arch` being
        // sent in this order.
        const bool first_linux = req.query.find("page=1&os=linux&arch=amd64") != std::string::npos;
        const std::string body =
            first_linux ? R"([{"package_uuid":"u17","name":"zulu17.zip","java_version":[17,0,9],"latest":true,)"
                          R"("download_url":"http://127.0.0.1:9/x","product":"zulu","distro_version":[17],)"
                          R"("availability_type":"CA"}])"
                        : "[]";
        return testkit::FakeResponse::json(body).header("X-Pagination", R"({"total":5,"total_pages":3})");
    });
    auto map = f.await(service->get_versions_for_vendor(ManagedJavaVendor::Azul));
    ASSERT_TRUE(map.ok()) << map.error().display_chain();
    EXPECT_EQ(map->at(dj::JavaOs::Linux).at(dj::JavaArch::X86_64).size(), 1u);
    // Eleven empty first pages, and linux/amd64's first page and its empty second.
    EXPECT_EQ(azul.listing_requests(), 13u);
}

TEST_F(ManagedSetup, InstallsProbesAndRecordsTheRuntime) {
    add_package("u17", "zulu17", "17.0.9", {17, 0, 9});
    azul.serve();
    auto [tx, rx] = rt::Watch<Step>::channel(Step::Idle);
    auto id = setup("u17", std::move(tx));
    ASSERT_TRUE(id.ok()) << id.error().display_chain();

    const fs::path java = root / "managed_javas" / "zulu17" / "bin" / "java";
    auto row = f.row(java.string());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, *id);
    EXPECT_EQ(row->type, "managed");
    EXPECT_EQ(row->full_version, "17.0.9");
    EXPECT_EQ(row->vendor, "Azul Systems, Inc.");
    // The downloaded archive is removed once the runtime is unpacked.
    EXPECT_FALSE(fs::exists(root / "temp" / "zulu17-linux_x64.zip"));
    // The caller's channel saw the last value and was closed.
    EXPECT_EQ(rx.borrow_and_update(), Step::Done);
    EXPECT_FALSE(f.await(rx.changed()).ok());
    // The service keeps its own progress value, which still reads `Done` after the caller's
    // channel has closed.
    EXPECT_EQ(f.await(service->setup_progress()), Step::Done);
}

// The archive is fetched below `temp` only once a running cache cleanup has ended.
TEST_F(ManagedSetup, WaitsForACacheCleanupBeforeUsingTemp) {
    add_package("u17", "zulu17", "17.0.9", {17, 0, 9});
    azul.serve();
    // Service and app come in as by-value parameters and not as captures: parameters are copied
    // into the coroutine's frame, while captures would live in the lambda object. The result is
    // empty on success and the error text otherwise.
    auto installing = [](std::shared_ptr<managed::ManagedService> service, AppHandle app) -> rt::Task<std::string> {
        auto setting_up = service->setup_managed(dj::JavaOs::Linux, dj::JavaArch::X86_64, ManagedJavaVendor::Azul, "u17",
                                                 app, std::nullopt);
        auto installed = co_await std::move(setting_up);
        co_return installed.ok() ? std::string() : installed.error().display_chain();
    };
    // The helper is given a way to run tasks on the fixture's runtime, then reports whether the
    // setup waited for the cleanup and what it returned.
    const auto held = tarnel::testing::run_under_cleanup([&](auto task) { return f.await(std::move(task)); }, app,
                                                         installing(service, app));
    EXPECT_TRUE(held.waited);
    EXPECT_EQ(held.outcome, "");
    EXPECT_TRUE(fs::exists(root / "managed_javas" / "zulu17" / "bin" / "java"));
}

TEST_F(ManagedSetup, ChecksumMismatchRefusesAndRemovesTheArchive) {
    auto& p = add_package("u17", "zulu17", "17.0.9", {17, 0, 9});
    // 64 hex digits have the right shape for a SHA-256, so the refusal comes from comparing the
    // hashes and not from reading the text.
    p.sha256 = std::string(64, 'a');
    azul.serve();
    auto id = setup("u17");
    ASSERT_FALSE(id.ok());
    EXPECT_TRUE(id.error().is<net::DownloadError>()) << id.error().display_chain();
    EXPECT_EQ(id.error().find<net::DownloadError>()->kind(), net::DownloadErrorKind::ChecksumMismatch);
    EXPECT_FALSE(fs::exists(root / "temp" / "zulu17-linux_x64.zip"));
    EXPECT_FALSE(fs::exists(root / "managed_javas" / "zulu17"));
    EXPECT_TRUE(f.rows().empty());
    // A failed setup leaves the progress at the step it had reached.
    EXPECT_EQ(f.await(service->setup_progress()).kind, Step::Kind::Downloading);
}

TEST_F(ManagedSetup, WithoutAPublishedChecksumTheArchiveIsUsedAsIs) {
    add_package("u17", "zulu17", "17.0.9", {17, 0, 9}, false);
    azul.serve();
    auto id = setup("u17");
    ASSERT_TRUE(id.ok()) << id.error().display_chain();
}

// Details that cannot be had or read fail the setup before the download (the
// next setup asks again); only details without any checksum install unverified.
TEST_F(ManagedSetup, PackageDetailsDecideBetweenFailureAndAnUnverifiedInstall) {
    // `details` is the vendor's answer for the single package, and `fault` can break the
    // connection instead. Cases install nothing unless they say so.
    struct Case {
        const char* name;
        testkit::FakeResponse details;
        testkit::FakeFault fault = testkit::FakeFault::None;
        bool installs = false;
    };
    const Case cases[] = {
        {"server error", testkit::FakeResponse::with_status(500)},
        {"not found", testkit::FakeResponse::with_status(404)},
        {"connection reset", testkit::FakeResponse::json("{}"), testkit::FakeFault::Reset},
        {"not JSON", testkit::FakeResponse::text("<html>maintenance</html>")},
        {"not an object", testkit::FakeResponse::json(R"(["sha256_hash"])")},
        {"checksum of the wrong type", testkit::FakeResponse::json(R"({"sha256_hash": 42})")},
        {"checksum that is no SHA-256", testkit::FakeResponse::json(R"({"sha256_hash": "abc"})")},
        {"no checksum", testkit::FakeResponse::json(R"({"package_uuid": "u17"})"), testkit::FakeFault::None, true},
        {"null checksum", testkit::FakeResponse::json(R"({"sha256_hash": null})"), testkit::FakeFault::None, true},
    };
    add_package("u17", "zulu17", "17.0.9", {17, 0, 9});
    for (const auto& c : cases) {
        azul.serve();
        // Has to follow `serve`, which sets up the regular answers; this replaces just the details
        // route.
        azul.server.route("GET", "/metadata/v1/zulu/packages/u17", c.details).fault(c.fault);
        // Drops the requests of earlier cases so that the archive count below belongs to this
        // setup alone.
        azul.server.clear_requests();
        auto id = setup("u17");
        EXPECT_EQ(id.ok(), c.installs) << c.name << ": " << (id.ok() ? *id : id.error().display_chain());
        EXPECT_EQ(azul.archive_requests() > 0, c.installs) << c.name;  // failures touch no archive
        EXPECT_EQ(f.rows().size(), c.installs ? 1u : 0u) << c.name;
        if (c.installs) {
            // Files and row are both cleared, since the next case expects an empty table and a
            // fresh install.
            fs::remove_all(root / "managed_javas");
            f.exec("DELETE FROM Java");
            continue;
        }
        // Retried next time: with the details back, the same setup installs.
        azul.serve();
        // No new service is created, so this also shows that the failed details were not
        // remembered.
        auto again = setup("u17");
        ASSERT_TRUE(again.ok()) << c.name << ": " << again.error().display_chain();
        fs::remove_all(root / "managed_javas");
        f.exec("DELETE FROM Java");
    }
}

TEST_F(ManagedSetup, UnknownPackagesFailBeforeAnyDownload) {
    add_package("u17", "zulu17", "17.0.9", {17, 0, 9});
    azul.serve();
    auto [tx, rx] = rt::Watch<Step>::channel(Step::Idle);
    auto id = setup("nope", std::move(tx));
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().display(), "No version for id: nope");
    // The sender was dropped without a value being sent, so waiting reports a closed channel and
    // the caller is not left hanging.
    EXPECT_FALSE(f.await(rx.changed()).ok());
    auto arch = f.await(service->setup_managed(dj::JavaOs::Linux, dj::JavaArch::Arm32, ManagedJavaVendor::Azul, "u17",
                                               app, std::nullopt));
    ASSERT_FALSE(arch.ok());
    EXPECT_EQ(arch.error().display(), "No version for id: u17");  // listed, but empty
    EXPECT_EQ(azul.archive_requests(), 0u);
    // The id is looked up before the first step is reported.
    EXPECT_EQ(f.await(service->setup_progress()), Step::Idle);
}

TEST_F(ManagedSetup, SetupsOfOnePackageRunOneAfterTheOther) {
    add_package("u17", "zulu17", "17.0.9", {17, 0, 9});
    azul.serve();
    // Both tasks exist before either is awaited, so `join_all` has them in flight together.
    std::vector<rt::Task<Result<std::string>>> setups;
    for (int i = 0; i < 2; ++i)
        setups.push_back(service->setup_managed(dj::JavaOs::Linux, dj::JavaArch::X86_64, ManagedJavaVendor::Azul,
                                                "u17", app, std::nullopt));
    auto results = f.await(rt::join_all(std::move(setups)));
    for (const auto& r : results) ASSERT_TRUE(r.ok()) << r.error().display_chain();
    // Both installs end at the same binary path, and the upsert keeps the id of an existing row.
    // The second setup therefore returns the first one's id and adds no row.
    EXPECT_EQ(results[0].value(), results[1].value());
    EXPECT_EQ(f.rows().size(), 1u);
}

// An extraction that fails, also part way through the archive, leaves neither
// the archive in `temp` nor a runtime behind.
TEST_F(ManagedSetup, AFailedExtractionLeavesNoArchiveInTemp) {
    // The archives break at different depths: not readable at all, cut off, and readable but
    // refused at its last entry.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> write;  // the served archive, published without a checksum
    };
    const Case cases[] = {
        {"not an archive", [](const fs::path& p) { std::ofstream(p) << "this is not an archive"; }},
        {"cut short",
         [](const fs::path& p) {
             test::write_zip(p, test::fake_runtime("zulu17"));
             // A zip keeps its directory of entries at the end of the file, so cutting it in half
             // loses the list of what it holds.
             fs::resize_file(p, fs::file_size(p) / 2);
         }},
        {"refused after the runtime's files",
         [](const fs::path& p) {
             auto entries = test::fake_runtime("zulu17");
             // An absolute link behind the regular entries, so the runtime's files come first and
             // have to be cleaned up.
             entries.push_back({"zulu17/lib/link", "/etc/passwd", 0777, true});
             test::write_zip(p, entries);
         }},
    };
    for (const auto& c : cases) {
        azul.packages.clear();
        // Published without a checksum because the next line overwrites the archive; a stale hash
        // would stop the setup at the download and the extraction would not run.
        auto& p = add_package("u17", "zulu17", "17.0.9", {17, 0, 9}, false);
        c.write(p.archive);
        azul.serve();
        auto id = setup("u17");
        ASSERT_FALSE(id.ok()) << c.name;
        // Guards the meaning of the test: the failure came after the download and not from the
        // catalogue or the details.
        EXPECT_GT(azul.archive_requests(), 0u) << c.name;  // the archive was fetched
        EXPECT_FALSE(fs::exists(root / "temp" / "zulu17-linux_x64.zip")) << c.name;
        EXPECT_FALSE(fs::exists(root / "managed_javas" / "zulu17")) << c.name;
        EXPECT_TRUE(f.rows().empty()) << c.name;
        azul.server.clear_requests();
    }
}

TEST_F(ManagedSetup, ARuntimeThatFailsTheProbeIsNotRecorded) {
    // The catalogue promises 17.0.9, but the runtime itself reports a text that is no version.
    // What the binary says decides, not the vendor's listing.
    add_package("u17", "zulu17", "not-a-version", {17, 0, 9});
    azul.serve();
    auto id = setup("u17");
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().display(), "Could not get bin info for main binary: " +
                                        text::debug_quote((root / "managed_javas/zulu17/bin/java").string()));
    EXPECT_TRUE(f.rows().empty());
    // `Done` is reported when unpacking has finished, before the probe, so it does not by itself
    // mean that the runtime was recorded. The setup's result tells that.
    EXPECT_EQ(f.await(service->setup_progress()), Step::Done);
}

}  // namespace
}  // namespace tarnel::java
