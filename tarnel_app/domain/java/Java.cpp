/*
 * Converts the Java runtime enums to and from text and works out the operating system and
 * architecture of the running service. Parsing returns an error for an unknown word, while the
 * reverse functions are plain switches that cannot fail. The texts from to_str are accepted again
 * by the matching try_from function, so a stored value can be read back; the debug_name texts
 * serve JavaComponent::debug instead.
 */
#include "tarnel_app/domain/java/Java.hpp"

#include <algorithm>
#include <cctype>

#include "platform/HostOs.hpp"
#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::domain::java {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The architecture name of this build, as the platform spells it.
constexpr std::string_view kBuildArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "x86";
#elif defined(__arm__)
    "arm32";
#else
    "unknown";
#endif

}  // namespace

Result<JavaArch> arch_try_from(std::string_view text) {
    const std::string s = lower(text);
    if (s == "x64" || s == "amd64" || s == "x86_64") return JavaArch::X86_64;
    if (s == "x86" || s == "x86_32") return JavaArch::X86_32;
    if (s == "arm32" || s == "aarch32") return JavaArch::Arm32;
    if (s == "arm64" || s == "aarch64") return JavaArch::Arm64;
    return Error::msg("Unknown JavaArch: " + std::string(text));
}

// Unlike the two other parsers this one does not lower its input, so "macOs", the form the serde
// config writes, is rejected here while the "macos" from to_str is accepted.
Result<JavaOs> os_try_from(std::string_view text) {
    if (text == "windows") return JavaOs::Windows;
    if (text == "linux") return JavaOs::Linux;
    if (text == "macos") return JavaOs::MacOs;
    return Error::msg("Unknown JavaOs: " + std::string(text));
}

Result<JavaComponentType> component_type_try_from(std::string_view text) {
    const std::string s = lower(text);
    if (s == "local") return JavaComponentType::Local;
    if (s == "managed") return JavaComponentType::Managed;
    if (s == "custom") return JavaComponentType::Custom;
    return Error::msg("Uh oh, this shouldn't happen");
}

std::string_view to_str(JavaArch a) {
    switch (a) {
        case JavaArch::X86_64: return "x64";
        case JavaArch::X86_32: return "x86";
        case JavaArch::Arm32: return "arm32";
        case JavaArch::Arm64: return "arm64";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator lacks a case; the same holds for the switches below.
    return "x64";
}

std::string_view to_str(JavaOs o) {
    switch (o) {
        case JavaOs::Windows: return "windows";
        case JavaOs::Linux: return "linux";
        case JavaOs::MacOs: return "macos";
    }
    return "linux";
}

std::string_view to_str(JavaComponentType t) {
    switch (t) {
        case JavaComponentType::Local: return "local";
        case JavaComponentType::Managed: return "managed";
        case JavaComponentType::Custom: return "custom";
    }
    return "local";
}

std::string_view debug_name(JavaArch a) {
    switch (a) {
        case JavaArch::X86_64: return "X86_64";
        case JavaArch::X86_32: return "X86_32";
        case JavaArch::Arm32: return "Arm32";
        case JavaArch::Arm64: return "Arm64";
    }
    return "X86_64";
}

std::string_view debug_name(JavaOs o) {
    switch (o) {
        case JavaOs::Windows: return "Windows";
        case JavaOs::Linux: return "Linux";
        case JavaOs::MacOs: return "MacOs";
    }
    return "Linux";
}

std::string_view debug_name(JavaComponentType t) {
    switch (t) {
        case JavaComponentType::Local: return "Local";
        case JavaComponentType::Managed: return "Managed";
        case JavaComponentType::Custom: return "Custom";
    }
    return "Local";
}

bool is_64_bit(JavaArch a) { return a == JavaArch::X86_64 || a == JavaArch::Arm64; }

// Maps the host families handled here, so Windows is never returned; a value matching neither case
// falls through to the error.
Result<JavaOs> get_current_os() {
    switch (platform::host_os()) {
        case platform::OsFamily::MacOs: return JavaOs::MacOs;
        case platform::OsFamily::Linux: return JavaOs::Linux;
    }
    return Error::msg("Unknown OS");
}

// Goes through the parser so that build names and stored names share one table: "aarch64" gives
// Arm64, while a build for another architecture carries "unknown" and gets the parser's error.
Result<JavaArch> get_current_arch() { return arch_try_from(kBuildArch); }

std::string JavaComponent::debug() const {
    // The type member is printed under the label _type, and the version nests its own debug text.
    return "JavaComponent { path: " + text::debug_quote(path) + ", arch: " + std::string(debug_name(arch)) +
           ", os: " + std::string(debug_name(os)) + ", _type: " + std::string(debug_name(type)) +
           ", version: " + version.debug() + ", vendor: " + text::debug_quote(vendor) + " }";
}

}  // namespace tarnel::domain::java
