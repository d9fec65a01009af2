/*
 * Converts the small values of the version documents to and from text: dates, Java profiles,
 * operating systems and the natives map. Profile and OS names sit in tables whose index is the
 * enum value, so one table serves both directions. The Adapter functions connect these conversions
 * to the JSON decoder and encoder, and their debug forms give a separate readable text. An
 * unrecognized profile or OS name decodes to an Unknown value, while a bad date or maven
 * coordinate fails the decode.
 */
#include "pelmora/minecraft/Types.hpp"

#include <array>

#include "pelmora/Error.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/text/Rfc3339.hpp"

namespace pelmora {
namespace {

// Indexed by MinecraftJavaProfileKind, so the order must match the enum: "java-runtime-delta" is
// at index 6, the value of JavaRuntimeDelta. Unknown, value 8, has no entry.
constexpr std::array<std::string_view, 8> kProfiles = {
    "jre-legacy",         "java-runtime-alpha", "java-runtime-beta",  "java-runtime-gamma",
    "java-runtime-gamma-snapshot", "minecraft-java-exe", "java-runtime-delta", "java-runtime-epsilon",
};
// Enumerator names for debug output, in the same order as kProfiles and the enum.
constexpr std::array<std::string_view, 8> kProfileNames = {
    "JreLegacy",        "JavaRuntimeAlpha", "JavaRuntimeBeta",  "JavaRuntimeGamma",
    "JavaRuntimeGammaSnapshot", "MinecraftJavaExe", "JavaRuntimeDelta", "JavaRuntimeEpsilon",
};
// Indexed by Os. Unlike the profile tables it has an entry for Unknown, so os_name needs no
// special case.
constexpr std::array<std::string_view, 9> kOsNames = {
    "osx", "osx-arm64", "windows", "windows-arm64", "linux", "linux-arm64", "linux-arm32", "linux-riscv64", "unknown",
};

// The text with an ISO 8601 basic offset ("+0000", "-05") written the RFC 3339
// way ("+00:00", "-05:00"); none when the text ends in no such offset.
std::optional<std::string> with_extended_offset(std::string_view text) {
    constexpr std::size_t kDateTime = 19;  // "%Y-%m-%dT%H:%M:%S"
    const auto sign = text.find_last_of("+-");
    // A hyphen before index 19 belongs to the date, as in "2020-01-02", and is not an offset sign.
    if (sign == std::string_view::npos || sign < kDateTime) return std::nullopt;
    const std::string_view digits = text.substr(sign + 1);
    if (digits.size() != 2 && digits.size() != 4) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Keeps the sign and the two hour digits, then adds the minutes: "2020-01-02T03:04:05+0130"
    // has its sign at 19, so 22 characters are copied and ":30" follows.
    std::string out(text.substr(0, sign + 3));
    out += ':';
    out += digits.size() == 4 ? digits.substr(2) : std::string_view("00");
    return out;
}

}  // namespace

std::optional<UtcDateTime> deserialize_date(std::string_view text) {
    if (auto t = tarnel::text::parse_rfc3339(text)) return UtcDateTime{*t};
    // Tried only after the plain parse failed, so a text that already reads as RFC 3339 is not
    // rewritten.
    if (auto extended = with_extended_offset(text))
        if (auto t = tarnel::text::parse_rfc3339(*extended)) return UtcDateTime{*t};
    // Without offset: "%Y-%m-%dT%H:%M:%S[.f]", taken as UTC.
    if (text.size() >= 19 && text[10] == 'T' && text.find_first_of("Zz+", 19) == std::string_view::npos &&
        text.find('-', 19) == std::string_view::npos) {
        // The checks above leave a text with no offset after the seconds, so
        // "2020-01-02T03:04:05.5" is parsed with "Z" added.
        if (auto t = tarnel::text::parse_rfc3339(std::string(text) + "Z")) return UtcDateTime{*t};
    }
    return std::nullopt;
}

tarnel::Result<MinecraftJavaProfile> MinecraftJavaProfile::try_from(std::string_view text) {
    for (std::size_t i = 0; i < kProfiles.size(); ++i)
        if (kProfiles[i] == text) return MinecraftJavaProfile{static_cast<MinecraftJavaProfileKind>(i), {}};
    return Error::invalid_minecraft_java_profile(std::string(text));
}

// Looks the text up through try_from and turns its error into an Unknown profile holding the text,
// which as_str gives back unchanged.
MinecraftJavaProfile MinecraftJavaProfile::from_text(std::string_view text) {
    auto known = try_from(text);
    if (known.ok()) return std::move(known).value();
    return MinecraftJavaProfile{MinecraftJavaProfileKind::Unknown, std::string(text)};
}

std::string MinecraftJavaProfile::as_str() const {
    // Must come before the lookup: Unknown is 8 and the last index of kProfiles is 7.
    if (kind == MinecraftJavaProfileKind::Unknown) return unknown;
    return std::string(kProfiles[static_cast<std::size_t>(kind)]);
}

std::string_view os_name(Os os) { return kOsNames[static_cast<std::size_t>(os)]; }

Os os_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kOsNames.size(); ++i)
        if (kOsNames[i] == name) return static_cast<Os>(i);
    // Unlike an unknown profile, the original name is not kept, so os_name gives "unknown" for it.
    return Os::Unknown;
}

}  // namespace pelmora

namespace tarnel::serde {

bool Adapter<pelmora::GradleSpecifier>::decode(Decoder& d, pelmora::GradleSpecifier& out) {
    return d.read_string("a maven coordinate", [&](std::string& s) {
        auto parsed = pelmora::GradleSpecifier::from_str(s);
        // The parser's own message becomes the decode error, and `out` is left as it was.
        if (!parsed.ok()) return d.fail(parsed.error().display());
        out = std::move(parsed).value();
        return true;
    });
}
void Adapter<pelmora::GradleSpecifier>::encode(Encoder& e, const pelmora::GradleSpecifier& v) {
    e.write_string(v.to_string());
}
void Adapter<pelmora::GradleSpecifier>::debug(std::string& out, const pelmora::GradleSpecifier& v) {
    out += "GradleSpecifier(";
    detail::debug_string(out, v.to_string());
    out += ")";
}

bool Adapter<pelmora::UtcDateTime>::decode(Decoder& d, pelmora::UtcDateTime& out) {
    return d.read_string("a date and time string", [&](std::string& s) {
        auto t = pelmora::deserialize_date(s);
        if (!t) return d.fail("input contains invalid characters");
        out = *t;
        return true;
    });
}
void Adapter<pelmora::UtcDateTime>::encode(Encoder& e, const pelmora::UtcDateTime& v) {
    // Only the instant is stored, so the offset the date was read with does not come back.
    e.write_string(format_time(v.value));
}
void Adapter<pelmora::UtcDateTime>::debug(std::string& out, const pelmora::UtcDateTime& v) {
    out += format_time(v.value);
}

bool Adapter<pelmora::MinecraftJavaProfile>::decode(Decoder& d, pelmora::MinecraftJavaProfile& out) {
    return d.read_string("a Java profile name", [&](std::string& s) {
        out = pelmora::MinecraftJavaProfile::from_text(s);
        return true;
    });
}
void Adapter<pelmora::MinecraftJavaProfile>::encode(Encoder& e, const pelmora::MinecraftJavaProfile& v) {
    e.write_string(v.as_str());
}
void Adapter<pelmora::MinecraftJavaProfile>::debug(std::string& out, const pelmora::MinecraftJavaProfile& v) {
    if (v.kind == pelmora::MinecraftJavaProfileKind::Unknown) {
        out += "Unknown(";
        detail::debug_string(out, v.unknown);
        out += ")";
    } else {
        // Gives the enumerator name, such as JavaRuntimeDelta, not the JSON text.
        out += pelmora::kProfileNames[static_cast<std::size_t>(v.kind)];
    }
}

bool Adapter<pelmora::Os>::decode(Decoder& d, pelmora::Os& out) {
    return d.read_string("an operating system name", [&](std::string& s) {
        out = pelmora::os_from_name(s);
        return true;
    });
}
void Adapter<pelmora::Os>::encode(Encoder& e, const pelmora::Os& v) { e.write_string(pelmora::os_name(v)); }
void Adapter<pelmora::Os>::debug(std::string& out, const pelmora::Os& v) { out += pelmora::os_name(v); }

bool Adapter<pelmora::NativesMap>::decode(Decoder& d, pelmora::NativesMap& out) {
    // Entries go straight into `out`, so it is emptied first; after a failure it may hold the
    // entries read so far.
    out.clear();
    return d.read_map("a map", [&](MapAccess& m) {
        std::string key;
        for (;;) {
            bool has = false;
            // A false return is an error; the end of the object is a true return with `has` false.
            if (!m.next_key(has, key)) return false;
            if (!has) return true;
            std::string value;
            if (!m.value([&](Decoder& vd) { return serde::decode(vd, value); })) return false;
            // Unrecognized keys all become Os::Unknown, and assignment overwrites, so the last
            // value for each Os stays.
            out[pelmora::os_from_name(key)] = std::move(value);
        }
    });
}
void Adapter<pelmora::NativesMap>::encode(Encoder& e, const pelmora::NativesMap& v) {
    e.begin_object();
    // Runs in Os enum order, which need not be the order of the text that was read.
    for (const auto& [os, text] : v) {
        e.key(pelmora::os_name(os));
        e.write_string(text);
    }
    e.end_object();
}
void Adapter<pelmora::NativesMap>::debug(std::string& out, const pelmora::NativesMap& v) {
    out += "{";
    bool first = true;
    for (const auto& [os, text] : v) {
        if (!first) out += ", ";
        first = false;
        out += pelmora::os_name(os);
        out += ": ";
        detail::debug_string(out, text);
    }
    out += "}";
}

}  // namespace tarnel::serde
