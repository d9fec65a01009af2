#pragma once
// The Java installations as the UI manages them: checking a path the user
// chose, registering it as a custom Java, and deleting a custom or managed one.

#include <string>

#include "tarnel_app/managers/java/JavaManager.hpp"

namespace tarnel::java {

// Whether `path` (an absolute path, rt_path::absolute_path_from_ui) is an
// existing regular file (links followed) that answers the probe; nothing is
// recorded. Never fails.
rt::Task<bool> validate_custom_java_path(ManagerRef<JavaManager> self, std::string path);

// Probes `path` (an absolute path, rt_path::absolute_path_from_ui) and records
// it as a "custom" Java row; refused when a row of that exact path exists
// ("Java with path <path> already exists").
rt::Task<Result<void>> create_custom_java_version(ManagerRef<JavaManager> self, std::string path);

// Deletes a custom Java's row, or a managed Java's row with its folder under
// `managed_javas`. Refused for a local Java, for a Java a profile the user
// manages still uses (user profiles always, system profiles while automatic
// management is off), and for a managed Java a running game uses. System
// profiles that lose their Java under automatic management are given another
// installed one that fits. All of it or none: a row that cannot be deleted,
// or profiles that cannot be synced, leave the row, the profiles and the
// folder as they were.
rt::Task<Result<void>> delete_java_version(ManagerRef<JavaManager> self, std::string id);

}  // namespace tarnel::java
