#pragma once
// Native libraries of a version, unpacked into `natives/<version id>` once per
// Java architecture. The marker file inside remembers the architecture of the
// last complete extraction and the files it left, each with its size: a later
// launch with the same runtime skips the work while every one of them is
// there (a crash that lost some of the files' data shows at the next launch,
// which extracts again).

#include <filesystem>
#include <string_view>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_app/managers/minecraft/VersionRules.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::minecraft {

inline constexpr std::string_view kNativesMarker = ".vxl_natives_extracted";

// Extracts the natives of the applying libraries of `version`, then of
// `lwjgl`, into the version's natives folder, unless the marker already names
// `arch` and the files it lists are there. A version id or archive path that
// would leave its folder is refused.
rt::Task<Result<void>> extract_natives(std::filesystem::path runtime_root, const pelmora::VersionInfo& version,
                                       const pelmora::LibraryGroup& lwjgl, domain::java::JavaArch arch);

// The same, with the rule context given (tests choose the system version).
rt::Task<Result<void>> extract_natives(std::filesystem::path runtime_root, const pelmora::VersionInfo& version,
                                       const pelmora::LibraryGroup& lwjgl, domain::java::JavaArch arch,
                                       RuleContext rules);

}  // namespace tarnel::minecraft
