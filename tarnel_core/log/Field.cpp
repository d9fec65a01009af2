#include "tarnel_core/log/Field.hpp"

#include <fmt/format.h>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::log {

Field::Field(std::string_view n, const Error& e) : name(n), value(e.display()) {}

std::string Field::float_text(double v) {
    std::string s = fmt::format("{}", v);
    // Whole numbers keep a fraction digit ("1.0"), as a debug form does.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string Field::shown() const { return quoted ? text::debug_quote(value) : value; }

}  // namespace tarnel::log
