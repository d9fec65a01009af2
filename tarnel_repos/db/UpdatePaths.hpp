#pragma once
// The text forms shared by the CurseForge and Modrinth mod cache tables: the
// release channel numbers of `releaseType` and the update paths of `updatePaths`
// ("1.20.1,fabric,stable;1.20.1,quilt,beta").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::repos::db {

// One update path: a game version, a loader and a channel text.
struct UpdatePath {
    std::string game_version;
    std::string loader;
    std::string channel;
    bool operator==(const UpdatePath&) const = default;
};

// "alpha" 0, "beta" 1, "stable" 2 (exact lower case); anything else: none.
std::optional<std::int32_t> channel_number(std::string_view text);
// The text of a channel number; none outside 0..2.
std::optional<std::string_view> channel_text(std::int32_t number);

// Entries joined with ";", fields with ","; a repeated entry is written once.
std::string encode_update_paths(const std::vector<UpdatePath>& paths);
// The entries of a stored text: empty pieces and pieces with fewer than two
// commas are dropped; the channel is everything after the second comma, as stored
// (it may not be a channel text at all, see `channel_number`).
std::vector<UpdatePath> split_update_paths(std::string_view text);

}  // namespace tarnel::repos::db
