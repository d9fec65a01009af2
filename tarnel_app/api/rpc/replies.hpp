#pragma once
// The answers the plain routes share: a query string that does not decode, a
// failure, and the image answers (the bytes exactly as stored, whatever their
// format, as "application/octet-stream"). None sets caching headers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/http/HttpTypes.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::rpc {

// 400 "Failed to deserialize query string: <reason>", as text, before the route runs.
http::Reply bad_query(const Error& error);
// 500 with the front-end error of the chain pretty-printed as JSON, as text.
http::Reply error_reply(const Error& error);
// 200 with the bytes; the header `filename` when one is given.
http::Reply image_reply(std::string bytes, std::optional<std::string> filename = std::nullopt);
http::Reply image_reply(const std::vector<std::uint8_t>& bytes, std::optional<std::string> filename = std::nullopt);
// 204 with no body: there is no image to show.
http::Reply no_image();

}  // namespace tarnel::rpc
