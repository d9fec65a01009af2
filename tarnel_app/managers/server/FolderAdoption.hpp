#pragma once
// A server folder that no row names (the database was set aside and made
// anew, or an older copy was restored) is listed again: the start-up load reads
// what the folder tells of its server, never writing to it, and makes a row
// for it at the top of the default group.
//
// What tells what, each read only from a regular file (a link, a directory or
// a named pipe in its place reads as absent), each failure read as the
// column's default and named in the log line of the adoption:
//   name          the folder's name without the "_<digits>" a creation appends
//                 (a byte that is not UTF-8 and a control character as "\xNN")
//   game version  `version.json` inside server/server.jar (a vanilla jar),
//                 else what the launch configuration names, else "unknown"
//                 (as a pack server before its install)
//   mod loader    modloader_config.json (loader_of), its version from there
//                 or from the one version folder of the loader's library in
//                 server/libraries; a configuration that names no known
//                 loader (or cannot be read) makes the server "modded"
//                 without one, no configuration a vanilla server
//   port, MOTD, player limit, online mode   server/server.properties
//   icon          icon.png in the folder's root
// A folder is a server's only when it holds the `server` folder every
// creation makes before its row: any other is left to the log.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/domain/server/LaunchConfig.hpp"
#include "tarnel_app/managers/server/ServerManager.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_rt_path/FolderName.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::server {

// The game version of a server whose folder does not tell it.
inline constexpr std::string_view kUnknownGameVersion = "unknown";

// What a folder tells of its server; what it does not tell is none (the
// column's default).
struct FolderServer {
    std::string name;
    std::string game_version{kUnknownGameVersion};
    bool modded = false;
    std::optional<std::string> modloader_type;
    std::optional<std::string> modloader_version;
    std::optional<std::int32_t> port;
    std::optional<std::string> motd;
    std::optional<std::int32_t> max_players;
    std::optional<bool> online_mode;
    bool icon = false;
    // What was there and could not be read ("server.jar: ..."), for the log.
    std::vector<std::string> unread;
    bool operator==(const FolderServer&) const = default;
};

// The loader a launch configuration starts, and what it says of the versions.
struct LaunchedLoader {
    std::string type;  // "forge", "neoforge", "fabric" or "quilt"
    std::optional<std::string> version;
    std::optional<std::string> game_version;
    bool operator==(const LaunchedLoader&) const = default;
};

// Known by, first to last: the game arguments of an installer's argument file
// (--fml.neoForgeVersion, --fml.forgeVersion with --fml.forgeGroup, --fml.mcVersion,
// --launchTarget), the jar it starts (fabric-server-launch.jar,
// quilt-server-launch.jar, forge-<game>-<version>[-universal].jar), the
// library folders its class path and Java arguments name
// (net/neoforged/neoforge/<v>/, net/neoforged/forge/<game>-<v>/,
// net/minecraftforge/forge/<game>-<v>/, org/quiltmc/quilt-loader/<v>/,
// net/fabricmc/fabric-loader/<v>/). A version
// is kept only when it looks like one (at most 64 bytes of letters, digits and
// ".-+_"). None for any other configuration.
std::optional<LaunchedLoader> loader_of(const domain::server::LaunchConfig& config);

// The display name of a folder as the header says; "server" when nothing shows.
std::string name_from_folder(const rt_path::FolderName& folder);

// The game version `version.json` in the jar at `jar` names (its "id", up to
// a " / " that some builds append, else its "name"); none when the jar has no
// such entry or names none that looks like a version. An error when the jar
// is no regular file, is larger than the reader takes, or is no zip.
// Blocking.
Result<std::optional<std::string>> jar_game_version(const std::filesystem::path& jar);

// What the folder at `root`, named `name`, tells as the header says; none when
// it holds no `server` folder. Blocking.
std::optional<FolderServer> read_server_folder(const std::filesystem::path& root, const rt_path::FolderName& name);

// Under the library lock, at the start-up load: a row for each folder (none
// for one that read_server_folder refuses, named in the log), each adoption
// named in one log line. Answers the servers now recorded; a row that cannot
// be written is logged and its folder stays as it is.
rt::Task<std::vector<std::pair<ServerId, rt_path::FolderName>>> adopt_server_folders(
    ServerManagerRef self, std::vector<rt_path::FolderName> folders);

}  // namespace tarnel::server
