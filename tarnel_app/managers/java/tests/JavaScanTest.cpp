#include "tarnel_app/managers/java/ScanAndSync.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/SystemJavaProfile.hpp"
#include "tarnel_app/tests/support/JavaTestSupport.hpp"
#include "tarnel_repos/DatabaseManager.hpp"
#include "tarnel_repos/engine/RepairDamage.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::java {
namespace {

namespace dj = domain::java;
using P = java::SystemJavaProfileName;

struct JavaScan : ::testing::Test {
    test::DbFixture f;
    test::FakeDiscovery discovery;
    test::FakeChecker checker;

    Result<void> local() { return f.await(scan_and_sync_local(f.db, discovery, checker)); }
    Result<void> custom() { return f.await(scan_and_sync_custom(f.db, checker)); }
    Result<void> managed() { return f.await(scan_and_sync_managed(f.db, discovery, checker)); }
    Result<void> sync() { return f.await(sync_system_java_profiles(f.db)); }
    Result<void> scan(bool auto_manage) {
        return f.await(java::JavaManager::scan_and_sync(f.db, discovery, checker, auto_manage));
    }
    bool valid(const std::string& path) { return f.row(path)->is_valid; }
    // What a start does to the file before the scan.
    void repair() {
        auto c = repos::Connection::open((f.dir.path() / repos::kDatabaseFileName).string(), repos::Connection::kReadWrite);
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(repos::repair_damage(*c, {f.dir.path(), false}).ok());
    }
};

TEST_F(JavaScan, LocalPassRecordsWorkingBinariesAndSettlesTheRest) {
    discovery.system = {"/s/a", "/s/b", "/s/c", "/s/d", "/s/e", "/s/m"};
    checker.set("/s/a", "17.0.2");
    checker.set("/s/e", "21.0.1");
    checker.set("/s/m", "17");
    f.add_java("/s/c", "17");                                             // fails, unused: deleted
    const std::string d = f.add_java("/s/d", "17");                       // fails, used: kept invalid
    f.add_java("/s/e", "21.0.1", "local", "x64", false);                  // passes again: valid
    f.add_java("/s/m", "17", "managed", "x64", false);                    // another pass's row: untouched
    f.add_java("/s/gone1", "17");                                         // not discovered, unused: deleted
    const std::string gone2 = f.add_java("/s/gone2", "17");               // not discovered, used: invalid
    f.add_java("/s/custom-gone", "17", "custom");                         // not a local row: untouched
    f.assign("mine", d);
    f.assign(java::to_string(P::Beta), gone2);

    ASSERT_TRUE(local().ok());
    auto a = f.row("/s/a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->type, "local");
    EXPECT_EQ(a->full_version, "17.0.2");
    EXPECT_TRUE(a->is_valid);
    EXPECT_FALSE(f.row("/s/b"));
    EXPECT_FALSE(f.row("/s/c"));
    EXPECT_FALSE(valid("/s/d"));
    EXPECT_EQ(f.java_of("mine"), d);
    EXPECT_TRUE(valid("/s/e"));
    EXPECT_FALSE(valid("/s/m"));
    EXPECT_EQ(f.row("/s/m")->type, "managed");
    EXPECT_FALSE(f.row("/s/gone1"));
    EXPECT_FALSE(valid("/s/gone2"));
    EXPECT_EQ(f.java_of(java::to_string(P::Beta)), gone2);
    EXPECT_TRUE(valid("/s/custom-gone"));
    // Every discovered binary was probed, the managed one included (probes run together: in any order).
    auto probed = checker.probed();
    std::sort(probed.begin(), probed.end());
    EXPECT_EQ(probed, (std::vector<std::string>{"/s/a", "/s/b", "/s/c", "/s/d", "/s/e", "/s/m"}));
}

TEST_F(JavaScan, LocalPassTwoPathsOfOneRuntimeAndAnEmptyDiscovery) {
    discovery.system = {"/s/x", "/s/x"};
    checker.set("/s/x", "17");
    ASSERT_TRUE(local().ok());
    EXPECT_EQ(f.rows().size(), 1u);
    EXPECT_EQ(checker.probed(), (std::vector<std::string>{"/s/x"}));

    discovery.system.clear();
    ASSERT_TRUE(local().ok());
    EXPECT_TRUE(f.rows().empty());
}

// A type outside its words reads as a Java the user added: the local pass
// leaves it to the custom pass and goes on with the rest, and the custom pass
// probes it like any other.
TEST_F(JavaScan, AnUnreadableTypeIsProbedAsACustomJava) {
    discovery.system = {"/s/a", "/s/odd", "/s/z"};
    checker.set("/s/a", "17");
    checker.set("/s/odd", "21.0.2");
    checker.set("/s/z", "17");
    f.add_java("/s/odd", "17", "weird");
    ASSERT_TRUE(local().ok());
    EXPECT_TRUE(f.row("/s/a"));
    EXPECT_TRUE(f.row("/s/z"));
    ASSERT_TRUE(f.row("/s/odd"));
    EXPECT_EQ(f.row("/s/odd")->type, "custom");
    EXPECT_FALSE(valid("/s/odd"));

    repair();
    ASSERT_TRUE(custom().ok());
    EXPECT_TRUE(valid("/s/odd"));
    EXPECT_EQ(f.row("/s/odd")->full_version, "21.0.2");
    EXPECT_EQ(f.rows().size(), 3u);
}

TEST_F(JavaScan, CustomPassInvalidatesFailuresAndRevalidatesRuntimesThatWorkAgain) {
    f.add_java("/c/ok", "17");
    f.exec("UPDATE Java SET type = 'custom'");
    f.add_java("/c/gone", "17", "custom");
    const std::string used = f.add_java("/c/gone-used", "17", "custom");
    f.add_java("/c/back", "11", "custom", "x64", false);
    f.assign("mine", used);
    checker.set("/c/ok", "17");
    checker.set("/c/back", "17.0.3");

    ASSERT_TRUE(custom().ok());
    EXPECT_TRUE(valid("/c/ok"));
    EXPECT_FALSE(valid("/c/gone"));
    EXPECT_FALSE(valid("/c/gone-used"));
    EXPECT_EQ(f.java_of("mine"), used);
    EXPECT_TRUE(valid("/c/back"));
    EXPECT_EQ(f.row("/c/back")->full_version, "17.0.3");
    EXPECT_EQ(f.row("/c/back")->type, "custom");
    EXPECT_EQ(f.rows().size(), 4u);
}

TEST_F(JavaScan, ManagedPassActsOnProbeValidityAndUse) {
    struct Case {
        const char* path;
        bool probe_passes, valid, used;
        bool kept, valid_after;
    } cases[] = {
        {"/m/fail-valid-unused", false, true, false, false, false},
        {"/m/fail-invalid-unused", false, false, false, false, false},
        {"/m/fail-valid-used", false, true, true, true, false},
        {"/m/fail-invalid-used", false, false, true, true, false},
        {"/m/ok-valid", true, true, false, true, true},
        {"/m/ok-invalid", true, false, true, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = f.add_java(c.path, "17.0.1", "managed", "x64", c.valid);
        if (c.used) f.assign("p" + std::to_string(n++), id);
        if (c.probe_passes) checker.set(c.path, "17.0.2");
    }
    // New runtimes under managed_javas: a working one is recorded, a broken one
    // leaves no trace, and one whose row this run deleted is not re-inserted.
    discovery.managed = {"/m/new", "/m/broken", "/m/fail-valid-unused"};
    checker.set("/m/new", "21");
    ASSERT_TRUE(managed().ok());

    for (const auto& c : cases) {
        auto row = f.row(c.path);
        ASSERT_EQ(row.has_value(), c.kept) << c.path;
        if (!row) continue;
        EXPECT_EQ(row->is_valid, c.valid_after) << c.path;
    }
    EXPECT_EQ(f.row("/m/ok-invalid")->full_version, "17.0.2");  // brought up to date
    EXPECT_EQ(f.row("/m/ok-valid")->full_version, "17.0.1");    // left alone
    EXPECT_EQ(f.row("/m/new")->type, "managed");
    EXPECT_TRUE(valid("/m/new"));
    EXPECT_FALSE(f.row("/m/broken"));
}

TEST_F(JavaScan, ProfileSyncGivesEachUnassignedProfileTheFirstQualifyingJava) {
    f.add_java("/j/invalid17", "garbage", "local", "x64", false);  // skipped unparsed
    f.add_java("/j/x86-17", "17", "local", "x86");
    f.add_java("/j/arm32-8", "1.8.0_202", "local", "arm32");
    const std::string first17 = f.add_java("/j/first17", "17.0.1");
    f.add_java("/j/second17", "17.0.9");
    const std::string arm8 = f.add_java("/j/arm64-8", "1.8.0_392", "local", "arm64");
    const std::string kept = f.add_java("/j/kept", "21", "local", "x64", false);
    f.assign(java::to_string(P::Delta), kept);

    ASSERT_TRUE(sync().ok());
    EXPECT_EQ(f.java_of(java::to_string(P::Legacy)), arm8);
    EXPECT_FALSE(f.java_of(java::to_string(P::LegacyFixed1)));  // only 8u392 there
    EXPECT_FALSE(f.java_of(java::to_string(P::Alpha)));
    for (auto p : {P::Beta, P::Gamma, P::GammaSnapshot}) EXPECT_EQ(f.java_of(java::to_string(p)), first17);
    EXPECT_EQ(f.java_of(java::to_string(P::Delta)), kept);  // assigned, though invalid
    EXPECT_FALSE(f.java_of(java::to_string(P::Epsilon)));
    EXPECT_FALSE(f.java_of(java::to_string(P::MinecraftJavaExe)));
}

TEST_F(JavaScan, ProfileSyncFailures) {
    // Every profile assigned: an unreadable row is never parsed.
    const std::string any = f.add_java("/j/any", "17");
    for (auto p : java::kAllSystemProfiles) f.assign(java::to_string(p), any);
    f.add_java("/j/garbage", "not-a-version");
    EXPECT_TRUE(sync().ok());

    // A row whose texts do not read fits no profile until it is probed again; the walk goes on past it.
    test::DbFixture h;
    const std::string eight = h.add_java("/j/8", "8");
    h.add_java("/j/bad", "17", "local", "sparc");
    h.add_java("/j/odd", "seventeen");
    const std::string seventeen = h.add_java("/j/17", "17.0.3");
    auto r = h.await(sync_system_java_profiles(h.db));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(h.java_of(java::to_string(P::Legacy)), eight);
    EXPECT_EQ(h.java_of(java::to_string(P::LegacyFixed1)), eight);
    EXPECT_EQ(h.java_of(java::to_string(P::Beta)), seventeen);

    // A missing system row fails the sync after the profiles before it.
    test::DbFixture g;
    g.add_java("/j/17", "17");
    g.exec("DELETE FROM JavaProfile WHERE name = '__vxl_system_java_profile__gamma'");
    auto missing = g.await(sync_system_java_profiles(g.db));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "Java system profile __vxl_system_java_profile__gamma not found in DB");
    EXPECT_TRUE(g.java_of(java::to_string(P::Beta)));
}

TEST_F(JavaScan, WholeScanRunsThePassesInOrderAndTheSyncOnlyWhenAsked) {
    // Nothing anywhere: all passes succeed and every profile stays unassigned.
    ASSERT_TRUE(scan(true).ok());
    for (auto p : java::kAllSystemProfiles) EXPECT_FALSE(f.java_of(java::to_string(p)));

    discovery.system = {"/s/17"};
    checker.set("/s/17", "17");
    ASSERT_TRUE(scan(false).ok());
    EXPECT_TRUE(f.row("/s/17"));
    EXPECT_FALSE(f.java_of(java::to_string(P::Gamma)));
    ASSERT_TRUE(scan(true).ok());
    EXPECT_TRUE(f.java_of(java::to_string(P::Gamma)));

    // A row of unknown kind ends no pass: the custom pass probes it with the other custom rows.
    f.add_java("/c/gone", "17", "custom");
    f.add_java("/s/odd", "17", "weird");
    discovery.system.push_back("/s/odd");
    checker.set("/s/odd", "17.0.5");
    repair();
    ASSERT_TRUE(scan(true).ok());
    EXPECT_FALSE(valid("/c/gone"));
    EXPECT_TRUE(valid("/s/odd"));
    EXPECT_EQ(f.row("/s/odd")->full_version, "17.0.5");
}

}  // namespace
}  // namespace tarnel::java
