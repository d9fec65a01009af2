#pragma once
// The error record sent to the UI: one cause segment per level of an error
// chain, each text capped (its head and tail kept) so that a level quoting a
// huge value the user sent or a host answered still reads short.

#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/http/HttpTypes.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel {

// `code` and `data` are left out when absent.
struct CauseSegment {
    std::string display;
    std::string debug;
    std::optional<std::string> code;
    std::optional<Json> data;
};
TARNEL_DESCRIBE_STRUCT(CauseSegment, (), (display, debug, code, data))
TARNEL_SERDE_CONFIG(CauseSegment, c) {
    c.field(&CauseSegment::code).skip_if_none();
    c.field(&CauseSegment::data).skip_if_none();
}

struct FeError {
    std::vector<CauseSegment> cause;
    std::string backtrace;

    static FeError from_error_chain(const Error& error);
    // The outermost text of `error` as a plain answer gives it, capped as every level of from_error_chain.
    static std::string display_of(const Error& error);

    Json to_json() const;
    std::string to_pretty_json() const;
    // Debug form for log lines (every field, optional ones also when absent).
    std::string debug_string() const;
    // Status 500 with the pretty JSON as a text body.
    http::Response make_http_response() const;
};
TARNEL_DESCRIBE_STRUCT(FeError, (), (cause, backtrace))

}  // namespace tarnel
