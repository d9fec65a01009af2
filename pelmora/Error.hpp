/*
 * Defines one error class whose kind decides which of its payload fields mean anything. Objects
 * come from the static factories, since the constructor is private, and are read through the base
 * class's text methods or through the kind.
 */
#pragma once
// The error type of the version-metadata package.

#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace pelmora {

// display and debug switch over these values; one without a case there would yield an empty
// string.
enum class ErrorKind {
    ChecksumFailure,
    JsonError,
    FetchError,
    TaskError,
    ParseError,
    BrandingAlreadySet,
    InvalidMinecraftJavaProfile,
    MirrorsFailed,
};

class Error final : public tarnel::ErrorValue {
public:
    static Error checksum_failure(std::string hash, std::string url);
    static Error json_error(tarnel::Error inner);
    static Error fetch_error(tarnel::Error inner, std::string item);
    static Error task_error(tarnel::Error inner);
    static Error parse_error(std::string message);
    static Error branding_already_set();
    static Error invalid_minecraft_java_profile(std::string profile);
    static Error mirrors_failed(std::string message);

    ErrorKind kind() const { return kind_; }
    // The message of ParseError and MirrorsFailed, the profile text of InvalidMinecraftJavaProfile.
    const std::string& text() const { return text_; }

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "pelmora::Error"; }

private:
    explicit Error(ErrorKind kind) : kind_(kind) {}

    ErrorKind kind_;
    std::string text_;
    std::string hash_, url_;  // ChecksumFailure
    std::string item_;        // FetchError
    // Set by json_error, fetch_error and task_error; empty for the other kinds.
    std::optional<tarnel::Error> inner_;
};

}  // namespace pelmora
