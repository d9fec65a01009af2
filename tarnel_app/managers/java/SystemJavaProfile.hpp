#pragma once
// The nine system Java profiles: which Java major each game runtime needs.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/domain/java/JavaVersion.hpp"
#include "tarnel_repos/db/Forward.hpp"

namespace tarnel::java {

// In declaration order, the order in which the profiles are walked.
enum class SystemJavaProfileName { Legacy, LegacyFixed1, Alpha, Beta, Gamma, GammaSnapshot, Delta, Epsilon, MinecraftJavaExe };

inline constexpr std::array<SystemJavaProfileName, 9> kAllSystemProfiles = {
    SystemJavaProfileName::Legacy,   SystemJavaProfileName::LegacyFixed1,  SystemJavaProfileName::Alpha,
    SystemJavaProfileName::Beta,     SystemJavaProfileName::Gamma,         SystemJavaProfileName::GammaSnapshot,
    SystemJavaProfileName::Delta,    SystemJavaProfileName::Epsilon,       SystemJavaProfileName::MinecraftJavaExe,
};

std::string_view short_name(SystemJavaProfileName p);  // "gamma_snapshot"
std::string_view debug_name(SystemJavaProfileName p);  // "GammaSnapshot"
// The stored name: "__vxl_system_java_profile__" + short name.
std::string to_string(SystemJavaProfileName p);

// The inverse of `to_string`.
Result<SystemJavaProfileName> system_profile_try_from(std::string_view stored_name);
// From the game vendor's runtime component ("java-runtime-gamma").
Result<SystemJavaProfileName> system_profile_from_component(std::string_view component);

bool is_java_version_compatible(SystemJavaProfileName p, const domain::java::JavaVersion& v);

// The first row, in list order, that is the stored row of `p`.
std::optional<repos::db::java_profile::Data> find_system_profile(std::vector<repos::db::java_profile::Data> rows,
                                                                 SystemJavaProfileName p);

}  // namespace tarnel::java
