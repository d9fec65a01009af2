#pragma once
// The JSON value type of the service: members keep their insertion order.

#include <nlohmann/json.hpp>

namespace tarnel {
using Json = nlohmann::ordered_json;
}  // namespace tarnel
