#pragma once
// GET /loadImage?path=<file>: the bytes of a local image file, for pictures the
// UI cannot reach by a web address. Only regular files of at most 25 MiB whose
// content is a recognised image format (PNG, JPEG, GIF, WebP, BMP, ICO) are
// served; anything else is answered with the FeError form (status 500). A query
// without exactly one `path`, or whose path is not an absolute path as text from
// the UI (rt_path/UiPath.hpp), is answered 400 ("Failed to deserialize query
// string: ...").

#include "tarnel_app/http/HttpTypes.hpp"

namespace tarnel::api {

http::Handler load_image_route();

}  // namespace tarnel::api
