#include "tarnel_repos/db/UpdatePaths.hpp"

#include <algorithm>
#include <array>

namespace tarnel::repos::db {
namespace {
constexpr std::array<std::string_view, 3> kChannels = {"alpha", "beta", "stable"};
}  // namespace

std::optional<std::int32_t> channel_number(std::string_view text) {
    for (size_t i = 0; i < kChannels.size(); ++i)
        if (kChannels[i] == text) return static_cast<std::int32_t>(i);
    return std::nullopt;
}

std::optional<std::string_view> channel_text(std::int32_t number) {
    if (number < 0 || number >= static_cast<std::int32_t>(kChannels.size())) return std::nullopt;
    return kChannels[static_cast<size_t>(number)];
}

std::string encode_update_paths(const std::vector<UpdatePath>& paths) {
    std::string out;
    std::vector<const UpdatePath*> written;
    for (const auto& p : paths) {
        if (std::any_of(written.begin(), written.end(), [&](const UpdatePath* w) { return *w == p; })) continue;
        written.push_back(&p);
        if (!out.empty()) out += ';';
        out += p.game_version + ',' + p.loader + ',' + p.channel;
    }
    return out;
}

std::vector<UpdatePath> split_update_paths(std::string_view text) {
    std::vector<UpdatePath> out;
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view piece = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const size_t first = piece.find(',');
        if (first == std::string_view::npos) continue;
        const size_t second = piece.find(',', first + 1);
        if (second == std::string_view::npos) continue;
        out.push_back({std::string(piece.substr(0, first)), std::string(piece.substr(first + 1, second - first - 1)),
                       std::string(piece.substr(second + 1))});
    }
    return out;
}

}  // namespace tarnel::repos::db
