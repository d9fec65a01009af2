#pragma once
// The settings as the UI reads and patches them, and the records of the storage
// procedures. Wire forms: camelCase keys; enumerations as the texts below; the
// mod sources with snake_case keys and capitalised channel and platform names.
// Their texts in the settings row are in RowText.hpp.

#include <cstdint>
#include <optional>
#include <string>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/domain/Set.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/OutOfLine.hpp"

namespace tarnel::settings {

using domain::GameResolution;
using domain::GameResolutionKind;
using domain::ModChannel;
using domain::ModChannelWithUsage;
using domain::ModPlatform;
using domain::ModSources;
using domain::Set;

// "stable", "alpha", "beta".
enum class FEReleaseChannel { Stable, Alpha, Beta };
TARNEL_DESCRIBE_ENUM(FEReleaseChannel, Stable, Alpha, Beta)
TARNEL_SERDE_CONFIG(FEReleaseChannel, c) { c.rename_all(serde::Case::Lower); }

// "quitApp", "closeWindow", "minimizeWindow", "hideWindow", "none".
enum class FELauncherActionOnGameLaunch { QuitApp, CloseWindow, MinimizeWindow, HideWindow, None };
TARNEL_DESCRIBE_ENUM(FELauncherActionOnGameLaunch, QuitApp, CloseWindow, MinimizeWindow, HideWindow, None)
TARNEL_SERDE_CONFIG(FELauncherActionOnGameLaunch, c) { c.rename_all(serde::Case::Camel); }

// Sort criteria for instances in accordion mode (virtual grouping).
// When instancesSortBy is null, manual ordering is used (libraryPosition).
enum class InstancesSortBy { Name, LastPlayed, LastUpdated, Created, GameVersion, MostPlayed };
TARNEL_DESCRIBE_ENUM(InstancesSortBy, Name, LastPlayed, LastUpdated, Created, GameVersion, MostPlayed)
TARNEL_SERDE_CONFIG(InstancesSortBy, c) {
    c.rename_all(serde::Case::Camel);
    c.doc(" Sort criteria for instances in accordion mode (virtual grouping).");
    c.doc(" When instancesSortBy is null, manual ordering is used (libraryPosition).");
}

// Grouping criteria for accordion mode (virtual grouping).
// When instancesGroupBy is null, folders mode is used (real folders with drag-drop).
enum class InstancesGroupBy { Modloader, GameVersion, Modplatform };
TARNEL_DESCRIBE_ENUM(InstancesGroupBy, Modloader, GameVersion, Modplatform)
TARNEL_SERDE_CONFIG(InstancesGroupBy, c) {
    c.rename_all(serde::Case::Camel);
    c.doc(" Grouping criteria for accordion mode (virtual grouping).");
    c.doc(" When instancesGroupBy is null, folders mode is used (real folders with drag-drop).");
}

// The settings object: every key always present, null for an absent value.
struct FESettings {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(FESettings);

    std::string theme;
    std::string language;
    bool reduced_motion = false;
    bool discord_integration = false;
    FEReleaseChannel release_channel = FEReleaseChannel::Stable;
    std::int32_t concurrent_downloads = 0;
    bool download_dependencies = false;
    FELauncherActionOnGameLaunch launcher_action_on_game_launch = FELauncherActionOnGameLaunch::None;
    bool show_app_close_warning = false;
    bool show_featured = false;
    std::optional<InstancesSortBy> instances_sort_by;
    bool instances_sort_by_asc = false;
    std::optional<InstancesGroupBy> instances_group_by;
    bool instances_group_by_asc = false;
    bool instances_duplicate_favorites = false;
    std::int32_t instances_tile_size = 0;
    bool deletion_through_recycle_bin = false;
    std::int32_t xmx = 0;
    std::int32_t xms = 0;
    std::optional<std::string> pre_launch_hook;
    std::optional<std::string> wrapper_command;
    std::optional<std::string> post_exit_hook;
    std::optional<GameResolution> game_resolution;
    std::string java_custom_args;
    bool auto_manage_java_system_profiles = false;
    ModSources mod_sources;
    bool terms_and_privacy_accepted = false;
    std::optional<std::string> vxl_account_id;
};
TARNEL_DESCRIBE_STRUCT(FESettings, (),
                       (theme, language, reduced_motion, discord_integration, release_channel, concurrent_downloads,
                       download_dependencies, launcher_action_on_game_launch, show_app_close_warning, show_featured,
                       instances_sort_by, instances_sort_by_asc, instances_group_by, instances_group_by_asc,
                       instances_duplicate_favorites, instances_tile_size, deletion_through_recycle_bin, xmx, xms,
                       pre_launch_hook, wrapper_command, post_exit_hook, game_resolution, java_custom_args,
                       auto_manage_java_system_profiles, mod_sources, terms_and_privacy_accepted, vxl_account_id))
TARNEL_SERDE_CONFIG(FESettings, c) { c.rename_all(serde::Case::Camel); }

// The settings patch: a field is changed only when it carries a Set; a Set of
// null clears a nullable setting.
struct FESettingsUpdate {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(FESettingsUpdate);

    std::optional<Set<std::string>> theme;
    std::optional<Set<std::string>> language;
    std::optional<Set<bool>> reduced_motion;
    std::optional<Set<bool>> discord_integration;
    std::optional<Set<FEReleaseChannel>> release_channel;
    std::optional<Set<std::int32_t>> concurrent_downloads;
    std::optional<Set<bool>> download_dependencies;
    std::optional<Set<std::optional<InstancesSortBy>>> instances_sort_by;
    std::optional<Set<bool>> instances_sort_by_asc;
    std::optional<Set<std::optional<InstancesGroupBy>>> instances_group_by;
    std::optional<Set<bool>> instances_group_by_asc;
    std::optional<Set<bool>> instances_duplicate_favorites;
    std::optional<Set<std::int32_t>> instances_tile_size;
    std::optional<Set<bool>> deletion_through_recycle_bin;
    std::optional<Set<bool>> show_featured;
    std::optional<Set<std::int32_t>> xmx;
    std::optional<Set<std::int32_t>> xms;
    std::optional<Set<std::optional<std::string>>> pre_launch_hook;
    std::optional<Set<std::optional<std::string>>> wrapper_command;
    std::optional<Set<std::optional<std::string>>> post_exit_hook;
    std::optional<Set<FELauncherActionOnGameLaunch>> launcher_action_on_game_launch;
    std::optional<Set<bool>> show_app_close_warning;
    std::optional<Set<std::optional<GameResolution>>> game_resolution;
    std::optional<Set<std::string>> java_custom_args;
    std::optional<Set<bool>> auto_manage_java_system_profiles;
    std::optional<Set<ModSources>> mod_sources;
    std::optional<Set<bool>> terms_and_privacy_accepted;
    // Read but never written: the product account link is the account service's to change.
    std::optional<Set<std::optional<std::string>>> vxl_account_id;
};
TARNEL_DESCRIBE_STRUCT(FESettingsUpdate, (),
                       (theme, language, reduced_motion, discord_integration, release_channel, concurrent_downloads,
                       download_dependencies, instances_sort_by, instances_sort_by_asc, instances_group_by,
                       instances_group_by_asc, instances_duplicate_favorites, instances_tile_size,
                       deletion_through_recycle_bin, show_featured, xmx, xms, pre_launch_hook, wrapper_command,
                       post_exit_hook, launcher_action_on_game_launch, show_app_close_warning, game_resolution,
                       java_custom_args, auto_manage_java_system_profiles, mod_sources, terms_and_privacy_accepted,
                       vxl_account_id))
TARNEL_SERDE_CONFIG(FESettingsUpdate, c) { c.rename_all(serde::Case::Camel); }

// Bytes, whole numbers written as floats: the service's own storage, and the
// game files shared by every version.
struct CacheSizes {
    double vexlar = 0;
    double minecraft = 0;
};
TARNEL_DESCRIBE_STRUCT(CacheSizes, (), (vexlar, minecraft))

// The groups one cache cleanup empties.
struct CacheCleanupSelection {
    bool vexlar = false;
    bool minecraft = false;
};
TARNEL_DESCRIBE_STRUCT(CacheCleanupSelection, (), (vexlar, minecraft))

}  // namespace tarnel::settings
