#pragma once
// Mod-loader installation steps: the install processors of Forge and NeoForge
// (small Java programs shipped as libraries that patch and remap the game jar)
// and the game version filled into a Fabric or Quilt description.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "pelmora/modded/PartialVersionInfo.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::minecraft {

// (processors run, processors total)
using ProcessorsProgress = std::function<void(std::uint32_t done, std::uint32_t total)>;

struct ProcessorsRun {
    std::filesystem::path java;            // the Java executable of the launch
    std::filesystem::path instance_path;   // the instance folder; the game directory is its `instance`
    std::filesystem::path client_jar;      // the game client jar the processors patch
    std::string version_id;                // MINECRAFT_VERSION
    std::filesystem::path libraries_dir;   // the runtime's `libraries`
    ProcessorsProgress progress;           // may be empty
    rt::AsyncMutex* permit = nullptr;      // held for the whole run: the service's processors lock
};

namespace processors {

// The class path of `specifiers` (maven coordinates) under `libraries_dir`,
// joined by ":"; every file must exist.
Result<std::string> get_class_paths_jar(const std::filesystem::path& libraries_dir,
                                        const std::vector<std::string>& specifiers);

// The `Main-Class` of a jar manifest's text; none without one.
std::optional<std::string> manifest_main_class(std::string_view manifest);

// The value of a placeholder entry or an argument enclosed in "[...]": the
// library path of the coordinate inside.
Result<std::filesystem::path> library_path(const std::filesystem::path& libraries_dir, std::string_view specifier);

// Holds the processors permit and runs every client processor of `version`
// in order, each as `java -cp <class path> <main class> <args>` with standard
// input from /dev/null and both outputs captured. A non-zero exit ends the
// run. Abandoning the task kills the running processor.
rt::Task<Result<void>> execute_processors(std::string_view loader, const pelmora::VersionInfo& version,
                                          ProcessorsRun run);

}  // namespace processors

namespace forge {
rt::Task<Result<void>> execute_processors(const pelmora::VersionInfo& version, ProcessorsRun run);
Result<std::string> get_class_paths_jar(const std::filesystem::path& libraries_dir,
                                        const std::vector<std::string>& specifiers);
}  // namespace forge

namespace neoforge {
rt::Task<Result<void>> execute_processors(const pelmora::VersionInfo& version, ProcessorsRun run);
Result<std::string> get_class_paths_jar(const std::filesystem::path& libraries_dir,
                                        const std::vector<std::string>& specifiers);
}  // namespace neoforge

namespace fabric {
// A copy of `partial` with `placeholder` replaced by `release` in its id, its
// parent id and the version part of each library name.
pelmora::modded::PartialVersionInfo replace_template(const pelmora::modded::PartialVersionInfo& partial,
                                                     std::string_view release, std::string_view placeholder);
}  // namespace fabric

namespace quilt {
pelmora::modded::PartialVersionInfo replace_template(const pelmora::modded::PartialVersionInfo& partial,
                                                     std::string_view release, std::string_view placeholder);
}  // namespace quilt

}  // namespace tarnel::minecraft
