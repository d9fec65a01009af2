#pragma once
// Local image files given by the UI: a regular file of at most 25 MiB whose
// content is a recognised image format (PNG, JPEG, GIF, WebP, BMP, ICO).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt_path {

inline constexpr std::uint64_t kImageSizeLimit = 26214400;

// The image format whose signature starts `head` ("png", "jpeg", ...), if any.
std::optional<std::string_view> image_format(std::string_view head);

// The file's bytes (links followed), read with the bound so that a file that
// grows after the size check is refused rather than read whole; blocking.
// Fails with "Path is not a regular file", "Image too large (>26214400 bytes)",
// "File is not a recognised image format" or the reading error.
Result<std::string> read_image_file(const std::filesystem::path& path);

// read_image_file on the blocking pool.
rt::Task<Result<std::string>> load_image_file(std::filesystem::path path);

}  // namespace tarnel::rt_path
