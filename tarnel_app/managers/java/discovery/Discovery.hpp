#pragma once
// Where the Java scans find candidate `java` executables. Neither operation can
// fail: every error met removes candidates.

#include <filesystem>
#include <vector>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::java {

class Discovery {
public:
    virtual ~Discovery() = default;
    // The Java executables of the system.
    virtual rt::Task<std::vector<std::filesystem::path>> find_java_paths() const = 0;
    // The Java executables under the managed Java directory.
    virtual rt::Task<std::vector<std::filesystem::path>> find_managed_java_paths() const = 0;
};

}  // namespace tarnel::java
