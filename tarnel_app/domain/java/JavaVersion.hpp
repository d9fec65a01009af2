#pragma once
// A Java version split into its parts. The legacy Java 8 form (1.8.0_312) is
// read as 8.0.312.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::domain::java {

struct JavaVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::string patch = "0";                    // may hold a dotted pair ("14.1")
    std::optional<std::string> update_number;   // digits after "_"; absent after the legacy rule
    std::optional<std::string> prerelease;      // after "-"
    std::optional<std::string> build_metadata;  // after "+"

    // Parses the start of `text`; whatever follows the longest match is ignored.
    static Result<JavaVersion> try_from(std::string_view text);

    // major.minor.patch[_update][-prerelease][+build]: the stored `fullVersion`.
    std::string to_string() const;
    std::string debug() const;

    bool operator==(const JavaVersion&) const = default;
};

// Unsigned 16-bit decimal with the number parser's error texts.
Result<std::uint16_t> parse_u16(std::string_view digits);

}  // namespace tarnel::domain::java
