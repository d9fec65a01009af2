#pragma once
// The texts of the settings values in the settings row: snake_case sort and
// group keys, lowercase platform names, "type:widthxheight" for the game
// resolution. The mod channels are the release-channel list text of
// `platforms::read_channel_list` and `write_channel_list`. The settings manager
// writes these; reading them back (with the checks of each column) is
// `settings_from_row`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_repos/db/Records.hpp"

namespace tarnel::settings {

std::string_view row_text(FEReleaseChannel v);             // "stable", "alpha", "beta"
std::string_view row_text(InstancesSortBy v);              // "name", "last_played", ...
std::string_view row_text(InstancesGroupBy v);             // "modloader", "game_version", "modplatform"
std::string_view row_text(FELauncherActionOnGameLaunch v);  // as on the wire: "quitApp", ..., "none"
std::string_view row_text(ModPlatform v);                  // "curseforge", "modrinth"
std::string row_text(const GameResolution& v);             // "custom:1920x1080"

// "curseforge,modrinth"; empty for no platform.
std::string platforms_row_text(const std::vector<ModPlatform>& platforms);

// Exactly "curseforge" or "modrinth".
Result<ModPlatform> mod_platform_from_str(std::string_view text);

// The game resolution of a row text; nullopt for anything malformed.
std::optional<GameResolution> game_resolution_from_row(std::string_view text);

// The settings object of the settings row, through serde::try_convert: each
// member from its namesake column (the account id from `vxl_account_uuid`, the
// mod sources from `mod_channels` and `mod_platform_blacklist`), the texts
// above read back. Fails with the first member (in the settings' order:
// release channel, launcher action, sort key, group key, mod channels,
// platforms) whose text cannot be read; a malformed resolution reads as none.
Result<FESettings> settings_from_row(repos::db::app_configuration::Data row);

}  // namespace tarnel::settings
