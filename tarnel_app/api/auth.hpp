#pragma once
// Access control of the UI: the process-wide expected token and the middleware
// that refuses requests without it ("/" and "/health" stay open).

#include <optional>
#include <string>
#include <string_view>

#include "tarnel_app/http/HttpTypes.hpp"

namespace tarnel::api {

// Stores the token once per process; a second store is a programming fault.
void store_expected_token(std::string token);
// The stored token, or empty before start-up stored it.
std::optional<std::string_view> expected_token();

std::optional<std::string> token_from_request(const http::Request& req);

// Constant-time comparison (only a length difference ends it early).
bool tokens_equal(std::string_view carried, std::string_view expected);

rt::Task<http::Reply> require_token(http::Request& req, const http::Next& next);

}  // namespace tarnel::api
