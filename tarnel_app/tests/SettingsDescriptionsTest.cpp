/*
 * Pins how the settings module describes itself: the kind, name, argument and result of its
 * procedures, and the text of the types they use with the header each comes from. The test builds
 * both lists by hand and passes them, with what mount() returns, to the shared helper
 * expect_module_descriptions, which compares them. No procedure is called and no stored setting is
 * read. A change to a settings field, its type or its place in the record has to be repeated here
 * in the same words.
 */
#include "tarnel_app/api/settings/settings.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/tests/support/ModuleDescriptions.hpp"

namespace tarnel::api::settings {
namespace {

using testing::DescribedProcedure;
using testing::DescribedType;
// Short names that keep a procedure on one row. The table lists the queries first and then the
// mutations, both groups in alphabetical order, so a new procedure has one obvious place.
constexpr auto Q = rpc::ProcedureKind::Query;
constexpr auto M = rpc::ProcedureKind::Mutation;

// The settings procedures: the settings object, the patch whose every key may be
// left out and wraps its value in the generic Set, and the storage records.
TEST(ModuleDescriptions, SettingsProcedures) {
    // A row holds the kind, the key, the argument type and the result type. "null" in the third
    // column is a procedure without an argument, and in the fourth one without a result:
    // markOnboardingTipSeen takes a string and answers nothing. Reading and writing the settings
    // use different records: getSettings answers FESettings, while setSettings takes
    // FESettingsUpdate.
    const std::vector<DescribedProcedure> procedures = {
        {Q, "getCacheSizes", "null", "CacheSizes"},
        {Q, "getDbSize", "null", "f64"},
        {Q, "getMemoryWarningDismissed", "null", "bool"},
        {Q, "getPrivacyStatementBody", "null", "string"},
        {Q, "getSearchSidebarDocked", "null", "bool"},
        {Q, "getSeenOnboardingTips", "null", "list<string>"},
        {Q, "getSettings", "null", "FESettings"},
        {Q, "getTermsOfServiceBody", "null", "string"},
        {Q, "isFirstLaunch", "null", "bool"},
        {Q, "shouldShowBetaPrompt", "null", "bool"},
        {Q, "shouldShowChangelog", "null", "bool"},
        {M, "cleanupCaches", "CacheCleanupSelection", "FETaskId"},
        {M, "completeFirstLaunch", "null", "null"},
        {M, "dismissBetaPromptPermanently", "null", "null"},
        {M, "markChangelogSeen", "null", "null"},
        {M, "markOnboardingTipSeen", "string", "null"},
        {M, "remindBetaPromptLater", "null", "null"},
        {M, "resetOnboardingTips", "null", "null"},
        {M, "setMemoryWarningDismissed", "bool", "null"},
        {M, "setSearchSidebarDocked", "bool", "null"},
        {M, "setSettings", "FESettingsUpdate", "null"},
    };
    // The rows are sorted by type name and hold the description, the header and, for the two
    // instances enums, the lines of the doc comment with their leading blank. Types reached only
    // through fields are listed as well: setSettings leads to FESettingsUpdate, then ModSources,
    // then ModPlatform. In the update, a setting that may itself be null has two nullable layers,
    // as preLaunchHook does: the outer one tells whether it is changed, the inner one is the new
    // value. FESettings and FESettingsUpdate share 28 members but order them differently, so a row
    // cannot be copied from one to the other.
    const std::vector<DescribedType> types = {
        {"record CacheCleanupSelection { vexlar: bool, minecraft: bool }",
         "tarnel_app/managers/settings/SettingsTypes.hpp"},
        {"record CacheSizes { vexlar: f64, minecraft: f64 }", "tarnel_app/managers/settings/SettingsTypes.hpp"},
        {"union FELauncherActionOnGameLaunch external { quitApp, closeWindow, minimizeWindow, hideWindow, none }",
         "tarnel_app/managers/settings/SettingsTypes.hpp"},
        {"union FEReleaseChannel external { stable, alpha, beta }", "tarnel_app/managers/settings/SettingsTypes.hpp"},
        {"record FESettings { theme: string, language: string, reducedMotion: bool, discordIntegration: bool, "
         "releaseChannel: FEReleaseChannel, concurrentDownloads: i32, downloadDependencies: bool, "
         "launcherActionOnGameLaunch: FELauncherActionOnGameLaunch, showAppCloseWarning: bool, showFeatured: bool, "
         "instancesSortBy: nullable<InstancesSortBy>, instancesSortByAsc: bool, "
         "instancesGroupBy: nullable<InstancesGroupBy>, instancesGroupByAsc: bool, "
         "instancesDuplicateFavorites: bool, instancesTileSize: i32, deletionThroughRecycleBin: bool, xmx: i32, "
         "xms: i32, preLaunchHook: nullable<string>, wrapperCommand: nullable<string>, "
         "postExitHook: nullable<string>, gameResolution: nullable<GameResolution>, javaCustomArgs: string, "
         "autoManageJavaSystemProfiles: bool, modSources: ModSources, termsAndPrivacyAccepted: bool, "
         "vxlAccountId: nullable<string> }", "tarnel_app/managers/settings/SettingsTypes.hpp"},
        {"record FESettingsUpdate { theme?: nullable<Set<string>>, language?: nullable<Set<string>>, "
         "reducedMotion?: nullable<Set<bool>>, discordIntegration?: nullable<Set<bool>>, "
         "releaseChannel?: nullable<Set<FEReleaseChannel>>, concurrentDownloads?: nullable<Set<i32>>, "
         "downloadDependencies?: nullable<Set<bool>>, instancesSortBy?: nullable<Set<nullable<InstancesSortBy>>>, "
         "instancesSortByAsc?: nullable<Set<bool>>, instancesGroupBy?: nullable<Set<nullable<InstancesGroupBy>>>, "
         "instancesGroupByAsc?: nullable<Set<bool>>, instancesDuplicateFavorites?: nullable<Set<bool>>, "
         "instancesTileSize?: nullable<Set<i32>>, deletionThroughRecycleBin?: nullable<Set<bool>>, "
         "showFeatured?: nullable<Set<bool>>, xmx?: nullable<Set<i32>>, xms?: nullable<Set<i32>>, "
         "preLaunchHook?: nullable<Set<nullable<string>>>, wrapperCommand?: nullable<Set<nullable<string>>>, "
         "postExitHook?: nullable<Set<nullable<string>>>, "
         "launcherActionOnGameLaunch?: nullable<Set<FELauncherActionOnGameLaunch>>, "
         "showAppCloseWarning?: nullable<Set<bool>>, gameResolution?: nullable<Set<nullable<GameResolution>>>, "
         "javaCustomArgs?: nullable<Set<string>>, autoManageJavaSystemProfiles?: nullable<Set<bool>>, "
         "modSources?: nullable<Set<ModSources>>, termsAndPrivacyAccepted?: nullable<Set<bool>>, "
         "vxlAccountId?: nullable<Set<nullable<string>>> }", "tarnel_app/managers/settings/SettingsTypes.hpp"},
        {"tuple FETaskId (i32)", "tarnel_app/api/vtask/vtask.hpp"},
        {"union GameResolution adjacent(type, value) { Standard(tuple<u16, u16>), Custom(tuple<u16, u16>) }",
         "tarnel_app/domain/InstanceInfo.hpp"},
        {"union InstancesGroupBy external { modloader, gameVersion, modplatform }",
         "tarnel_app/managers/settings/SettingsTypes.hpp", {" Grouping criteria for accordion mode (virtual grouping).", " When instancesGroupBy is null, folders mode is used (real folders with drag-drop)."}},
        {"union InstancesSortBy external { name, lastPlayed, lastUpdated, created, gameVersion, mostPlayed }",
         "tarnel_app/managers/settings/SettingsTypes.hpp", {" Sort criteria for instances in accordion mode (virtual grouping).", " When instancesSortBy is null, manual ordering is used (libraryPosition)."}},
        {"union ModChannel external { Alpha, Beta, Stable }", "tarnel_platforms/lib/ModChannel.hpp"},
        {"record ModChannelWithUsage { channel: ModChannel, allow_updates: bool }",
         "tarnel_platforms/lib/ModChannel.hpp"},
        {"union ModPlatform external { Curseforge, Modrinth }", "tarnel_app/domain/InstanceInfo.hpp"},
        {"record ModSources { channels: list<ModChannelWithUsage>, platform_blacklist: list<ModPlatform> }",
         "tarnel_app/domain/InstanceInfo.hpp"},
        {"union Set<T> external { Set(T) }", "tarnel_app/domain/Set.hpp"},
    };
    // Within namespace tarnel the name testing finds tarnel::testing, which hides the global
    // namespace of GoogleTest. mount() needs no qualifier because the test sits in the namespace
    // of the settings module.
    testing::expect_module_descriptions(mount(), procedures, types);
}

}  // namespace
}  // namespace tarnel::api::settings
