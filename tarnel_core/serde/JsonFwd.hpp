#pragma once
// Forward declaration of tarnel::Json for headers that only pass it by reference.

#include <nlohmann/json_fwd.hpp>

namespace tarnel {
using Json = nlohmann::ordered_json;
}  // namespace tarnel
