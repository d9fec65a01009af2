#include "tarnel_core/serde/JsonError.hpp"

#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::serde {

std::string_view category_name(ErrorCategory c) {
    switch (c) {
        case ErrorCategory::Syntax: return "Syntax";
        case ErrorCategory::Data: return "Data";
        case ErrorCategory::Eof: return "Eof";
    }
    return "Data";
}

std::string JsonError::display() const {
    if (line == 0) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string JsonError::debug() const {
    return "Error(" + text::debug_quote(message) + ", line: " + std::to_string(line) +
           ", column: " + std::to_string(column) + ")";
}

}  // namespace tarnel::serde
