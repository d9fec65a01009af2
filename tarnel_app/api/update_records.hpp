#pragma once
// The patch records built on Set and the records nested in them: the settings
// update, the mod sources of settings and instances, an instance's memory
// range and mod loader, and the payload of the "featured_modpack_installed"
// metrics event. Read from procedure arguments; unknown members are ignored, a
// missing required member refuses the whole record.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/api/set.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_core/serde/Codec.hpp"

namespace tarnel::api {

enum class FEReleaseChannel { Stable, Alpha, Beta };
BOOST_DESCRIBE_ENUM(FEReleaseChannel, Stable, Alpha, Beta)
TARNEL_SERDE_CONFIG(FEReleaseChannel, c) { c.rename_all(serde::Case::Lower); }

enum class FELauncherActionOnGameLaunch { QuitApp, CloseWindow, MinimizeWindow, HideWindow, None };
BOOST_DESCRIBE_ENUM(FELauncherActionOnGameLaunch, QuitApp, CloseWindow, MinimizeWindow, HideWindow, None)
TARNEL_SERDE_CONFIG(FELauncherActionOnGameLaunch, c) { c.rename_all(serde::Case::Camel); }

enum class InstancesSortBy { Name, LastPlayed, LastUpdated, Created, GameVersion, MostPlayed };
BOOST_DESCRIBE_ENUM(InstancesSortBy, Name, LastPlayed, LastUpdated, Created, GameVersion, MostPlayed)
TARNEL_SERDE_CONFIG(InstancesSortBy, c) { c.rename_all(serde::Case::Camel); }

enum class InstancesGroupBy { Modloader, GameVersion, Modplatform };
BOOST_DESCRIBE_ENUM(InstancesGroupBy, Modloader, GameVersion, Modplatform)
TARNEL_SERDE_CONFIG(InstancesGroupBy, c) { c.rename_all(serde::Case::Camel); }

// Shared with the instance configuration.
using domain::GameResolution;
using domain::GameResolutionKind;
using domain::MemoryRange;
using domain::ModChannel;
using domain::ModChannelWithUsage;
using domain::ModPlatform;
using domain::ModSources;

enum class FEInstanceModloaderType { Neoforge, Forge, Fabric, Quilt };
BOOST_DESCRIBE_ENUM(FEInstanceModloaderType, Neoforge, Forge, Fabric, Quilt)
TARNEL_SERDE_CONFIG(FEInstanceModloaderType, c) { c.rename_all(serde::Case::Lower); }

struct ModLoader {
    FEInstanceModloaderType type_ = FEInstanceModloaderType::Forge;
    std::string version;
};
BOOST_DESCRIBE_STRUCT(ModLoader, (), (type_, version))

// The settings update: every field is left alone unless it carries a Set.
struct FESettingsUpdate {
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
    std::optional<Set<std::optional<std::string>>> vxl_account_id;
};
BOOST_DESCRIBE_STRUCT(FESettingsUpdate, (),
                      (theme, language, reduced_motion, discord_integration, release_channel, concurrent_downloads,
                       download_dependencies, instances_sort_by, instances_sort_by_asc, instances_group_by,
                       instances_group_by_asc, instances_duplicate_favorites, instances_tile_size,
                       deletion_through_recycle_bin, show_featured, xmx, xms, pre_launch_hook, wrapper_command,
                       post_exit_hook, launcher_action_on_game_launch, show_app_close_warning, game_resolution,
                       java_custom_args, auto_manage_java_system_profiles, mod_sources, terms_and_privacy_accepted,
                       vxl_account_id))
TARNEL_SERDE_CONFIG(FESettingsUpdate, c) { c.rename_all(serde::Case::Camel); }

// The data of the metrics event "featured_modpack_installed"; read only from an object.
struct FeaturedModpackInstalled {
    std::string campaign_id;
    std::string item_id;
};

}  // namespace tarnel::api

namespace tarnel::serde {
template <>
struct Adapter<api::FeaturedModpackInstalled> {
    static bool decode(Decoder& d, api::FeaturedModpackInstalled& out);
    static void encode(Encoder& e, const api::FeaturedModpackInstalled& v);
    static void debug(std::string& out, const api::FeaturedModpackInstalled& v);
};
}  // namespace tarnel::serde
