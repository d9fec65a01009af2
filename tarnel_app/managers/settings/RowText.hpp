#pragma once
// The texts of the settings values in the settings row: snake_case sort and
// group keys, lowercase channel and platform names, "type:widthxheight" for the
// game resolution, "channel:updates" pieces joined by commas for the mod
// channels. The settings manager writes these; reading them back (with the
// checks of each column) is `settings_from_row`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"

namespace tarnel::settings {

std::string_view row_text(FEReleaseChannel v);             // "stable", "alpha", "beta"
std::string_view row_text(InstancesSortBy v);              // "name", "last_played", ...
std::string_view row_text(InstancesGroupBy v);             // "modloader", "game_version", "modplatform"
std::string_view row_text(FELauncherActionOnGameLaunch v);  // as on the wire: "quitApp", ..., "none"
std::string_view row_text(ModChannel v);                   // "alpha", "beta", "stable"
std::string_view row_text(ModPlatform v);                  // "curseforge", "modrinth"
std::string row_text(const GameResolution& v);             // "custom:1920x1080"

// "stable:true,beta:false,alpha:false": the list as it is, repeats included.
std::string channels_row_text(const std::vector<ModChannelWithUsage>& channels);
// "curseforge,modrinth"; empty for no platform.
std::string platforms_row_text(const std::vector<ModPlatform>& platforms);

// One "channel:updates" piece: exactly "alpha", "beta" or "stable", a colon,
// exactly "true" or "false".
Result<ModChannelWithUsage> mod_channel_with_usage_from_str(std::string_view text);
// Exactly "curseforge" or "modrinth".
Result<ModPlatform> mod_platform_from_str(std::string_view text);
// Accepts a list naming each of the three channels exactly once.
Result<void> validate_channel_list(const std::vector<ModChannelWithUsage>& channels);
// Appends every missing channel (stable, beta, alpha order) with updates not allowed.
void fixup_channel_list(std::vector<ModChannelWithUsage>& channels);
// [ModChannelWithUsage { channel: Stable, allow_updates: true }, ...]
std::string channel_list_debug(const std::vector<ModChannelWithUsage>& channels);

// The game resolution of a row text; nullopt for anything malformed.
std::optional<GameResolution> game_resolution_from_row(std::string_view text);

// The settings object of the settings row. Fails with the first column (in
// the order release channel, sort key, group key, launcher action, mod
// channels, platforms) whose text cannot be read; a malformed resolution reads
// as none.
Result<FESettings> settings_from_row(repos::db::app_configuration::Data row);

}  // namespace tarnel::settings
