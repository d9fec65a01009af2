#pragma once
// The Forge-family metadata files: META-INF/mods.toml and
// META-INF/neoforge.mods.toml (TOML), mcmod.info / cccmod.info (JSON), and the
// jar manifest's Implementation-Version.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::metadata::mods {

struct ModsTomlEntry {
    std::optional<std::string> modId;
    std::string version;
    std::string displayName;
    std::optional<std::string> description;
    std::optional<std::string> authors;  // a text, or an array of texts joined with ", "
    std::optional<std::string> logoFile;
};

// The `mods` array; every entry must be valid.
Result<std::vector<ModsTomlEntry>> read_mods_toml(std::string_view text);

struct McModInfoMod {
    std::optional<std::string> modid, name, version, description;
    std::optional<std::vector<std::string>> authorList;
    std::optional<std::string> logoFile;
};

// Either a list of mod objects or an object with `modList`.
Result<std::vector<McModInfoMod>> read_mcmod_info(std::string_view text);

// The rest of the first line holding "Implementation-Version: ", if any.
std::optional<std::string> manifest_implementation_version(std::string_view manifest);

}  // namespace tarnel::metadata::mods
