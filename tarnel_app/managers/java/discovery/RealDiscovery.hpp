#pragma once
// Discovery on this machine: the usual Java locations, the executable search
// path, `VXL_JAVA_PATH`, and the managed Java directory of the runtime root.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/java/discovery/Discovery.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::java {

// The places the system search looks at (the machine's by default).
struct SystemLocations {
    std::vector<std::filesystem::path> fixed_dirs;  // each gives its candidate pair
    std::filesystem::path bundles;                  // <entry>/Contents/Home and .../jre
    std::filesystem::path system_bundles;           // <entry>/Contents/Home and .../Commands
    std::optional<std::string> path_var;            // ":"-separated; absent when unset or not UTF-8
    std::optional<std::string> java_path_var;

    static SystemLocations from_environment();
};

// D/bin/java and D/java.
void append_java_binary_in_path(std::vector<std::filesystem::path>& out, const std::filesystem::path& dir);
// Sorted by lower-cased text, adjacent duplicates dropped, canonical where
// possible, only what exists.
std::vector<std::filesystem::path> finish_candidates(std::vector<std::filesystem::path> candidates);

std::vector<std::filesystem::path> find_java_paths_in(const SystemLocations& where);
// managed_javas/X/A/Contents/Home and managed_javas/X/A/B/Contents/Home.
std::vector<std::filesystem::path> find_managed_java_paths_in(const std::filesystem::path& managed_dir);

class RealDiscovery final : public Discovery {
public:
    explicit RealDiscovery(rt_path::RuntimePath runtime) : runtime_(std::move(runtime)) {}
    rt::Task<std::vector<std::filesystem::path>> find_java_paths() const override;
    rt::Task<std::vector<std::filesystem::path>> find_managed_java_paths() const override;

private:
    rt_path::RuntimePath runtime_;
};

}  // namespace tarnel::java
