#pragma once
// The icon of a new server fetched from an address the UI sent: read with a
// bound, and kept only when it is a PNG image, as an uploaded icon must be.

#include <cstddef>
#include <string>
#include <string_view>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::server {

inline constexpr std::size_t kMaxIconBytes = 8 * 1024 * 1024;

// At least the 8 bytes of the PNG signature, starting with them.
bool is_png(std::string_view bytes);

// One GET through the shared client. Fails when the request fails ("Failed to
// download server icon"), on a status outside 2xx, on a body past
// `kMaxIconBytes` and on bytes that are not a PNG image.
rt::Task<Result<std::string>> fetch_server_icon(AppHandle app, std::string url);

}  // namespace tarnel::server
