#pragma once
// Procedure keys the Java manager invalidates.

#include "tarnel_app/domain/InvalidationEvent.hpp"
#include "tarnel_repos/Seeding.hpp"

namespace tarnel::java::keys {

inline constexpr QueryKey kGetAvailableJavas{"getAvailableJavas", "java.getAvailableJavas"};
inline constexpr QueryKey kGetJavaProfiles{"getJavaProfiles", "java.getJavaProfiles"};

}  // namespace tarnel::java::keys

namespace tarnel::java {

// A system profile is told by its stored name alone.
inline bool is_system_profile_name(std::string_view name) { return name.starts_with(repos::kSystemProfilePrefix); }

}  // namespace tarnel::java
