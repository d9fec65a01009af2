#pragma once
// Discovery on this machine: the usual Java locations of its system, the
// executable search path, `VXL_JAVA_PATH`, and the managed Java directory of
// the runtime root.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/HostOs.hpp"
#include "tarnel_app/managers/java/discovery/Discovery.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::java {

// A folder of Java installations: each entry gives the candidate pairs of
// <entry>/`first` and <entry>/`second` (an empty text: the entry itself).
struct BundleDir {
    std::filesystem::path dir;
    std::string first, second;
};

// The places the system search looks at (the machine's by default).
struct SystemLocations {
    std::vector<std::filesystem::path> fixed_dirs;  // each gives its candidate pair
    std::vector<BundleDir> bundles;
    std::optional<std::string> path_var;            // ":"-separated; absent when unset or not UTF-8
    std::optional<std::string> java_path_var;

    // The fixed places of `system`. macOS: the usual folders and the two
    // JavaVirtualMachines folders (<entry>/Contents/Home and .../jre, and
    // <entry>/Contents/Home and .../Contents/Commands). Linux: /usr/bin and
    // the folders distributions install runtimes into, /usr/lib/jvm,
    // /usr/lib64/jvm and /usr/java (<entry> and <entry>/jre).
    static SystemLocations of(platform::OsFamily system);
    // Those of the system the service runs on, with PATH and VXL_JAVA_PATH.
    // With kSystemJavaDirsVariable set, its directories stand for the fixed
    // places and PATH (empty: none); VXL_JAVA_PATH still adds its own.
    static SystemLocations from_environment();
};

// Replaces the machine's places of the system search: a ":"-separated list of
// absolute directories, each giving its candidate pair. Tests set it so that
// what the machine has installed does not take part.
inline constexpr const char* kSystemJavaDirsVariable = "TARNEL_SYSTEM_JAVA_DIRS";

// D/bin/java and D/java.
void append_java_binary_in_path(std::vector<std::filesystem::path>& out, const std::filesystem::path& dir);
// Sorted by lower-cased text, adjacent duplicates dropped, canonical where
// possible, only what exists.
std::vector<std::filesystem::path> finish_candidates(std::vector<std::filesystem::path> candidates);

std::vector<std::filesystem::path> find_java_paths_in(const SystemLocations& where);
// Where the runtimes that the managed setup unpacks for `system` have their
// home (X: the archive's root folder, or the package's folder for an archive
// of several roots). macOS: managed_javas/X/A/Contents/Home and
// managed_javas/X/A/B/Contents/Home. Linux: managed_javas/X and managed_javas/X/A.
std::vector<std::filesystem::path> find_managed_java_paths_in(const std::filesystem::path& managed_dir,
                                                              platform::OsFamily system = platform::host_os());

class RealDiscovery final : public Discovery {
public:
    explicit RealDiscovery(rt_path::RuntimePath runtime) : runtime_(std::move(runtime)) {}
    rt::Task<std::vector<std::filesystem::path>> find_java_paths() const override;
    rt::Task<std::vector<std::filesystem::path>> find_managed_java_paths() const override;

private:
    rt_path::RuntimePath runtime_;
};

}  // namespace tarnel::java
