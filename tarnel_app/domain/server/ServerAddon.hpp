#pragma once
// A content file of a server (a mod or a data pack) as the metadata cache
// recorded it, with what the cache knows of it.

#include <cstdint>
#include <optional>
#include <string>

#include "tarnel_core/serde/Config.hpp"

namespace tarnel::domain::server {

struct ServerAddon {
    std::string id;
    std::string filename;  // without ".disabled"
    std::string display_name;
    bool enabled = true;
    std::string addon_type;  // "mods" or "datapacks"
    std::int32_t file_size = 0;
    bool has_image = false;
    std::optional<std::uint32_t> curseforge_project_id;
    std::optional<std::string> modrinth_project_id;
    bool operator==(const ServerAddon&) const = default;
};
TARNEL_DESCRIBE_STRUCT(ServerAddon, (),
                       (id, filename, display_name, enabled, addon_type, file_size, has_image, curseforge_project_id,
                       modrinth_project_id))
TARNEL_SERDE_CONFIG(ServerAddon, c) {
    c.rename_all(serde::Case::Camel);
    c.doc("A server addon (mod or datapack) from the database cache");
}

}  // namespace tarnel::domain::server
