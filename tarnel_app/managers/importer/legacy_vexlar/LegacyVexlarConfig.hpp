#pragma once
// The "config.json" of an instance of the previous product generation. Read
// strictly: unknown keys are skipped, a missing required key, a repeated key,
// a value of the wrong type or an integer out of range fails the whole file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel::importer::legacy_vexlar {

struct LegacyLoader {
    std::string loader_type;  // "forge" or "fabric"; anything else: no mod loader
    std::optional<std::string> loader_version;
    std::string mc_version;
    std::optional<std::int32_t> file_id;
    std::optional<std::int32_t> project_id;
    std::optional<std::string> source;  // "curseforge": a CurseForge modpack
    std::optional<std::string> source_name;
};
BOOST_DESCRIBE_STRUCT(LegacyLoader, (),
                      (loader_type, loader_version, mc_version, file_id, project_id, source, source_name))
TARNEL_SERDE_CONFIG(LegacyLoader, c) {
    c.rename_all(serde::Case::Camel);
    c.field(&LegacyLoader::file_id).rename("fileID");
    c.field(&LegacyLoader::project_id).rename("projectID");
}

struct LegacyVexlarConfig {
    LegacyLoader loader;
    std::optional<std::uint32_t> time_played;  // minutes
    std::optional<std::uint64_t> last_played;  // milliseconds since the epoch
    std::optional<std::string> background;     // relative to the instance folder
};
BOOST_DESCRIBE_STRUCT(LegacyVexlarConfig, (), (loader, time_played, last_played, background))
TARNEL_SERDE_CONFIG(LegacyVexlarConfig, c) { c.rename_all(serde::Case::Camel); }

Result<LegacyVexlarConfig> parse_legacy_config(std::string_view text);

// Minutes played as seconds, saturating at the largest count a configuration holds.
std::uint32_t seconds_played(std::uint32_t minutes);

}  // namespace tarnel::importer::legacy_vexlar
