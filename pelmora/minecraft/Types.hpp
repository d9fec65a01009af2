#pragma once
// Small shared pieces of the version documents: dates, the version kind, Java
// profiles, operating systems and their JSON forms.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pelmora/GradleCoordinates.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace pelmora {

// A UTC date-time read by `deserialize_date`: RFC 3339 with an offset (also
// the ISO 8601 basic offset "+0000" of Fabric's profiles), else
// "%Y-%m-%dT%H:%M:%S%.f" or "%Y-%m-%dT%H:%M:%S" taken as UTC. Written as RFC 3339.
struct UtcDateTime {
    std::chrono::system_clock::time_point value;
    bool operator==(const UtcDateTime&) const = default;
};
std::optional<UtcDateTime> deserialize_date(std::string_view text);

enum class VersionType { Release, Snapshot, OldAlpha, OldBeta };
TARNEL_DESCRIBE_ENUM(VersionType, Release, Snapshot, OldAlpha, OldBeta)
TARNEL_SERDE_CONFIG(VersionType, c) { c.rename_all(tarnel::serde::Case::Snake); }

enum class MinecraftJavaProfileKind {
    JreLegacy,
    JavaRuntimeAlpha,
    JavaRuntimeBeta,
    JavaRuntimeGamma,
    JavaRuntimeGammaSnapshot,
    MinecraftJavaExe,
    JavaRuntimeDelta,
    JavaRuntimeEpsilon,
    Unknown,
};

// The Java runtime component a game version names; an unknown component keeps its text.
struct MinecraftJavaProfile {
    MinecraftJavaProfileKind kind = MinecraftJavaProfileKind::JreLegacy;
    std::string unknown;  // the text of an Unknown profile

    // Exact, case-sensitive; InvalidMinecraftJavaProfile for any other text.
    static tarnel::Result<MinecraftJavaProfile> try_from(std::string_view text);
    // Never fails: another text gives Unknown.
    static MinecraftJavaProfile from_text(std::string_view text);
    std::string as_str() const;
    bool operator==(const MinecraftJavaProfile&) const = default;
};

// Operating systems of library rules and natives, in this order.
enum class Os { Osx, OsxArm64, Windows, WindowsArm64, Linux, LinuxArm64, LinuxArm32, LinuxRiscv64, Unknown };
std::string_view os_name(Os os);
// Unknown for a name that is none of the others.
Os os_from_name(std::string_view name);

using NativesMap = std::map<Os, std::string>;

}  // namespace pelmora

namespace tarnel::serde {
class Decoder;
class Encoder;
template <class T>
struct Adapter;

template <>
struct Adapter<pelmora::GradleSpecifier> {
    static bool decode(Decoder& d, pelmora::GradleSpecifier& out);
    static void encode(Encoder& e, const pelmora::GradleSpecifier& v);
    static void debug(std::string& out, const pelmora::GradleSpecifier& v);
};
template <>
struct Adapter<pelmora::UtcDateTime> {
    static bool decode(Decoder& d, pelmora::UtcDateTime& out);
    static void encode(Encoder& e, const pelmora::UtcDateTime& v);
    static void debug(std::string& out, const pelmora::UtcDateTime& v);
};
template <>
struct Adapter<pelmora::MinecraftJavaProfile> {
    static bool decode(Decoder& d, pelmora::MinecraftJavaProfile& out);
    static void encode(Encoder& e, const pelmora::MinecraftJavaProfile& v);
    static void debug(std::string& out, const pelmora::MinecraftJavaProfile& v);
};
template <>
struct Adapter<pelmora::Os> {
    static bool decode(Decoder& d, pelmora::Os& out);
    static void encode(Encoder& e, const pelmora::Os& v);
    static void debug(std::string& out, const pelmora::Os& v);
};
template <>
struct Adapter<pelmora::NativesMap> {
    static bool decode(Decoder& d, pelmora::NativesMap& out);
    static void encode(Encoder& e, const pelmora::NativesMap& v);
    static void debug(std::string& out, const pelmora::NativesMap& v);
};
}  // namespace tarnel::serde
