#pragma once

#include <string>

namespace tarnel::io {

// "No such file or directory (os error 2)"
std::string os_error_text(int err);

}  // namespace tarnel::io
