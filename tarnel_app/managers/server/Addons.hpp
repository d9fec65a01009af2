#pragma once
// A server's content files: the mods in server/mods and the data packs in
// server/world/datapacks, as the metadata cache recorded them; enabling and
// disabling (the ".disabled" suffix), deleting, and installing from the
// platforms. An install answers with its visual task at once; the download
// runs on its own, verified against the platform's checksum and size, and
// fails the task when it fails. Renames and deletions of one server run one
// at a time (its files lock). All of these are refused while the server
// installs or is being deleted; a deletion cancels a download in progress
// and waits for it.

#include <cstdint>
#include <string>
#include <vector>

#include "tarnel_app/domain/server/ServerAddon.hpp"
#include "tarnel_app/managers/server/ServerManager.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::server {

using domain::server::ServerAddon;

// Sorted by file name (bytes). "Server not found".
rt::Task<Result<std::vector<ServerAddon>>> list_server_addons(ServerManagerRef self, ServerId id);
// "Server not found", "Addon cache entry not found: <id>", "Addon <id> does not
// belong to server <server>", "Addon file not found: <file name>". A rename
// never replaces a file already under the new name ("Cannot rename <a> to <b>:
// <b> already exists").
rt::Task<Result<void>> enable_server_addon(ServerManagerRef self, ServerId id, std::string addon_id, bool enabled);
rt::Task<Result<void>> delete_server_addon(ServerManagerRef self, ServerId id, std::string addon_id);

// One platform file into server/mods. "Server not found", the platform's error,
// "Mod cannot be downloaded without privileged API key", "Modrinth version has
// no files", an unsafe file name.
rt::Task<Result<VisualTaskId>> install_curseforge_mod(ServerManagerRef self, ServerId id, std::uint32_t project_id,
                                                      std::uint32_t file_id);
rt::Task<Result<VisualTaskId>> install_modrinth_mod(ServerManagerRef self, ServerId id, std::string project_id,
                                                    std::string version_id);

// The first file (version) of the project that the platform lists for the
// server's game version and loader, installed as above. "Can't find a
// compatible version for this server".
rt::Task<Result<VisualTaskId>> install_latest_curseforge_mod(ServerManagerRef self, ServerId id,
                                                             std::uint32_t project_id);
rt::Task<Result<VisualTaskId>> install_latest_modrinth_mod(ServerManagerRef self, ServerId id, std::string project_id);

// A content file to install, as the UI names it: {"Curseforge": {project_id,
// file_id}} or {"Modrinth": {project_id, version_id}}; for the latest file, the
// project alone ({"Curseforge": 123} or {"Modrinth": "AANobbMI"}).
struct CurseforgeModFile {
    std::uint32_t project_id = 0;
    std::uint32_t file_id = 0;
};
TARNEL_DESCRIBE_STRUCT(CurseforgeModFile, (), (project_id, file_id))
struct ModrinthModVersion {
    std::string project_id;
    std::string version_id;
};
TARNEL_DESCRIBE_STRUCT(ModrinthModVersion, (), (project_id, version_id))
enum class ModPlatform { Curseforge, Modrinth };
TARNEL_DESCRIBE_ENUM(ModPlatform, Curseforge, Modrinth)
struct ModSource : serde::Sum<ModPlatform, CurseforgeModFile, ModrinthModVersion> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(ModSource, c) { c.external(); }
struct LatestModSource : serde::Sum<ModPlatform, std::uint32_t, std::string> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(LatestModSource, c) { c.external(); }

// The installs above of the source's platform.
rt::Task<Result<VisualTaskId>> install_mod(ServerManagerRef self, ServerId id, ModSource source);
rt::Task<Result<VisualTaskId>> install_latest_mod(ServerManagerRef self, ServerId id, LatestModSource source);

}  // namespace tarnel::server
