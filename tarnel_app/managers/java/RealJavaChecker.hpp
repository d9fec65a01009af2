#pragma once
// The probe as a child process. The class file lives in a private directory
// of the service under the runtime root; it is (re)written through a uniquely
// named sibling and a rename whenever it is missing or its bytes differ from
// the embedded class, so no probe ever runs a partial or foreign class.

#include <filesystem>
#include <string>
#include <string_view>

#include "tarnel_app/managers/java/BoundedChild.hpp"
#include "tarnel_app/managers/java/JavaChecker.hpp"

namespace tarnel::java {

struct JavaCheckOutput {
    domain::java::JavaVersion version;
    domain::java::JavaArch arch;
    std::string vendor;
};

// Reads the "os.arch=", "java.version=" and "java.vendor=" lines (the last of
// each wins); the error names the first thing missing or unreadable.
Result<JavaCheckOutput> parse_java_check_output(std::string_view stdout_text);

class RealJavaChecker final : public JavaChecker {
public:
    explicit RealJavaChecker(std::filesystem::path probe_dir, ChildLimits limits = {})
        : probe_dir_(std::move(probe_dir)), limits_(limits) {}
    // The checker of a runtime root: its probe directory is `<root>/java_check`.
    static RealJavaChecker for_runtime(const std::filesystem::path& runtime_root, ChildLimits limits = {});

    rt::Task<Result<JavaComponent>> get_bin_info(std::filesystem::path java_bin_path,
                                                 JavaComponentType type) const override;

    const std::filesystem::path& probe_dir() const { return probe_dir_; }
    // Makes sure the probe class at probe_dir/JavaCheck.class holds exactly the
    // embedded bytes (blocking).
    Result<std::filesystem::path> ensure_probe_class() const;

private:
    std::filesystem::path probe_dir_;
    ChildLimits limits_;
};

}  // namespace tarnel::java
