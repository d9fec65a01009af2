#pragma once
// The bytes of the compiled probe class `JavaCheck` (empty when the service
// was built without a JDK).

#include <string_view>

namespace tarnel::java {

std::string_view java_check_class();

}  // namespace tarnel::java
