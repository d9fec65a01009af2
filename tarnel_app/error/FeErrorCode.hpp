#pragma once
// Implemented by error types the UI must recognise: a code in capitals with
// underscores and optional JSON data.

#include <optional>
#include <string>

#include "tarnel_core/Json.hpp"

namespace tarnel {

class FeErrorCode {
public:
    virtual ~FeErrorCode() = default;
    virtual std::string error_code() const = 0;
    virtual std::optional<Json> error_data() const { return std::nullopt; }
};

}  // namespace tarnel
