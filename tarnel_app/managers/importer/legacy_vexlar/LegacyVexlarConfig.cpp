/*
 * Parses the legacy settings text and converts its minutes of play to seconds.
 */
#include "tarnel_app/managers/importer/legacy_vexlar/LegacyVexlarConfig.hpp"

#include <limits>

#include "tarnel_core/serde/SerdeText.hpp"

namespace tarnel::importer::legacy_vexlar {

Result<LegacyVexlarConfig> parse_legacy_config(std::string_view text) {
    return serde::from_str<LegacyVexlarConfig>(text);
}

std::uint32_t seconds_played(std::uint32_t minutes) {
    // Widened first: 71582789 minutes make 4294967340 seconds, which 32 bits would wrap to 44
    // instead of capping.
    const std::uint64_t seconds = std::uint64_t{minutes} * 60;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(seconds > kMax ? kMax : seconds);
}

}  // namespace tarnel::importer::legacy_vexlar
