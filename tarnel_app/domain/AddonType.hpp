#pragma once
// The class of an installed content file, with its folder in the game
// directory and its database and wire text.

#include <filesystem>
#include <optional>
#include <string_view>

#include "tarnel_core/serde/Config.hpp"
#include "tarnel_rt_path/InstancePath.hpp"

namespace tarnel::domain {

enum class AddonType { Mods, ResourcePacks, Shaders, DataPacks, Worlds };
TARNEL_DESCRIBE_ENUM(AddonType, Mods, ResourcePacks, Shaders, DataPacks, Worlds)
TARNEL_SERDE_CONFIG(AddonType, c) {
    c.variant(AddonType::Mods).rename("mods");
    c.variant(AddonType::ResourcePacks).rename("resourcepacks");
    c.variant(AddonType::Shaders).rename("shaders");
    c.variant(AddonType::DataPacks).rename("datapacks");
    c.variant(AddonType::Worlds).rename("worlds");
}

// "mods", "resourcepacks", "shaders", "datapacks", "worlds".
std::string_view to_db_string(AddonType t);
// The member whose text is exactly `text`.
std::optional<AddonType> addon_type_from_db_string(std::string_view text);
// "mods", "resourcepacks", "shaderpacks", "datapacks", "saves".
std::string_view folder_name(AddonType t);
// <instance>/instance/<folder>
std::filesystem::path get_folder_path(AddonType t, const rt_path::InstancePath& instance);

}  // namespace tarnel::domain
