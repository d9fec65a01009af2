#pragma once
// The log target of the metadata cache.

#include <string_view>

namespace tarnel::metadata {
inline constexpr std::string_view kCacheLog = "tarnel_app::managers::metadata::cache";
}  // namespace tarnel::metadata
