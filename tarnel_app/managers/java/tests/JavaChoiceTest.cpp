/*
 * Checks how a Java is chosen for a profile or a server version, against a real database but with
 * fakes for all that would leave the process. The fake checker answers probes by path, the fake
 * service records setups instead of downloading, and the held manifest answers from a fixture
 * field. The fixture plugs the three into the app's Java manager, so a test steers an outcome by
 * changing rows, the catalogue, probe answers or the manifest. Results are read back from the
 * returned values, the rows and the invalidation events.
 */
#include "tarnel_app/managers/java/JavaManager.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/tests/support/TestApp.hpp"
#include "tarnel_app/tests/support/JavaTestSupport.hpp"
#include "tarnel_repos/db/Java.hpp"

namespace tarnel::java {
namespace {

namespace dj = domain::java;
using P = java::SystemJavaProfileName;

// `version` must parse, since the result is dereferenced unchecked.
ManagedJavaVersion package(const std::string& id, const std::string& version) {
    return {id, "zulu " + version, "https://example.invalid/" + id, *dj::JavaVersion::try_from(version)};
}

// Lists a fixed catalogue; a setup records the package as a managed row at
// /managed/<id>/bin/java and reports Done.
class FakeManagedService final : public ManagedJavaService {
public:
    ManagedJavaOsMap catalogue;
    std::vector<std::string> setups;
    // When false, a setup still reports success but returns an id that no row has.
    bool record_row = true;

    rt::Task<Result<ManagedJavaOsMap>> get_versions_for_vendor(ManagedJavaVendor) override { co_return catalogue; }
    rt::Task<Result<std::string>> setup_managed(dj::JavaOs, dj::JavaArch, ManagedJavaVendor, std::string id,
                                                AppHandle app, std::optional<StepSender> progress) override {
        // Noted before anything can fail, so `setups` shows every attempt.
        setups.push_back(id);
        if (progress) (void)progress->send(Step::Done);
        if (!record_row) co_return std::string("no-such-row");
        const std::string path = "/managed/" + id + "/bin/java";
        // The row is stored with version 0.0.0, so the 17.0.8 that the install test sees can only
        // come from the probe that follows.
        auto create = app->db_client->java().create(path, 0, "0.0.0", "managed", "linux", "x64", "Azul");
        CO_TRY(auto row, co_await create.exec());
        co_return row.id;
    }
};

// The manifest a test holds, failing while `fails` is set; counts its reads.
class HeldManifest final : public VersionManifest {
public:
    // Keeps references, not copies: when a test assigns a new manifest or sets the failure flag,
    // the next read sees it without a new object being installed.
    HeldManifest(const std::vector<ManifestJavaEntry>& entries, const bool& fails, int& fetches)
        : entries_(entries), fails_(fails), fetches_(fetches) {}
    rt::Task<Result<std::vector<ManifestJavaEntry>>> java_entries(AppHandle) const override {
        // Counted before the failure check, so failed reads count too.
        ++fetches_;
        if (fails_) co_return Error::msg("connection refused");
        co_return entries_;
    }

private:
    const std::vector<ManifestJavaEntry>& entries_;
    const bool& fails_;
    int& fetches_;
};

struct JavaChoice : ::testing::Test {
    test::DbFixture f;
    // The app gets the sending half and the fixture keeps the receiving one, which `invalidations`
    // empties.
    std::pair<InvalidationSender, rt::Broadcast<InvalidationEvent>::Receiver> channel =
        rt::Broadcast<InvalidationEvent>::channel(16);
    AppHandle app;
    std::shared_ptr<test::FakeChecker> checker = std::make_shared<test::FakeChecker>();
    std::shared_ptr<FakeManagedService> managed = std::make_shared<FakeManagedService>();
    std::vector<ManifestJavaEntry> manifest;
    bool manifest_fails = false;
    int manifest_fetches = 0;

    JavaChoice() {
        app = tarnel::testing::make_test_app(std::move(channel.first), std::make_shared<repos::DbClient>(f.db), f.dir.path());
        auto java = app->java_manager(app);
        java->set_checker(checker);
        java->set_managed_service(managed);
        // Passes the fixture's own fields, which the manifest goes on reading by reference.
        java->set_version_manifest(std::make_shared<const HeldManifest>(manifest, manifest_fails, manifest_fetches));
    }
    ManagerRef<java::JavaManager> java() { return app->java_manager(app); }
    // Takes out all that is pending, so a second call gives only what came since. Received errors
    // are skipped.
    std::vector<std::string> invalidations() {
        std::vector<std::string> keys;
        while (auto e = channel.second.try_recv())
            if (e->ok()) keys.push_back((*e)->key);
        return keys;
    }
    Result<std::string> server_java(const std::string& version, std::optional<std::string> loader = std::nullopt) {
        return f.await(java::find_java_for_server_version(java(), version, std::move(loader)));
    }
};

TEST_F(JavaChoice, AvailableJavasByMajorInTableOrder) {
    EXPECT_TRUE(f.await(java::get_available_javas(java()))->empty());
    f.add_java("/a", "1.8.0_302");
    f.add_java("/b", "17.0.9", "local", "x64", false);
    f.add_java("/c", "17.0.1", "custom");
    auto javas = f.await(java::get_available_javas(java()));
    ASSERT_TRUE(javas.ok());
    // Three rows but two majors: 8 and 17.
    ASSERT_EQ(javas->size(), 2u);
    ASSERT_EQ(javas->at(17).size(), 2u);
    // `/b` comes first because it was added first, not because 17.0.9 is the newer version. Being
    // invalid does not hide it; the flag is only passed on.
    EXPECT_EQ(javas->at(17)[0].component.path, "/b");
    EXPECT_FALSE(javas->at(17)[0].is_valid);
    EXPECT_EQ(javas->at(17)[1].component.type, JavaComponentType::Custom);
    // `1.8.0_302` is filed under major 8, with the update number as its patch.
    EXPECT_EQ(javas->at(8)[0].component.version.patch, "302");

    // A kind outside the three words: a Java the user added, not up to date until probed again.
    f.add_java("/d", "21", "weird");
    auto again = f.await(java::get_available_javas(java()));
    ASSERT_TRUE(again.ok()) << again.error().display();
    ASSERT_EQ(again->at(21).size(), 1u);
    EXPECT_EQ(again->at(21)[0].component.type, JavaComponentType::Custom);
    EXPECT_FALSE(again->at(21)[0].is_valid);
}

// Follows one runtime through three probe results: the right major, another major, and no answer.
// Only the last one changes the database.
TEST_F(JavaChoice, UsableJavaIsProbedAgainAndCleanedUpWhenBroken) {
    EXPECT_FALSE(*f.await(java::get_usable_java_for_profile_name(java(), P::Gamma)));  // unassigned

    const std::string id = f.add_java("/j/17", "17.0.1", "custom");
    // Three profiles share the runtime, one of them not a system profile, to show below that a
    // broken runtime is taken from all.
    f.assign(java::to_string(P::Gamma), id);
    f.assign(java::to_string(P::Beta), id);
    f.assign("mine", id);
    checker->set("/j/17", "17.0.4");
    auto usable = f.await(java::get_usable_java_for_profile_name(java(), P::Gamma));
    ASSERT_TRUE(usable.ok() && *usable);
    EXPECT_EQ((*usable)->version.to_string(), "17.0.4");  // as probed, not as stored
    EXPECT_EQ((*usable)->type, JavaComponentType::Custom);

    // A runtime that now reports another major is not usable, but stays assigned.
    checker->set("/j/17", "21");
    // Gamma needs Java 17, so a runtime that now reports 21 gives an empty result, not an error.
    EXPECT_FALSE(*f.await(java::get_usable_java_for_profile_name(java(), P::Gamma)));
    EXPECT_EQ(f.java_of(java::to_string(P::Gamma)), id);
    EXPECT_TRUE(f.row("/j/17")->is_valid);

    // A runtime that fails the probe loses every assignment and its validity.
    checker->remove("/j/17");
    EXPECT_FALSE(*f.await(java::get_usable_java_for_profile_name(java(), P::Gamma)));
    for (const char* name : {"mine", "__vxl_system_java_profile__gamma", "__vxl_system_java_profile__beta"})
        EXPECT_FALSE(f.java_of(name)) << name;
    EXPECT_FALSE(f.row("/j/17")->is_valid);
    // The assignment is gone by now, so the next lookup has nothing to probe and the count stays
    // the same.
    const auto probes = checker->probed().size();
    EXPECT_FALSE(*f.await(java::get_usable_java_for_profile_name(java(), P::Gamma)));
    EXPECT_EQ(checker->probed().size(), probes);

    f.exec("DELETE FROM JavaProfile WHERE name = '__vxl_system_java_profile__delta'");
    // A missing profile row is an error, while a profile without a Java is just an empty result.
    EXPECT_EQ(f.await(java::get_usable_java_for_profile_name(java(), P::Delta)).error().display(), "Profile not found");
}

TEST_F(JavaChoice, ManagedInstallAssignsTheTargetAndEveryUnassignedProfileItSatisfies) {
    // Two packages satisfy Gamma. The first in the list is taken, `zulu17`, although `zulu17b` has
    // the higher version.
    managed->catalogue[dj::JavaOs::Linux][*dj::get_current_arch()] = {package("zulu11", "11.0.20"),
                                                                      package("zulu17", "17.0.8"),
                                                                      package("zulu17b", "17.0.9")};
    // Only this path answers a probe, so picking another package would fail as not runnable.
    checker->set("/managed/zulu17/bin/java", "17.0.8");
    const std::string other = f.add_java("/other/17", "17.0.1");
    f.assign(java::to_string(P::GammaSnapshot), other);
    f.assign(java::to_string(P::Gamma), other);  // replaced by the install
    auto [tx, rx] = rt::Watch<Step>::channel(Step::Idle);

    auto installed = f.await(java::require_java_install(java(), P::Gamma, std::move(tx)));
    ASSERT_TRUE(installed.ok()) << installed.error().display();
    EXPECT_EQ(installed->path, "/managed/zulu17/bin/java");
    EXPECT_EQ(installed->version.to_string(), "17.0.8");
    EXPECT_EQ(managed->setups, std::vector<std::string>{"zulu17"});
    EXPECT_EQ(rx.borrow(), Step::Done);
    const std::string id = f.row("/managed/zulu17/bin/java")->id;
    EXPECT_EQ(f.java_of(java::to_string(P::Gamma)), id);
    // Beta had no Java and is satisfied by 17, so it receives the new runtime as well.
    EXPECT_EQ(f.java_of(java::to_string(P::Beta)), id);
    // Already assigned and not the target of the install, so it keeps its Java.
    EXPECT_EQ(f.java_of(java::to_string(P::GammaSnapshot)), other);
    // Also unassigned, but Delta needs Java 21.
    EXPECT_FALSE(f.java_of(java::to_string(P::Delta)));
    // Two profiles changed, yet one event announces both.
    EXPECT_EQ(invalidations(), std::vector<std::string>{"java.getJavaProfiles"});
}

TEST_F(JavaChoice, ManagedInstallFailures) {
    // Nothing for this system: no download, and the progress channel closes.
    managed->catalogue[dj::JavaOs::MacOs][dj::JavaArch::Arm64] = {package("mac17", "17")};
    auto [tx, rx] = rt::Watch<Step>::channel(Step::Idle);
    auto none = f.await(java::require_java_install(java(), P::Gamma, std::move(tx)));
    EXPECT_EQ(none.error().display(), "unable to find automatically installable java version");
    EXPECT_TRUE(managed->setups.empty());
    // No step was sent, and the sender is gone once the call has returned, so waiting for a change
    // fails instead of hanging.
    EXPECT_FALSE(f.await(rx.changed()).ok());

    // The system now has a package, but 21 does not satisfy Gamma.
    managed->catalogue[dj::JavaOs::Linux][*dj::get_current_arch()] = {package("zulu21", "21")};
    EXPECT_EQ(f.await(java::require_java_install(java(), P::Gamma, std::nullopt)).error().display(),
              "unable to find automatically installable java version");
    // Delta accepts 21, so the setup runs and records its row; then the probe fails, as the
    // checker knows nothing of that path.
    auto unrunnable = f.await(java::require_java_install(java(), P::Delta, std::nullopt));
    EXPECT_EQ(unrunnable.error().display(), "downloaded java was not runnable");
    managed->record_row = false;
    EXPECT_EQ(f.await(java::require_java_install(java(), P::Delta, std::nullopt)).error().display(),
              "downloaded java was not present in db");
    // No failed install so far announced a change of profiles.
    EXPECT_TRUE(invalidations().empty());

    // The default service of this build refuses.
    java()->set_managed_service(unavailable_managed_java_service());
    EXPECT_FALSE(f.await(java::require_java_install(java(), P::Delta, std::nullopt)).ok());
}

TEST_F(JavaChoice, ServerRequirementFromTheManifest) {
    // Covers two usable entries, one without a runtime name and one whose name matches no profile.
    manifest = {{"1.16.5", "java-runtime-alpha"}, {"1.20.4", "java-runtime-gamma"}, {"b1.7", std::nullopt},
                {"future", "java-runtime-zeta"}};
    auto required = [&](const std::string& v, std::optional<std::string> loader = std::nullopt) {
        return f.await(java::required_profile_for_server_version(java(), v, std::move(loader)));
    };
    EXPECT_EQ(required("1.16.5", "forge"), P::LegacyFixed1);
    // Forge on 1.16.5 is decided by a fixed rule, before the manifest is read.
    EXPECT_EQ(manifest_fetches, 0);
    // The same game version with another loader, or with none, goes by the manifest.
    EXPECT_EQ(required("1.16.5", "fabric"), P::Alpha);
    EXPECT_EQ(required("1.16.5"), P::Alpha);
    EXPECT_EQ(required("1.20.4"), P::Gamma);
    // Versions are compared exactly: a trailing space is enough to find nothing.
    EXPECT_FALSE(required("1.20.4 "));
    EXPECT_FALSE(required("b1.7"));
    EXPECT_FALSE(required("future"));
    manifest_fails = true;
    // An unreadable manifest gives no requirement instead of an error. This version was answered
    // with Gamma above, so the earlier answer is not reused.
    EXPECT_FALSE(required("1.20.4"));
}

TEST_F(JavaChoice, ServerJavaFallsBackToTheNewestValidJava) {
    EXPECT_EQ(server_java("unknown").error().display(), "No Java installation found. Please install Java first.");
    f.add_java("/j/8", "8");
    f.add_java("/j/17a", "17.0.1");
    f.add_java("/j/17b", "17.0.9");
    f.add_java("/j/21", "21", "local", "x64", false);
    // Java 21 is marked invalid and passed over, which leaves 17 as the highest major. Within it
    // the first row wins, so the result is 17.0.1 and not 17.0.9.
    EXPECT_EQ(*server_java("unknown"), "/j/17a");
    manifest_fails = true;
    // Without the manifest the requirement is unknown, so the same fallback applies.
    EXPECT_EQ(*server_java("1.20.4"), "/j/17a");
}

// Walks through the sources in order of preference: the assigned Java after a probe, then an
// installed one that fits, then a managed install if the settings allow it.
TEST_F(JavaChoice, ServerJavaForARequiredProfile) {
    manifest = {{"1.20.4", "java-runtime-gamma"}};
    // An installed compatible Java is used as stored: not probed, not assigned.
    f.add_java("/j/8u312", "1.8.0_312");
    f.add_java("/j/17", "17.0.1");
    EXPECT_EQ(*server_java("1.20.4"), "/j/17");
    EXPECT_FALSE(f.java_of(java::to_string(P::Gamma)));
    EXPECT_TRUE(checker->probed().empty());

    // Forge 1.16.5 needs Java 8 below update 312.
    f.exec("UPDATE AppConfiguration SET autoManageJavaSystemProfiles = 0");
    // `/j/8u312` is installed but does not count, since update 312 is already too new for this
    // profile.
    EXPECT_EQ(server_java("1.16.5", "forge").error().display(),
              "Minecraft 1.16.5 servers require a LegacyFixed1 Java which is not installed. Install a compatible Java "
              "or enable automatic Java management.");
    f.add_java("/j/8u302", "1.8.0_302");
    // Update 302 is below 312, so this row satisfies the profile.
    EXPECT_EQ(*server_java("1.16.5", "forge"), "/j/8u302");

    // The assigned Java wins after a fresh probe.
    const std::string assigned = f.add_java("/j/17-assigned", "17.0.5");
    f.assign(java::to_string(P::Gamma), assigned);
    // The assigned Java is probed, unlike the merely installed ones, so the checker must know its
    // path.
    checker->set("/j/17-assigned", "17.0.5");
    // `/j/17` fits too and stands earlier in the table, but the assignment goes first.
    EXPECT_EQ(*server_java("1.20.4"), "/j/17-assigned");

    // Nothing installed and no automatic management.
    manifest = {{"1.21", "java-runtime-delta"}};
    EXPECT_EQ(server_java("1.21").error().display(),
              "Minecraft 1.21 servers require a Delta Java which is not installed. Install a compatible Java or enable "
              "automatic Java management.");
    // With it, a managed runtime is installed.
    f.exec("UPDATE AppConfiguration SET autoManageJavaSystemProfiles = 1");
    managed->catalogue[dj::JavaOs::Linux][*dj::get_current_arch()] = {package("zulu21", "21.0.1")};
    checker->set("/managed/zulu21/bin/java", "21.0.1");
    EXPECT_EQ(*server_java("1.21"), "/managed/zulu21/bin/java");
    // The install also assigned the runtime to Delta, so a later start finds it there.
    EXPECT_TRUE(f.java_of(java::to_string(P::Delta)));
}

}  // namespace
}  // namespace tarnel::java
