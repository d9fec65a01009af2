#pragma once

namespace tarnel::log {

// Routes records of spdlog's default logger into this logger: the logger's
// name becomes the target ("spdlog" when unnamed), the filter decides.
void route_spdlog();

}  // namespace tarnel::log
