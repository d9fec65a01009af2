#pragma once
// Log levels, from most to least verbose. `Off` is only a filter level.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnel::log {

enum class Level : std::uint8_t { Trace = 0, Debug, Info, Warn, Error, Off };

// Five-character field of the log file: "TRACE", "DEBUG", " INFO", " WARN", "ERROR".
constexpr std::string_view level_field(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return " INFO";
        case Level::Warn: return " WARN";
        case Level::Error: return "ERROR";
        case Level::Off: return "  OFF";
    }
    return "     ";
}

// "trace" .. "error", "off", in any letter case.
std::optional<Level> parse_level(std::string_view word);

// An event at `event` passes a filter set to `filter`.
constexpr bool level_passes(Level event, Level filter) {
    return filter != Level::Off && event >= filter;
}

}  // namespace tarnel::log
