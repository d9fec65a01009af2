#pragma once
// A failed file-system or other OS operation, carrying its error code.
// Displays like "No such file or directory (os error 2)".

#include <string>
#include <string_view>
#include <system_error>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::rt_path {

class IoError final : public ErrorValue {
public:
    explicit IoError(std::error_code code);

    const std::error_code& code() const { return code_; }
    // True when the code is ENOENT (in any category that maps onto it).
    bool is_not_found() const { return code_ == std::errc::no_such_file_or_directory; }

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "IoError"; }

private:
    std::error_code code_;
};

// The error of `errno` as it is now.
IoError last_os_error();
// `IoError(ec)` with a context level on top.
Error io_error(std::error_code ec, std::string context);

}  // namespace tarnel::rt_path
