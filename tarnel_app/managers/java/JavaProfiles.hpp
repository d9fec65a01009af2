#pragma once
// The Java profiles as the UI manages them: named bindings of a purpose to one
// known Java. System profiles ("__vxl_system_java_profile__" + name) belong to
// the service while automatic Java management is on.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/JavaTable.hpp"

namespace tarnel::java {

// Every profile row, system profiles included.
rt::Task<Result<std::vector<JavaProfileRow>>> get_java_profiles(ManagerRef<JavaManager> self);

// Points the profile `name` at the Java `java_id`, or at none. A system profile
// is refused while automatic management is on ("Auto manage java is enabled").
rt::Task<Result<void>> update_java_profile(ManagerRef<JavaManager> self, std::string name,
                                           std::optional<std::string> java_id);

// A new user profile using the Java `java_id` (required). Names that begin
// with the system prefix and names already taken are refused.
rt::Task<Result<void>> create_java_profile(ManagerRef<JavaManager> self, std::string name,
                                           std::optional<std::string> java_id);

// Deletes the profile `name`; system profiles as for `update_java_profile`.
rt::Task<Result<void>> delete_java_profile(ManagerRef<JavaManager> self, std::string name);

// The game versions of the manifest that use each system profile, by profile
// name, in manifest order; a version naming no known profile is left out.
rt::Task<Result<std::map<std::string, std::vector<std::string>>>> system_profile_assignments(
    ManagerRef<JavaManager> self);

}  // namespace tarnel::java
