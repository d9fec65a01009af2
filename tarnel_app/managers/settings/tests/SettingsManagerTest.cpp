/*
 * Runs the settings manager against a real database and follows each change along its whole path:
 * a JSON patch is parsed, applied by set_settings, looked up as raw column text and read back
 * through the row conversion. The tests also watch the published events, since a successful write
 * through set_settings must announce itself once and a refused or empty patch not at all. Tests
 * drain the event queue between steps, because undrained keys would count towards the next check.
 * Further tests cover the consent checksum, the Java profile sync and a missing row.
 */
#include "tarnel_app/managers/settings/SettingsManager.hpp"

#include <gtest/gtest.h>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <map>
#include <set>

#include "tarnel_app/managers/settings/RowText.hpp"
#include "tarnel_app/managers/settings/SettingsColumn.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_app/managers/settings/tests/SettingsHarness.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::settings {
namespace {

using testing::SettingsHarness;
namespace row = repos::db::app_configuration;

// Builds the patch from JSON as a caller would send it, so key names and the "Set" wrapper are
// exercised too. It reports problems with EXPECT because ASSERT cannot be used in a function that
// returns a value; a patch that does not deserialize becomes an empty one.
FESettingsUpdate update_of(std::string_view json) {
    auto value = serde::parse_json(json);
    EXPECT_TRUE(value.ok()) << json;
    auto u = serde::from_json<FESettingsUpdate>(*value);
    EXPECT_TRUE(u.ok()) << json << ": " << (u.ok() ? "" : u.error().display());
    return u.ok() ? std::move(u).value() : FESettingsUpdate{};
}

// A column of the settings row as text: integers in decimal, NULL for null.
std::string column(SettingsHarness& h, const std::string& name) {
    // The name is pasted into the statement as a quoted identifier, so it has to be the exact
    // column name, such as reducedMotion. Reading the column directly keeps the stored form apart
    // from what the conversion makes of it.
    auto rows = h.run(h.db()._raw_query("SELECT \"" + name + "\" AS v FROM AppConfiguration WHERE id = 0"));
    if (!rows.ok() || rows->empty()) return "<no row>";
    const repos::Value* v = rows->front().get("v");
    if (!v || repos::is_null(*v)) return "NULL";
    // Flags arrive here as well, so a stored true reads as "1" and false as "0".
    if (auto* i = std::get_if<std::int64_t>(v)) return std::to_string(*i);
    if (auto* s = std::get_if<std::string>(v)) return *s;
    return "<other>";
}

// Statements that changed rows on the service's connection so far.
std::int64_t total_changes(SettingsHarness& h) {
    // This SQLite function counts rows inserted, updated or deleted since the connection opened,
    // so only the difference between two calls says anything. An update that stores the same value
    // again counts too, which makes it a stricter test for "nothing written" than comparing
    // columns.
    auto rows = h.run(h.db()._raw_query("SELECT total_changes() AS n"));
    EXPECT_TRUE(rows.ok());
    return std::get<std::int64_t>(*rows->front().get("n"));
}

// Takes the same way as a reader of the settings, from row to object to JSON, and gives a null
// Json if the conversion fails.
Json settings_json(SettingsHarness& h) {
    auto s = settings_from_row(h.row());
    EXPECT_TRUE(s.ok()) << s.error().display();
    return s.ok() ? serde::to_json(*s) : Json();
}

// Every field: the wire value goes into its column as the row text and comes
// back out of the settings object as the same wire value.
TEST(SetSettings, EveryFieldRoundTrips) {
    struct Case {
        // A key may have several cases. The combined patch at the end of the test takes the first
        // of them, so the order within a key matters.
        const char* key;
        const char* wire;                                          // the value inside "Set"
        // Most keys fill one column. modSources fills two, the channel list and the lower-case
        // platform list, and accepting the terms also stores a checksum, which is empty text
        // rather than NULL because this harness is built without one.
        std::vector<std::pair<const char*, const char*>> columns;  // stored texts
    } cases[] = {
        {"theme", R"("dark")", {{"theme", "dark"}}},
        {"language", R"("spanish")", {{"language", "spanish"}}},
        {"reducedMotion", "true", {{"reducedMotion", "1"}}},
        {"discordIntegration", "false", {{"discordIntegration", "0"}}},
        {"releaseChannel", R"("beta")", {{"releaseChannel", "beta"}}},
        {"releaseChannel", R"("alpha")", {{"releaseChannel", "alpha"}}},
        {"concurrentDownloads", "3", {{"concurrentDownloads", "3"}}},
        {"downloadDependencies", "false", {{"downloadDependencies", "0"}}},
        {"instancesSortBy", R"("gameVersion")", {{"instancesSortBy", "game_version"}}},
        {"instancesSortBy", R"("lastPlayed")", {{"instancesSortBy", "last_played"}}},
        {"instancesSortBy", R"("mostPlayed")", {{"instancesSortBy", "most_played"}}},
        {"instancesSortBy", "null", {{"instancesSortBy", "NULL"}}},
        {"instancesSortByAsc", "true", {{"instancesSortByAsc", "1"}}},
        {"instancesGroupBy", R"("gameVersion")", {{"instancesGroupBy", "game_version"}}},
        {"instancesGroupBy", R"("modplatform")", {{"instancesGroupBy", "modplatform"}}},
        {"instancesGroupBy", "null", {{"instancesGroupBy", "NULL"}}},
        {"instancesGroupByAsc", "false", {{"instancesGroupByAsc", "0"}}},
        {"instancesDuplicateFavorites", "false", {{"instancesDuplicateFavorites", "0"}}},
        {"instancesTileSize", "5", {{"instancesTileSize", "5"}}},
        {"deletionThroughRecycleBin", "false", {{"deletionThroughRecycleBin", "0"}}},
        {"showFeatured", "false", {{"showFeatured", "0"}}},
        {"xmx", "3072", {{"xmx", "3072"}}},  // zero and below are refused (SettingsApi e2e)
        {"xms", "1", {{"xms", "1"}}},
        {"preLaunchHook", R"("echo pre")", {{"preLaunchHook", "echo pre"}}},
        {"preLaunchHook", R"("")", {{"preLaunchHook", ""}}},
        {"preLaunchHook", "null", {{"preLaunchHook", "NULL"}}},
        {"wrapperCommand", R"("gamemoderun")", {{"wrapperCommand", "gamemoderun"}}},
        {"postExitHook", R"("echo post")", {{"postExitHook", "echo post"}}},
        {"postExitHook", "null", {{"postExitHook", "NULL"}}},
        {"launcherActionOnGameLaunch", R"("hideWindow")", {{"launcherActionOnGameLaunch", "hideWindow"}}},
        {"launcherActionOnGameLaunch", R"("quitApp")", {{"launcherActionOnGameLaunch", "quitApp"}}},
        {"showAppCloseWarning", "false", {{"showAppCloseWarning", "0"}}},
        {"gameResolution", R"({"type":"Custom","value":[1920,1080]})", {{"gameResolution", "custom:1920x1080"}}},
        {"gameResolution", R"({"type":"Standard","value":[0,65535]})", {{"gameResolution", "standard:0x65535"}}},
        {"gameResolution", "null", {{"gameResolution", "NULL"}}},
        {"javaCustomArgs", R"("-Dfoo=bar -Xss2m")", {{"javaCustomArgs", "-Dfoo=bar -Xss2m"}}},
        {"autoManageJavaSystemProfiles", "false", {{"autoManageJavaSystemProfiles", "0"}}},
        {"modSources",
         R"({"channels":[{"channel":"Stable","allow_updates":true},{"channel":"Beta","allow_updates":false},)"
         R"({"channel":"Alpha","allow_updates":false}],"platform_blacklist":["Modrinth"]})",
         {{"modChannels", "stable:true,beta:false,alpha:false"}, {"modPlatformBlacklist", "modrinth"}}},
        {"modSources",
         R"({"channels":[{"channel":"Alpha","allow_updates":true},{"channel":"Stable","allow_updates":false},)"
         R"({"channel":"Beta","allow_updates":true}],"platform_blacklist":[]})",
         {{"modChannels", "alpha:true,stable:false,beta:true"}, {"modPlatformBlacklist", ""}}},
        {"termsAndPrivacyAccepted", "true", {{"termsAndPrivacyAccepted", "1"}, {"termsAndPrivacyAcceptedChecksum", ""}}},
    };
    // Shared by all cases, so each one writes over what the earlier ones left. That gives the null
    // cases their meaning: instancesSortBy holds most_played just before it is set to null and
    // must then read NULL.
    SettingsHarness h;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.wire);
        // For xmx this yields {"xmx":{"Set":3072}}.
        const std::string patch = std::string("{\"") + c.key + "\":{\"Set\":" + c.wire + "}}";
        auto set = h.run(set_settings(h.manager(), update_of(patch)));
        ASSERT_TRUE(set.ok()) << set.error().display();
        for (const auto& [name, text] : c.columns) EXPECT_EQ(column(h, name), text) << name;
        // Both sides are JSON values rather than text, so spacing in the case does not matter.
        EXPECT_EQ(settings_json(h)[c.key], Json::parse(c.wire));
        // One event is expected even where two columns change, and draining here leaves the queue
        // empty for the next case.
        EXPECT_EQ(h.drain_events(), std::vector<std::string>{"settings.getSettings"});
    }

    // The cases name every member of the patch's description but the account
    // link, which is never written (PatchRules).
    std::set<std::string> keys;
    for (const auto& c : cases) keys.insert(c.key);
    // Walks the members that Boost.Describe knows for the patch type, so a field added there
    // without a case in the table fails the test.
    boost::mp11::mp_for_each<boost::describe::describe_members<FESettingsUpdate, boost::describe::mod_public>>([&](auto m) {
        // Turns a member name into its wire key, as in reduced_motion to reducedMotion, to match
        // the keys used in the cases.
        const auto key = serde::apply_case_to_field(serde::Case::Camel, m.name);
        EXPECT_TRUE(keys.count(key) == 1 || key == "vxlAccountId") << key << " has no case";
    });

    // One patch of every member at once (the first case of each) writes them all.
    Json patch = Json::object();
    std::map<std::string, std::string> expected;
    for (const auto& c : cases) {
        // Skipping later cases of a key keeps the patch and the expected columns in step:
        // releaseChannel stays beta, and the alpha case adds to neither.
        if (patch.contains(c.key)) continue;
        patch[c.key] = Json{{"Set", Json::parse(c.wire)}};
        for (const auto& [name, text] : c.columns) expected[name] = text;
    }
    ASSERT_TRUE(h.run(set_settings(h.manager(), update_of(patch.dump()))).ok());
    for (const auto& [name, text] : expected) EXPECT_EQ(column(h, name), text) << name;
    const Json read = settings_json(h);
    for (const auto& [key, value] : patch.items()) EXPECT_EQ(read[key], value["Set"]) << key;
    // However many fields the patch holds, it is announced once.
    EXPECT_EQ(h.drain_events(), std::vector<std::string>{"settings.getSettings"});
}

TEST(SetSettings, PatchRules) {
    SettingsHarness h;
    auto run = [&](std::string_view patch) { return h.run(set_settings(h.manager(), update_of(patch))); };
    // Stores two values that differ from the seeded ones, so that a stray write or a reset by one
    // of the cases below would show. The drain afterwards removes this call's own event.
    ASSERT_TRUE(run(R"({"theme":{"Set":"dark"},"preLaunchHook":{"Set":"echo a"}})").ok());
    h.drain_events();

    struct Case {
        const char* name;
        const char* patch;
        // Success and writing are separate: an empty patch, null fields and an account link are
        // accepted without touching the database, while a bad channel list is refused.
        bool ok;
        bool writes;
    } cases[] = {
        {"empty", "{}", true, false},
        {"null leaves alone", R"({"theme":null,"preLaunchHook":null})", true, false},
        {"link to the product account is not the UI's", R"({"vxlAccountId":{"Set":"5f3a"}})", true, false},
        {"bad channel list writes nothing",
         R"({"theme":{"Set":"light"},"modSources":{"Set":{"channels":[{"channel":"Stable","allow_updates":true},)"
         R"({"channel":"Beta","allow_updates":true}],"platform_blacklist":[]}}})",
         false, false},
        {"repeated channel writes nothing",
         R"({"theme":{"Set":"light"},"modSources":{"Set":{"channels":[{"channel":"Stable","allow_updates":true},)"
         R"({"channel":"Beta","allow_updates":true},{"channel":"Alpha","allow_updates":true},)"
         R"({"channel":"Stable","allow_updates":true}],"platform_blacklist":[]}}})",
         false, false},
    };
    for (const auto& c : cases) {
        // Taken anew for each case, because the counter also includes the setup and earlier
        // writes.
        const auto before = total_changes(h);
        auto r = run(c.patch);
        EXPECT_EQ(r.ok(), c.ok) << c.name;
        EXPECT_EQ(total_changes(h) != before, c.writes) << c.name;
        EXPECT_TRUE(h.drain_events().empty()) << c.name;
        // The refused patches also set theme to light. Finding dark here shows that a bad channel
        // list stops the valid fields sent with it.
        EXPECT_EQ(column(h, "theme"), "dark") << c.name;
        EXPECT_EQ(column(h, "preLaunchHook"), "echo a") << c.name;
        // Holds even after the case that sends an account link, which is accepted but ignored.
        EXPECT_EQ(column(h, "vxlAccountUuid"), "NULL") << c.name;
    }
    // The message of the list validation reaches the caller unchanged.
    auto missing = run(R"({"modSources":{"Set":{"channels":[],"platform_blacklist":[]}}})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().display(), "channel list [] is missing channels");

    // Several fields: one transaction, one invalidation.
    ASSERT_TRUE(run(R"({"theme":{"Set":"x"},"xmx":{"Set":2048},"gameResolution":{"Set":{"type":"Standard","value":[1,2]}}})").ok());
    EXPECT_EQ(h.drain_events(), std::vector<std::string>{"settings.getSettings"});
    EXPECT_EQ(column(h, "xmx"), "2048");
}

TEST(SetSettings, AcceptanceRecordsTheConsentChecksum) {
    struct Case {
        std::optional<std::string> latest;
        const char* stored;
    } cases[] = {{"sha-2", "sha-2"}, {std::nullopt, ""}};
    for (const auto& c : cases) {
        // The checksum is fixed when the manager is built, so each case needs its own harness.
        SettingsHarness h(c.latest);
        auto accept = [&](bool v) {
            auto r = h.run(set_settings(h.manager(), update_of(std::string(R"({"termsAndPrivacyAccepted":{"Set":)") +
                                                               (v ? "true" : "false") + "}}")));
            // Inside the lambda a failed ASSERT leaves only the lambda; the column checks after
            // the call still run.
            ASSERT_TRUE(r.ok());
        };
        accept(true);
        EXPECT_EQ(column(h, "termsAndPrivacyAccepted"), "1");
        // With no known checksum the acceptance is still stored, together with empty text.
        EXPECT_EQ(column(h, "termsAndPrivacyAcceptedChecksum"), c.stored);
        accept(false);
        EXPECT_EQ(column(h, "termsAndPrivacyAccepted"), "0");
        // Withdrawing the acceptance clears the flag alone, so after sha-2 was accepted the row
        // holds 0 beside sha-2.
        EXPECT_EQ(column(h, "termsAndPrivacyAcceptedChecksum"), c.stored);  // kept
    }
}

// A profile sync that counts its runs and fails while told to.
struct CountingSync final : JavaProfileSync {
    // The counter lives in the test because sync is const and the manager is given a pointer to a
    // const object. Both referenced variables must outlive the last sync.
    int& syncs;
    // Held by reference so the test can switch failure on after the sync has been handed over.
    const bool& fail;
    CountingSync(int& syncs, const bool& fail) : syncs(syncs), fail(fail) {}
    rt::Task<Result<void>> sync(repos::DbClient) const override {
        // Counted before the failure check, so failed runs count as well.
        ++syncs;
        if (fail) co_return Error::msg("sync failed");
        co_return Result<void>{};
    }
};

TEST(SetSettings, JavaProfileSyncAfterTurningManagementOn) {
    SettingsHarness h;
    int syncs = 0;
    bool fail = false;
    h.manager()->set_java_profile_sync(std::make_shared<const CountingSync>(syncs, fail));
    auto run = [&](bool on) {
        return h.run(set_settings(h.manager(), update_of(std::string(R"({"autoManageJavaSystemProfiles":{"Set":)") +
                                                         (on ? "true" : "false") + "}}")));
    };
    // Turning management off does not sync, which is why the count stays at 0 until it is turned
    // on.
    ASSERT_TRUE(run(false).ok());
    EXPECT_EQ(syncs, 0);
    ASSERT_TRUE(run(true).ok());
    EXPECT_EQ(syncs, 1);
    h.drain_events();

    // A failing sync fails the call with nothing stored or announced.
    fail = true;
    // Succeeds although the sync is now set to fail, because turning off does not call it. It also
    // leaves 0 in the column, so the check after the failed call can tell a kept value from a
    // newly stored 1.
    ASSERT_TRUE(run(false).ok());
    h.drain_events();
    auto failed = run(true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().display(), "sync failed");
    EXPECT_EQ(column(h, "autoManageJavaSystemProfiles"), "0");
    EXPECT_TRUE(h.drain_events().empty());
}

TEST(SettingsRow, SingleColumnsAndAMissingRow) {
    SettingsHarness h;
    // The single-column set writes the account link that set_settings ignores.
    ASSERT_TRUE(h.run(set(h.manager(), row::vxl_account_uuid.set(std::string("ab12")))).ok());
    EXPECT_EQ(column(h, "vxlAccountUuid"), "ab12");
    EXPECT_TRUE(h.drain_events().empty());  // callers publish their own invalidations

    // From here on the table is empty, so the calls below show what reading and writing do without
    // a row.
    h.sql("DELETE FROM AppConfiguration");
    auto read = h.run(get_settings(h.manager()));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().display(), "Can't find this key");
    // Changing a column of a missing row is an error, not a silent success, both here and through
    // a patch.
    EXPECT_FALSE(h.run(set(h.manager(), row::theme.set(std::string("x")))).ok());
    EXPECT_FALSE(h.run(set_settings(h.manager(), update_of(R"({"theme":{"Set":"x"}})"))).ok());
    // An empty patch has nothing to write, so it succeeds even without a row.
    EXPECT_TRUE(h.run(set_settings(h.manager(), update_of("{}"))).ok());
    EXPECT_TRUE(h.drain_events().empty());
    auto rows = h.run(h.db()._raw_query("SELECT COUNT(*) AS n FROM AppConfiguration"));
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(std::get<std::int64_t>(*rows->front().get("n")), 0);  // never created
}

}  // namespace
}  // namespace tarnel::settings
