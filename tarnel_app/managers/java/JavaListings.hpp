#pragma once
// The known Javas and the Java profiles as the UI lists them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::java {

class JavaManager;

// A known Java: its version as text ("17.0.2+8").
struct AvailableJava {
    std::string id;
    std::string path;
    std::string version;
    domain::java::JavaComponentType type = domain::java::JavaComponentType::Local;
    bool is_valid = true;
};
TARNEL_DESCRIBE_STRUCT(AvailableJava, (), (id, path, version, type, is_valid))
TARNEL_SERDE_CONFIG(AvailableJava, c) { c.rename_all(serde::Case::Camel); }

// Every known Java (invalid ones too) by major, in insertion order within a major.
rt::Task<Result<std::map<std::uint8_t, std::vector<AvailableJava>>>> list_available_javas(
    ManagerRef<JavaManager> self);

struct JavaProfileEntry {
    std::string name;
    std::optional<std::string> java_id;
    bool is_system = false;
};
TARNEL_DESCRIBE_STRUCT(JavaProfileEntry, (), (name, java_id, is_system))
TARNEL_SERDE_CONFIG(JavaProfileEntry, c) { c.rename_all(serde::Case::Camel); }

// Every profile, system profiles included.
rt::Task<Result<std::vector<JavaProfileEntry>>> list_java_profiles(ManagerRef<JavaManager> self);

}  // namespace tarnel::java
