#pragma once
// The bytes of the compiled probe class `JavaCheck` (building needs a JDK).

#include <string_view>

namespace tarnel::java {

std::string_view java_check_class();

}  // namespace tarnel::java
