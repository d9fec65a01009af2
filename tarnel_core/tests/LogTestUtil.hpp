#pragma once
// Helpers shared by the logging tests.

#include <regex>
#include <string>

namespace tarnel::log::testing {

inline std::string strip_ansi(const std::string& s) {
    static const std::regex kEscape("\x1b\\[[0-9;]*m");
    return std::regex_replace(s, kEscape, "");
}

}  // namespace tarnel::log::testing
