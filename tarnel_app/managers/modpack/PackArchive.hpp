#pragma once
// Reading pack archives (one entry by name: compression::ArchiveReader): the override folders written into
// a game directory, and a search of the override folders by content. Entries
// are streamed; none is held in memory whole. Blocking.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/download/Downloadable.hpp"

namespace tarnel::modpack {

// A file of a pack: its download, or the key of the installed file that
// already holds exactly this file (then nothing is downloaded).
struct PackFileEntry {
    net::Downloadable download;
    std::optional<std::string> kept_key;
};

// Largest manifest or index read from an archive.
inline constexpr std::size_t kMaxManifestBytes = 64u << 20;

// What to do with an override entry whose path would leave the game directory.
enum class UnsafeEntry { Skip, Warn, Fail };

struct OverrideRules {
    std::vector<std::string> folders;  // archive folders, tried in order
    UnsafeEntry unsafe = UnsafeEntry::Skip;
};

// (files written so far or entry index, total)
using OverrideProgress = std::function<void(std::uint64_t current, std::uint64_t total)>;

// Writes every regular file under one of the folders to `game_dir` joined with
// its path inside that folder. Links and other special entries are skipped.
// `total` given to `progress` is the number of entries under the folders.
// All or nothing, within the expansion budget of compression::extract_archive:
// when it fails (a bad or oversized entry, a full disk), what it wrote is
// removed and what it replaced is put back.
Result<void> extract_overrides(const std::filesystem::path& archive, const OverrideRules& rules,
                               const std::filesystem::path& game_dir, const OverrideProgress& progress);

// The SHA-512 texts (lowercase) among `wanted` that some regular file under
// the folders has, in one streamed pass over the archive.
Result<std::set<std::string>> find_in_overrides(const std::filesystem::path& archive,
                                                const std::vector<std::string>& folders,
                                                const std::set<std::string>& wanted);

}  // namespace tarnel::modpack
