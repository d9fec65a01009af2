#include "tarnel_core/io/OsError.hpp"

#include <system_error>

namespace tarnel::io {

std::string os_error_text(int err) {
    return std::system_category().message(err) + " (os error " + std::to_string(err) + ")";
}

}  // namespace tarnel::io
