#pragma once
// The one icon scaler of the metadata cache: any image the decoder knows (by
// its leading bytes) drawn into a transparent 45 x 45 RGBA canvas, scaled with
// its aspect kept and centred, and encoded as PNG. CPU work: callers run it
// through cpu_block while holding the image-scale permit.

#include <cstdint>
#include <span>
#include <vector>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::metadata {

inline constexpr int kModIconSize = 45;

Result<std::vector<std::uint8_t>> scale_mod_image(std::span<const std::uint8_t> image);

}  // namespace tarnel::metadata
