#include "tarnel_core/log/Level.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace tarnel::log {

std::optional<Level> parse_level(std::string_view word) {
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::pair<std::string_view, Level>, 6> kNames{{
        {"trace", Level::Trace},
        {"debug", Level::Debug},
        {"info", Level::Info},
        {"warn", Level::Warn},
        {"error", Level::Error},
        {"off", Level::Off},
    }};
    for (const auto& [name, level] : kNames)
        if (lower == name) return level;
    return std::nullopt;
}

}  // namespace tarnel::log
