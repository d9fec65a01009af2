#pragma once
// A maven coordinate: `package:name:version[:classifier][@extension]`.

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace pelmora {

struct GradleSpecifier {
    std::string package;
    std::string name;
    std::string version;
    std::string extension = "jar";
    std::optional<std::string> classifier;

    // ParseError on a missing name, version or extension, and on a segment that
    // could leave the libraries folder or change a URL (`/`, `\`, `..`, `?`, `#`).
    static tarnel::Result<GradleSpecifier> from_str(std::string_view text);

    // `package:name:version[:classifier][@extension]`, the extension only when not "jar".
    std::string to_string() const;
    // name-version[-classifier].extension
    std::string filename() const;
    // package with `/` for `.`, then /name/version
    std::string base() const;
    // base/filename
    std::string path() const;
    // The same path as relative path components.
    std::filesystem::path into_path() const;
    // `path` resolved against `base_url` (an absolute URL); characters that may
    // not stand in a URL path are percent-encoded.
    tarnel::Result<std::string> into_url(std::string_view base_url) const;
    // package:name:classifier — the artifact regardless of version and extension.
    std::string get_computed_name() const;
    // This version against `other`'s, read leniently; ParseError "Unable to parse version".
    tarnel::Result<std::strong_ordering> compare_versions(const GradleSpecifier& other) const;

    bool operator==(const GradleSpecifier&) const = default;
};

// Lenient comparison of two version texts (the order used by compare_versions);
// nullopt when either is unreadable.
std::optional<std::strong_ordering> compare_lenient_versions(std::string_view a, std::string_view b);

}  // namespace pelmora
