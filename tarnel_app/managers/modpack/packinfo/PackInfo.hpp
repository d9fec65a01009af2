#pragma once
// packinfo.json: the SHA-512 and MD5 digests of every file a modpack put into
// the game directory, as they were right after the install. Keys are paths
// relative to the game directory with a leading "/" ("/mods/a.jar"); files
// written without it ("mods/a.jar") are read as the same keys. A switched-off
// file ("mods/a.jar.disabled") is recorded under its name without the suffix.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modpack::packinfo {

struct FileHashes {
    std::array<std::uint8_t, 64> sha512{};
    std::array<std::uint8_t, 16> md5{};
    bool operator==(const FileHashes&) const = default;
};

struct PackInfo {
    std::unordered_map<std::string, FileHashes> files;
    bool operator==(const PackInfo&) const = default;
};

// The key of a path relative to the game directory: "/" and the path.
std::string file_key(std::string_view relative);

// Refuses a wrong `_version`, missing members, malformed digests, and keys
// that are absolute or climb out of the game directory.
Result<PackInfo> parse_packinfo(std::string_view text);
// packinfo.json at `file`, read as a record of the service (rt_path::read_record):
// an entry that is damaged (a malformed digest, a key outside the game
// directory) is left out, so its file counts as the user's and is neither
// replaced nor deleted; a file that is absent, or damaged beyond that (not
// JSON, a link, a directory or a named pipe in its place), is none. Each
// damage is logged once per read. Blocking.
std::optional<PackInfo> read_packinfo(const std::filesystem::path& file);
// `_version` "1" first, then `files`; digests in lowercase hexadecimal.
Result<std::string> make_packinfo(const PackInfo& info);

// At most this many files are hashed at once.
inline constexpr std::size_t kScanConcurrency = 16;

// SHA-512 digests that need no second read (those a download was just
// verified against), by the file's key as it lies in the directory.
using KnownSha512 = std::unordered_map<std::string, std::array<std::uint8_t, 64>>;

// Both digests of files already read elsewhere (a download's verification),
// by the file's key as it lies in the directory.
using KnownHashes = std::unordered_map<std::string, FileHashes>;

// Hashes every file below `directory` (or only those whose key is in
// `include`); a file listed in `known` is read for its MD5 only, one listed in
// `known_both` is not read. The first failure, in walk order, fails the scan.
rt::Task<Result<PackInfo>> scan_dir(std::filesystem::path directory,
                                    std::optional<std::vector<std::string>> include, KnownSha512 known = {},
                                    KnownHashes known_both = {});

}  // namespace tarnel::modpack::packinfo
