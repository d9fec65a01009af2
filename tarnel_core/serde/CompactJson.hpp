#pragma once
// The compact JSON text of a value, byte for byte what nlohmann's dump(-1)
// writes with ill-formed UTF-8 replaced, but with well-formed strings copied
// in runs instead of decoded byte by byte.

#include <string>

#include "tarnel_core/serde/JsonFwd.hpp"

namespace tarnel::serde {

std::string compact_json(const Json& v);

}  // namespace tarnel::serde
