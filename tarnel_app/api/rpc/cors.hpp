#pragma once
// CORS rules of the loopback server: loopback origins only, any method and header.

#include <string_view>

#include "tarnel_app/http/HttpTypes.hpp"

namespace tarnel::api {

bool origin_allowed(std::string_view origin);

// Answers every OPTIONS request itself; adds `vary` and the allowed origin to every
// other answer, the server's own refusals included.
rt::Task<http::Reply> cors_layer(http::Request& req, const http::Next& next);

}  // namespace tarnel::api
