#pragma once
// Request addresses of the platform clients: a relative path merged below the
// API's base address (RFC 3986, without normalisation), with the query set.

#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::modplatforms {

// Fails unless `base` is an absolute address.
Result<void> check_base_url(std::string_view base);
// `path` (a relative path of encoded segments) below `base`, whose last
// segment it replaces ("" after the base's final "/"); the query is `query`,
// none when empty.
Result<std::string> resolve_url(std::string_view base, std::string_view path, std::string_view query = {});
// One path segment holding `id` whatever it contains: "/", "?", "#", "%" and
// the dots of a "." or ".." segment are percent-encoded.
std::string id_segment(std::string_view id);

}  // namespace tarnel::modplatforms
