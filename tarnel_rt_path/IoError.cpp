/*
 * Carries OS error codes as error values, with one text for users and one for diagnostics.
 */
#include "tarnel_rt_path/IoError.hpp"

#include <cerrno>

#include "tarnel_core/io/OsError.hpp"

namespace tarnel::rt_path {

IoError::IoError(std::error_code code) : code_(code) {}

std::string IoError::display() const {
    if (code_.category() == std::system_category() || code_.category() == std::generic_category())
        return io::os_error_text(code_.value());
    return code_.message();
}

std::string IoError::debug() const {
    return "Os { code: " + std::to_string(code_.value()) + ", message: \"" + code_.message() + "\" }";
}

// Call it before anything else can change `errno`. In a `return`, the value is built before local
// `Fd` destructors run their close.
IoError last_os_error() { return IoError(std::error_code(errno, std::system_category())); }

Error io_error(std::error_code ec, std::string context) { return Error(IoError(ec)).context(std::move(context)); }

}  // namespace tarnel::rt_path
