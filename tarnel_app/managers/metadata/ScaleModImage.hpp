#pragma once
// The one icon scaler of the metadata cache: any image the decoder knows (by
// its leading bytes) drawn into a transparent 45 x 45 RGBA canvas, scaled with
// its aspect kept and centred, and encoded as PNG. CPU work: callers run it
// through cpu_block; an image that decodes to more than kSharedScaleBytes is
// scaled only while holding the image-scale permit, so at most one large
// decode is in memory at a time.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::metadata {

inline constexpr int kModIconSize = 45;
inline constexpr std::uint64_t kSharedScaleBytes = std::uint64_t{16} << 20;

// The bytes the decoded RGBA pixels take, from the image header; nullopt when
// the header is not one the decoder knows.
std::optional<std::uint64_t> decoded_image_bytes(std::span<const std::uint8_t> image);

// Whether `image` may be scaled without the image-scale permit: its header is
// one the decoder knows and it decodes to at most kSharedScaleBytes.
bool scales_without_permit(std::span<const std::uint8_t> image);

Result<std::vector<std::uint8_t>> scale_mod_image(std::span<const std::uint8_t> image);

}  // namespace tarnel::metadata
