#pragma once
// Unpacking of a downloaded managed Java archive into `managed_javas`.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_app/managers/java/ManagedJavaService.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::java::managed {

// The folder a multi-rooted archive of package `version_name` unpacks into:
// its last path component without the last extension; none when that is no
// folder name (rt_path::folder_name_problem: "", ".", "..", `..zip`, a NUL).
std::optional<std::string> version_folder_name(std::string_view version_name);

// Unpacks `archive` (zip, or tar/tar.gz) under `target`: into `target` itself
// when every entry shares entry 0's first path component, else into
// `target`/<version_folder_name>, with the rules of the safe extraction of
// tarnel_compression: all or nothing, modes masked to 0777, any entry that
// would land outside refuses the archive. Symbolic links are made as links;
// one that leads outside its runtime's folder (also into a sibling runtime)
// refuses the archive before anything is written, as does an archive without
// an entry naming "bin/java" or "bin/java.exe". Sends `Extracting(index, count)` after
// each entry. Returns the path of the last entry whose name ends with
// "bin/java" or "bin/java.exe". Blocking.
Result<std::filesystem::path> extract_managed_java(std::filesystem::path target, std::string version_name,
                                                   const std::filesystem::path& archive,
                                                   std::shared_ptr<StepSender> progress);

}  // namespace tarnel::java::managed
