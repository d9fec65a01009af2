#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tarnel_app/tests/support/Files.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/managed/AzulZulu.hpp"
#include "tarnel_app/managers/java/managed/ExtractManagedJava.hpp"
#include "tarnel_app/managers/java/managed/ManagedService.hpp"
#include "tarnel_app/managers/java/probe/JavaCheckClass.hpp"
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
using managed::accepted_name;
using managed::extract_managed_java;
using test::FakeEntry;

unsigned perms(const fs::path& p) {
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(ManagedJavaNames, AcceptanceRule) {
    struct Case {
        const char* raw;
        const char* accepted;  // null: refused
    } cases[] = {
        {"zulu/bin/java", "zulu/bin/java"},
        {"./zulu/bin/", "zulu/bin"},
        {"zulu//lib/./x", "zulu/lib/x"},
        {"zulu/a/../b", "zulu/b"},
        {"zulu\\..\\x", "zulu\\..\\x"},  // a backslash is an ordinary character
        {"", ""},
        {"/etc/passwd", nullptr},
        {"../evil", nullptr},
        {"zulu/../../evil", nullptr},
        {"a/b/../../../c", nullptr},
    };
    for (const auto& c : cases) {
        auto got = accepted_name(c.raw);
        if (!c.accepted) {
            EXPECT_FALSE(got) << c.raw;
        } else {
            ASSERT_TRUE(got) << c.raw;
            EXPECT_EQ(got->string(), c.accepted) << c.raw;
        }
    }
    EXPECT_FALSE(accepted_name(std::string("zulu/a\0b", 8)));
}

TEST(ManagedJavaNames, VersionFolder) {
    struct Case {
        const char* name;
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
    };
    for (const auto& c : cases) {
        auto got = managed::version_folder_name(c.name);
        if (!c.folder) EXPECT_FALSE(got) << c.name;
        else EXPECT_EQ(got.value_or("<none>"), c.folder) << c.name;
    }
}

struct Extraction : ::testing::Test {
    testing::TempDir dir;
    fs::path target = dir.path() / "runtime" / "managed_javas";
    fs::path archive = dir.path() / "pkg.zip";
    std::pair<StepSender, StepReceiver> channel = rt::Watch<Step>::channel(Step::Idle);
    std::shared_ptr<StepSender> progress = std::make_shared<StepSender>(std::move(channel.first));

    Result<fs::path> extract(const std::vector<FakeEntry>& entries, const std::string& name = "zulu17-ca-jre.zip") {
        test::write_zip(archive, entries);
        return extract_managed_java(target, name, archive, progress);
    }
    Step last() { return channel.second.borrow(); }
};

TEST_F(Extraction, SingleRootLandsInTheTargetWithMaskedModes) {
    auto entries = test::fake_runtime("zulu17");
    entries[2].mode = 04755;                              // set-user-ID on bin/java
    entries.push_back({"zulu17/lib/shared", "x", 03775});  // set-group-ID and sticky
    entries.push_back({"zulu17/conf/", "", 01777});
    auto main = extract(entries);
    ASSERT_TRUE(main.ok()) << main.error().display_chain();
    EXPECT_EQ(*main, target / "zulu17/bin/java");
    EXPECT_EQ(perms(target / "zulu17/bin/java"), 0755u);
    EXPECT_EQ(perms(target / "zulu17/lib/shared"), 0775u);
    EXPECT_EQ(perms(target / "zulu17/conf"), 0777u);
    EXPECT_EQ(tarnel::testing::slurp_file(target / "zulu17/lib/modules"), "module bytes");
    EXPECT_EQ(last(), Step::extracting(entries.size() - 1, entries.size()));
}

TEST_F(Extraction, SeveralRootsLandInAFolderNamedAfterThePackage) {
    auto entries = test::fake_runtime("zulu17");
    entries.push_back({"readme.txt", "hi"});
    auto main = extract(entries, "zulu17-ca-jre.zip");
    ASSERT_TRUE(main.ok()) << main.error().display_chain();
    EXPECT_EQ(*main, target / "zulu17-ca-jre/zulu17/bin/java");
    EXPECT_EQ(tarnel::testing::slurp_file(target / "zulu17-ca-jre/readme.txt"), "hi");
}

TEST_F(Extraction, HostileEntriesAreSkipped) {
    auto entries = test::fake_runtime("zulu17");
    entries.push_back({"zulu17/../../../escaped", "bad"});
    entries.push_back({"/tmp/absolute-from-zip", "bad"});
    entries.push_back({"../escaped-too", "bad"});
    entries.push_back({"zulu17/x/../kept", "good"});
    auto main = extract(entries, "pkg.zip");
    ASSERT_TRUE(main.ok()) << main.error().display_chain();
    // The hostile names still take part in the single-root test.
    const fs::path root = target / "pkg";
    EXPECT_EQ(*main, root / "zulu17/bin/java");
    EXPECT_EQ(tarnel::testing::slurp_file(root / "zulu17/kept"), "good");
    EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
    EXPECT_FALSE(fs::exists(target / "escaped"));
    EXPECT_FALSE(fs::exists(dir.path() / "runtime" / "escaped-too"));
    EXPECT_FALSE(fs::exists("/tmp/absolute-from-zip"));
    // The last accepted entry reported progress, the refused ones did not.
    EXPECT_EQ(last(), Step::extracting(entries.size() - 1, entries.size()));
}

TEST_F(Extraction, RefusedFirstEntryFailsBeforeAnythingIsCreated) {
    auto entries = test::fake_runtime("zulu17");
    entries.insert(entries.begin(), FakeEntry{"../zulu17/bin/java", "x"});
    auto main = extract(entries);
    ASSERT_FALSE(main.ok());
    EXPECT_EQ(main.error().display(), "Invalid zip. Cannot get enclosed name for item 0 of zip");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(Extraction, LinksBecomeFilesAndTheLastJavaWins) {
    auto entries = test::fake_runtime("zulu17");
    entries.push_back({"zulu17/lib/link", "../../../../etc/passwd", 0777, true});
    entries.push_back({"zulu17/Contents/Home/bin/java", "#!/bin/sh\n", 0755});
    entries.push_back({"zulu17/bin/javac", "", 0755});
    auto main = extract(entries);
    ASSERT_TRUE(main.ok()) << main.error().display_chain();
    EXPECT_EQ(*main, target / "zulu17/Contents/Home/bin/java");
    const fs::path link = target / "zulu17/lib/link";
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(tarnel::testing::slurp_file(link), "../../../../etc/passwd");
    EXPECT_EQ(perms(link), 0777u);
}

TEST_F(Extraction, KeepsFilesOfTheSameSizeAndRewritesOthers) {
    auto entries = test::fake_runtime("zulu17");
    entries.push_back({"zulu17/same", "abc"});
    entries.push_back({"zulu17/other", "abc"});
    fs::create_directories(target / "zulu17");
    std::ofstream(target / "zulu17/same") << "xyz";
    std::ofstream(target / "zulu17/other") << "longer";
    ASSERT_TRUE(extract(entries).ok());
    EXPECT_EQ(tarnel::testing::slurp_file(target / "zulu17/same"), "xyz");
    EXPECT_EQ(tarnel::testing::slurp_file(target / "zulu17/other"), "abc");
}

TEST_F(Extraction, FailuresNameTheirCause) {
    auto no_java = extract({{"zulu17/", ""}, {"zulu17/lib/x", "1"}});
    ASSERT_FALSE(no_java.ok());
    EXPECT_EQ(no_java.error().display(), "No main binary found");
    EXPECT_TRUE(fs::exists(target / "zulu17/lib/x"));

    auto empty_name = extract({{"", ""}, {"zulu17/bin/java", "x"}});
    ASSERT_FALSE(empty_name.ok());
    EXPECT_EQ(empty_name.error().display(), "No root component");

    auto missing = extract_managed_java(target, "x.zip", dir.path() / "missing.zip", progress);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(),
              "Could not open downloaded file: " + text::debug_quote((dir.path() / "missing.zip").string()));

    std::ofstream(dir.path() / "junk.zip") << "this is not an archive";
    auto junk = extract_managed_java(target, "x.zip", dir.path() / "junk.zip", progress);
    ASSERT_FALSE(junk.ok());
    EXPECT_EQ(junk.error().display(),
              "Could not open downloaded file as zip: " + text::debug_quote((dir.path() / "junk.zip").string()));

    // No receiver left: the first progress value ends the extraction.
    channel.second = rt::Watch<Step>::channel(Step::Idle).second;
    auto closed = extract(test::fake_runtime("zulu17"));
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error().display(), "channel closed");
}

TEST_F(Extraction, TarGzArchivesToo) {
    auto entries = test::fake_runtime("zulu21");
    entries[2].mode = 06755;
    test::write_tar_gz(dir.path() / "pkg.tar.gz", entries);
    auto main = extract_managed_java(target, "zulu21.tar.gz", dir.path() / "pkg.tar.gz", progress);
    ASSERT_TRUE(main.ok()) << main.error().display_chain();
    EXPECT_EQ(*main, target / "zulu21/bin/java");
    EXPECT_EQ(perms(*main), 0755u);
}

// The service against a fake vendor on loopback.
struct ManagedSetup : ::testing::Test {
    test::DbFixture f;
    std::pair<InvalidationSender, rt::Broadcast<InvalidationEvent>::Receiver> channel =
        rt::Broadcast<InvalidationEvent>::channel(256);
    AppHandle app;
    test::FakeAzul azul;
    std::shared_ptr<managed::ManagedService> service;
    fs::path root;

    void SetUp() override {
        if (java_check_class().empty()) GTEST_SKIP() << "built without a JDK";
        root = fs::canonical(f.dir.path());
        app = tarnel::testing::make_test_app(std::move(channel.first), std::make_shared<repos::DbClient>(f.db), root);
        service = std::make_shared<managed::ManagedService>(azul.server.base_url());
        app->java_manager(app)->set_managed_service(service);
    }
    // Adds a zip package holding a fake runtime of `version` under `top`.
    test::FakeAzul::Package& add_package(const std::string& uuid, const std::string& top, const std::string& version,
                                         std::vector<unsigned> numbers, bool publish_sha = true) {
        const fs::path archive = f.dir.path() / ("src-" + uuid + ".zip");
        test::write_zip(archive, test::fake_runtime(top, version));
        azul.packages.push_back({uuid, top + "-linux_x64.zip", std::move(numbers), archive,
                                 publish_sha ? std::optional(test::sha256_of(archive)) : std::nullopt});
        return azul.packages.back();
    }
    Result<std::string> setup(const std::string& id, std::optional<StepSender> progress = std::nullopt) {
        return f.await(service->setup_managed(dj::JavaOs::Linux, dj::JavaArch::X86_64, ManagedJavaVendor::Azul, id, app,
                                              std::move(progress)));
    }
};

TEST_F(ManagedSetup, CatalogueIsPagedConvertedAndCached) {
    add_package("u17", "zulu17", "17.0.9", {17, 0, 9, 1});
    add_package("u21", "zulu21", "21", {21});
    add_package("u8", "zulu8", "1.8.0_402", {8, 0, 402});
    azul.page_size = 2;
    azul.serve();
    auto map = f.await(service->get_versions_for_vendor(ManagedJavaVendor::Azul));
    ASSERT_TRUE(map.ok()) << map.error().display_chain();
    ASSERT_EQ(map->size(), 3u);
    for (const auto& [os, arches] : *map) EXPECT_EQ(arches.size(), 4u);
    const auto& linux64 = map->at(dj::JavaOs::Linux).at(dj::JavaArch::X86_64);
    ASSERT_EQ(linux64.size(), 3u);
    EXPECT_EQ(linux64[0].id, "u17");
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
    EXPECT_EQ(azul.listing_requests(), 13u);
}

TEST_F(ManagedSetup, CatalogueFailuresAreNotCached) {
    azul.server.route("GET", "/metadata/v1/zulu/packages/", testkit::FakeResponse::json("[]"));
    auto map = f.await(service->get_versions_for_vendor(ManagedJavaVendor::Azul));
    ASSERT_FALSE(map.ok());
    EXPECT_EQ(map.error().display(), "No pagination header");
    add_package("u21", "zulu21", "21.0.1", {});
    azul.serve();
    map = f.await(service->get_versions_for_vendor(ManagedJavaVendor::Azul));
    ASSERT_FALSE(map.ok());
    EXPECT_EQ(map.error().display(), "No major version found for zulu21-linux_x64.zip");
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
    EXPECT_FALSE(fs::exists(root / "temp" / "zulu17-linux_x64.zip"));
    // The caller's channel saw the last value and was closed.
    EXPECT_EQ(rx.borrow_and_update(), Step::Done);
    EXPECT_FALSE(f.await(rx.changed()).ok());
    EXPECT_EQ(f.await(service->setup_progress()), Step::Done);
}

TEST_F(ManagedSetup, ChecksumMismatchRefusesAndRemovesTheArchive) {
    auto& p = add_package("u17", "zulu17", "17.0.9", {17, 0, 9});
    p.sha256 = std::string(64, 'a');
    azul.serve();
    auto id = setup("u17");
    ASSERT_FALSE(id.ok());
    EXPECT_TRUE(id.error().is<net::DownloadError>()) << id.error().display_chain();
    EXPECT_EQ(id.error().find<net::DownloadError>()->kind(), net::DownloadErrorKind::ChecksumMismatch);
    EXPECT_FALSE(fs::exists(root / "temp" / "zulu17-linux_x64.zip"));
    EXPECT_FALSE(fs::exists(root / "managed_javas" / "zulu17"));
    EXPECT_TRUE(f.rows().empty());
    EXPECT_EQ(f.await(service->setup_progress()).kind, Step::Kind::Downloading);
}

TEST_F(ManagedSetup, WithoutAPublishedChecksumTheArchiveIsUsedAsIs) {
    add_package("u17", "zulu17", "17.0.9", {17, 0, 9}, false);
    azul.serve();
    auto id = setup("u17");
    ASSERT_TRUE(id.ok()) << id.error().display_chain();
}

TEST_F(ManagedSetup, UnknownPackagesFailBeforeAnyDownload) {
    add_package("u17", "zulu17", "17.0.9", {17, 0, 9});
    azul.serve();
    auto [tx, rx] = rt::Watch<Step>::channel(Step::Idle);
    auto id = setup("nope", std::move(tx));
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().display(), "No version for id: nope");
    EXPECT_FALSE(f.await(rx.changed()).ok());
    auto arch = f.await(service->setup_managed(dj::JavaOs::Linux, dj::JavaArch::Arm32, ManagedJavaVendor::Azul, "u17",
                                               app, std::nullopt));
    ASSERT_FALSE(arch.ok());
    EXPECT_EQ(arch.error().display(), "No version for id: u17");  // listed, but empty
    EXPECT_EQ(azul.archive_requests(), 0u);
    EXPECT_EQ(f.await(service->setup_progress()), Step::Idle);
}

TEST_F(ManagedSetup, SetupsOfOnePackageRunOneAfterTheOther) {
    add_package("u17", "zulu17", "17.0.9", {17, 0, 9});
    azul.serve();
    std::vector<rt::Task<Result<std::string>>> setups;
    for (int i = 0; i < 2; ++i)
        setups.push_back(service->setup_managed(dj::JavaOs::Linux, dj::JavaArch::X86_64, ManagedJavaVendor::Azul,
                                                "u17", app, std::nullopt));
    auto results = f.await(rt::join_all(std::move(setups)));
    for (const auto& r : results) ASSERT_TRUE(r.ok()) << r.error().display_chain();
    EXPECT_EQ(results[0].value(), results[1].value());
    EXPECT_EQ(f.rows().size(), 1u);
}

TEST_F(ManagedSetup, ARuntimeThatFailsTheProbeIsNotRecorded) {
    add_package("u17", "zulu17", "not-a-version", {17, 0, 9});
    azul.serve();
    auto id = setup("u17");
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().display(), "Could not get bin info for main binary: " +
                                        text::debug_quote((root / "managed_javas/zulu17/bin/java").string()));
    EXPECT_TRUE(f.rows().empty());
    EXPECT_EQ(f.await(service->setup_progress()), Step::Done);
}

}  // namespace
}  // namespace tarnel::java
