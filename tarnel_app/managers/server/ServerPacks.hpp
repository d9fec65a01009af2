#pragma once
// Filling a server's data directory from a modpack: a CurseForge server pack
// (a zip extracted by the pack rules) or a Modrinth pack (its server-side
// files downloaded, its overrides extracted). Packs and files are fetched by
// the service's downloader into the runtime's `temp` folder, verified against
// the checksum and size the platform gives, and the temporary copy is removed
// afterwards. Each step reports through subtasks of the install's visual task.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/vtask/VisualTask.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::server {

// What a pack says it runs on.
struct ServerPackResult {
    std::string game_version;
    std::optional<std::string> modloader_type;  // "fabric", "forge", "neoforge" or "quilt"
    std::optional<std::string> modloader_version;
    bool operator==(const ServerPackResult&) const = default;
};

struct DetectedLoader {
    std::string type;
    std::optional<std::string> version;
    bool operator==(const DetectedLoader&) const = default;
};

// A file name a platform gives, which must be one plain name (not empty, not
// "." or "..", no "/", "\" or NUL): "Invalid file name `<name>` from the platform".
Result<void> check_platform_file_name(std::string_view name);

// The game version of a CurseForge server pack file: the first entry with a
// ".", without "-" and without "forge" (any case); else the first entry; else "unknown".
std::string curseforge_pack_game_version(const std::vector<std::string>& game_versions);

// The loader whose server files lie in `data_dir`: fabric-server-launch.jar,
// then neoforge-<version>.jar, then forge-<version>[-installer].jar, then
// quilt-server-launch.jar. Never fails. Blocking.
std::optional<DetectedLoader> detect_modloader_from_files(const std::filesystem::path& data_dir);

rt::Task<Result<ServerPackResult>> process_curseforge_server_pack(AppHandle app, std::filesystem::path server_root,
                                                                  vtask::VisualTask* task, std::uint32_t project_id,
                                                                  std::uint32_t server_pack_file_id,
                                                                  rt::CancellationToken cancel);

rt::Task<Result<ServerPackResult>> process_modrinth_server_pack(AppHandle app, std::filesystem::path server_root,
                                                                vtask::VisualTask* task, std::string version_id,
                                                                rt::CancellationToken cancel);

}  // namespace tarnel::server
