#pragma once
// The percentage of a CurseForge or Modrinth export: files weigh 0.4 and
// bytes 0.6; a total of 0 counts as done; never above 100.

#include <algorithm>
#include <cstdint>

#include "tarnel_app/managers/exports/ExportEntry.hpp"

namespace tarnel::exports {

inline std::uint32_t percent_of(WriteProgress p, std::uint32_t file_total, std::uint64_t byte_total) {
    const double files = file_total == 0 ? 1.0 : std::min(1.0, static_cast<double>(p.files) / file_total);
    const double bytes = byte_total == 0 ? 1.0 : std::min(1.0, static_cast<double>(p.bytes) / byte_total);
    return static_cast<std::uint32_t>((files * 0.4 + bytes * 0.6) * 100.0);
}

}  // namespace tarnel::exports
