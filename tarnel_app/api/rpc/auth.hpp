#pragma once
// Access control of the UI: the token the service makes at start-up and the
// middleware that refuses requests without it ("/" and "/health" stay open).

#include <optional>
#include <string>
#include <string_view>

#include "tarnel_app/http/HttpTypes.hpp"
#include "tarnel_core/serde/Secret.hpp"

namespace tarnel::api {

// The token the UI must carry; one per running service.
using ApiToken = Secret<std::string>;

// Two random version-4 UUIDs in simple form: 64 lowercase hexadecimal digits.
ApiToken generate_api_token();

std::optional<std::string> token_from_request(const http::Request& req);

// Constant-time comparison (only a length difference ends it early).
bool tokens_equal(std::string_view carried, std::string_view expected);

// Refuses requests that do not carry `expected`. A request the server already
// refused passes untouched: its answer says why, and reveals nothing.
http::Middleware require_token(ApiToken expected);

}  // namespace tarnel::api
