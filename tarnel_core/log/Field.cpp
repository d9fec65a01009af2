#include "tarnel_core/log/Field.hpp"

#include <fmt/format.h>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::log {

Field::Field(std::string_view n, const Error& e) : name(n), value(e.display()) {}

std::string Field::float_text(double v) {
    std::string s = fmt::format("{}", v);
    // Whole numbers keep a fraction digit ("1.0"), as a debug form does.
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string Field::shown() const { return quoted ? debug_quote(value) : value; }

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out.push_back(ch);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace tarnel::log
