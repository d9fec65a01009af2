/*
 * Converts system Java profiles between the enum value, the stored row name and the runtime
 * component name, and decides which Java versions suit a profile. Both directions of the stored
 * name read one seed table through entry(), so they agree as long as that table follows the enum.
 * find_system_profile relies on the same conversion: it builds the stored name of a profile and
 * looks for it among the rows. Text that matches nothing comes back as an error that quotes it.
 */
#include "tarnel_app/managers/java/SystemJavaProfile.hpp"

#include <charconv>

#include "tarnel_repos/Seeding.hpp"

namespace tarnel::java {
namespace {

// Compares sizes only. entry() indexes the seed table with the enum value, so its rows must also
// stand in the enum's declaration order; two swapped rows would still compile and give two
// profiles each other's names.
static_assert(repos::kSystemJavaProfiles.size() == kAllSystemProfiles.size());

const repos::SystemJavaProfile& entry(SystemJavaProfileName p) {
    return repos::kSystemJavaProfiles[static_cast<size_t>(p)];
}

struct ComponentMapping {
    std::string_view component;
    SystemJavaProfileName profile;
};
// LegacyFixed1 has no component here, so system_profile_from_component never yields it.
constexpr ComponentMapping kComponents[] = {
    {"jre-legacy", SystemJavaProfileName::Legacy},
    {"java-runtime-alpha", SystemJavaProfileName::Alpha},
    {"java-runtime-beta", SystemJavaProfileName::Beta},
    {"java-runtime-gamma", SystemJavaProfileName::Gamma},
    {"java-runtime-gamma-snapshot", SystemJavaProfileName::GammaSnapshot},
    {"java-runtime-delta", SystemJavaProfileName::Delta},
    {"java-runtime-epsilon", SystemJavaProfileName::Epsilon},
    {"minecraft-java-exe", SystemJavaProfileName::MinecraftJavaExe},
};

// Signed 32-bit decimal with an optional sign; nothing for any other text.
std::optional<std::int32_t> parse_i32(std::string_view s) {
    // std::from_chars accepts a leading minus but no plus, so the plus is cut off first. The check
    // behind it refuses "+-5", which would otherwise be read as -5.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    if (s.empty() || s == "-") return std::nullopt;
    std::int32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::string_view short_name(SystemJavaProfileName p) { return entry(p).short_name; }
std::string_view debug_name(SystemJavaProfileName p) { return entry(p).debug_name; }
std::string to_string(SystemJavaProfileName p) { return repos::system_profile_name(entry(p)); }

Result<SystemJavaProfileName> system_profile_try_from(std::string_view stored_name) {
    if (stored_name.starts_with(repos::kSystemProfilePrefix)) {
        const std::string_view rest = stored_name.substr(repos::kSystemProfilePrefix.size());
        for (auto p : kAllSystemProfiles)
            if (short_name(p) == rest) return p;
    }
    return Error::msg("Invalid system java profile name: " + std::string(stored_name));
}

Result<SystemJavaProfileName> system_profile_from_component(std::string_view component) {
    for (const auto& m : kComponents)
        if (m.component == component) return m.profile;
    return Error::msg("Unknown MinecraftJavaProfile: " + std::string(component));
}

bool is_java_version_compatible(SystemJavaProfileName p, const domain::java::JavaVersion& v) {
    switch (p) {
        case SystemJavaProfileName::Legacy: return v.major == 8;
        case SystemJavaProfileName::LegacyFixed1: {
            if (v.major != 8) return false;
            if (v.patch.empty()) return true;
            auto update = parse_i32(v.patch);
            // A patch that parse_i32 cannot read counts as compatible, like an empty one. With
            // major 8, patch "311" passes, "312" does not, and "312-b1" passes because it is not a
            // plain number.
            return !update || *update < 312;
        }
        case SystemJavaProfileName::Alpha: return v.major == 16;
        case SystemJavaProfileName::Beta:
        case SystemJavaProfileName::Gamma:
        case SystemJavaProfileName::GammaSnapshot: return v.major == 17;
        case SystemJavaProfileName::Delta: return v.major == 21;
        case SystemJavaProfileName::Epsilon: return v.major == 25;
        case SystemJavaProfileName::MinecraftJavaExe: return v.major == 14;
    }
    return false;
}

std::optional<repos::db::java_profile::Data> find_system_profile(std::vector<repos::db::java_profile::Data> rows,
                                                                 SystemJavaProfileName p) {
    const std::string name = to_string(p);
    // The rows were taken by value, so the match can be moved out of the list instead of copied.
    for (auto& row : rows)
        if (row.name == name) return std::move(row);
    return std::nullopt;
}

}  // namespace tarnel::java
