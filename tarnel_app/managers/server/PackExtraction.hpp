#pragma once
// Copying server pack archives into a server's data directory, which may
// already hold a played world and edited settings. An entry is placed under
// its path after "\" became "/" and "." and ".." were resolved; that
// normalised path is what the rules look at:
// - a path that leaves the directory (absolute, or climbing above it) is
//   skipped with a warning;
// - world and save data (`is_save_path`) is never written (warning);
// - an existing preserved settings file (`is_preserved_config_file`) is kept;
// - links and other special entries are skipped, so a pack never makes a link;
//   an entry whose path meets a link already in the folder (a linked folder on
//   the way, or a link where the file goes) is skipped with a warning: nothing
//   is written through a link, which could lead anywhere.
// The extraction is compression::extract_archive's: bounded in the bytes it
// writes (64 times the archive, at least 16 MiB, at most 64 GiB; a zip that
// lists more is refused before anything is written) and all or nothing: when
// it fails, what it wrote is removed and what it replaced is put back. Blocking.

#include <filesystem>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::server {

// The path's first component (after "\" became "/") names world or save data:
// saves, world, stats, advancements, playerdata, world_*, dim<digits>, dim-<digits>
// (ASCII case ignored).
bool is_save_path(std::string_view path);

// One of the eight settings files the user may have edited (exact, case-sensitive):
// eula.txt, ops.json, icon.png, whitelist.json, usercache.json, banned-ips.json,
// server.properties, banned-players.json.
bool is_preserved_config_file(std::string_view relative_path);

// Extracts a server pack: every entry, under its own name or, when all
// entries share one top-level folder holding at least one file, under its
// name inside that folder.
Result<void> extract_zip_to_dir(const std::filesystem::path& archive, const std::filesystem::path& target);

// Extracts the files under "server-overrides/" and "overrides/" of a Modrinth
// pack, in archive order (a later one replaces an earlier one with the same path).
Result<void> extract_mrpack_overrides(const std::filesystem::path& archive, const std::filesystem::path& target);

}  // namespace tarnel::server
