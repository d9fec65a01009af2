#pragma once
// The probe of a Java executable: runs it on the class `JavaCheck` and reads
// its version, architecture and vendor. A failed probe is a verdict on that
// executable, never an error of its caller.

#include <filesystem>

#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::java {

using domain::java::JavaComponent;
using domain::java::JavaComponentType;

class JavaChecker {
public:
    virtual ~JavaChecker() = default;
    // `java_bin_path` "java" means the `java` of the executable search path.
    virtual rt::Task<Result<JavaComponent>> get_bin_info(std::filesystem::path java_bin_path,
                                                         JavaComponentType type) const = 0;
};

}  // namespace tarnel::java
