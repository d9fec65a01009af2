#pragma once
// How a server is started, stored as `modloader_config.json` in its root:
// reading it at start, writing it after a mod-loader install, and making it
// from the argument file that the Forge and NeoForge installers leave.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/domain/server/LaunchConfig.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::server {

using domain::server::LaunchConfig;

// The arguments of one line of a Java argument file: split at white space,
// single or double quotes keep white space, a backslash inside quotes escapes
// the next character (\n, \t, \r and \f name their control characters), and
// "#" at the start of an argument begins a comment. A quote left open ends
// with the line.
std::vector<std::string> split_argument_line(std::string_view line);

// The launch configuration of an installer's `unix_args.txt`. Lines are
// classified as Java arguments (starting with "-" before the main class, or
// with "@"), the main class (the first other line with a "."), or program
// arguments (after the main class); each line's arguments are split by the
// argument-file rules. Never fails.
LaunchConfig parse_forge_args(std::string_view text);

// `unix_args.txt` of an installed Forge or NeoForge server: in the data
// directory, or where the installer puts it,
// libraries/net/{minecraftforge/forge,neoforged/neoforge,neoforged/forge}/<version>/;
// any other below those folders when that version has none. Blocking.
std::optional<std::filesystem::path> find_args_file(const std::filesystem::path& data_dir, std::string_view version);

// <root>/modloader_config.json; a missing file gives the empty configuration.
rt::Task<Result<LaunchConfig>> read_launch_config(std::filesystem::path server_root);
// Replaces <root>/modloader_config.json atomically; the root must exist.
rt::Task<Result<void>> save_launch_config(std::filesystem::path server_root, LaunchConfig config);

}  // namespace tarnel::server
