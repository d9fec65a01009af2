#pragma once
// GET /loadImage?path=<file>: the bytes of a local image file, for pictures the
// UI cannot reach by a web address. Only regular files of at most 25 MiB whose
// content is a recognised image format (PNG, JPEG, GIF, WebP, BMP, ICO) are
// served; anything else is answered with the FeError form (status 500). A query
// without exactly one `path`, or whose path is not an absolute path as text from
// the UI (rt_path/UiPath.hpp), is answered 400 ("Failed to deserialize query
// string: ...").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_app/http/HttpTypes.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::api {

inline constexpr std::uint64_t kImageSizeLimit = 26214400;

// The image format whose signature starts `head` ("png", "jpeg", ...), if any.
std::optional<std::string_view> image_format(std::string_view head);

// The file's bytes, or the failure: metadata, not a regular file, too large,
// not an image, unreadable.
rt::Task<Result<std::string>> load_image_bounded(std::filesystem::path path);

http::Handler load_image_route();

}  // namespace tarnel::api
