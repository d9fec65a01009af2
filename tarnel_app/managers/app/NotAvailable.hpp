#pragma once
// The error of a service whose subsystem is not part of this build yet.

#include <string>
#include <utility>

#include "tarnel_core/error/Error.hpp"

namespace tarnel {

class NotAvailableError final : public ErrorValue {
public:
    explicit NotAvailableError(std::string what) : what(std::move(what)) {}
    std::string what;
    std::string display() const override { return what + " is not available"; }
    std::string debug() const override { return "NotAvailableError(" + what + ")"; }
    std::string_view type_name() const override { return "NotAvailableError"; }
};

// True when `error` (anywhere in its chain) says a service is not available.
inline bool is_not_available(const Error& error) { return error.is<NotAvailableError>(); }

}  // namespace tarnel
