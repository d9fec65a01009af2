#pragma once
// The error of the JSON layer: serde_json's message texts, category and position.

#include "tarnel_core/error/Error.hpp"

#include <cstddef>
#include <string>

namespace tarnel::serde {

enum class ErrorCategory { Syntax, Data, Eof };

// "Syntax", "Data" or "Eof".
std::string_view category_name(ErrorCategory c);

class JsonError final : public ErrorValue {
public:
    JsonError(ErrorCategory category, std::string message, std::size_t line, std::size_t column)
        : category(category), line(line), column(column), message(std::move(message)) {}

    ErrorCategory category;
    std::size_t line;    // 1-based; 0 when the error has no position (decoding a parsed value)
    std::size_t column;  // bytes of `line` consumed when the error was found
    std::string message; // without the position suffix

    // The message followed by " at line L column C" when positioned.
    std::string display() const override;
    // Error("missing field `a`", line: 1, column: 2)
    std::string debug() const override;
    std::string_view type_name() const override { return "JsonError"; }
};

}  // namespace tarnel::serde
