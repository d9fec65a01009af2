#pragma once
// Downloading and scaling one platform logo: fetched past the response cache
// (at most kLogoBodyLimit bytes, under the manager's download permits) and
// scaled to the 45 x 45 icon under the one scaling permit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::metadata {

inline constexpr std::size_t kLogoBodyLimit = std::size_t{8} << 20;

rt::Task<Result<std::vector<std::uint8_t>>> download_scaled_icon(AppHandle app, std::string url);

}  // namespace tarnel::metadata
