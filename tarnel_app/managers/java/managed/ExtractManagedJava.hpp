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

// The entry name as a path under the extraction root, or none when the entry
// must not be written: a NUL character, a leading "/", or a ".." that climbs
// above the start. "." and empty components are dropped and ".." folds into
// its parent, so the result never leaves the root.
std::optional<std::filesystem::path> accepted_name(std::string_view raw_name);

// The folder a multi-rooted archive of package `version_name` unpacks into:
// its last path component without the last extension; none for "", "." or "..".
std::optional<std::string> version_folder_name(std::string_view version_name);

// Unpacks `archive` (zip, or tar/tar.gz) under `target`: into `target` itself
// when every entry shares entry 0's first path component, else into
// `target`/<version_folder_name>. Entries whose names are not accepted are
// skipped, as are hard links and special files; symbolic links are written as
// regular files holding the link text; a file already present with the
// entry's size is kept. Permission bits are applied without set-user-ID,
// set-group-ID and sticky bits. Sends `Extracting(index, count)` after each
// written entry. Returns the path of the last entry whose name ends with
// "bin/java" or "bin/java.exe". Blocking.
Result<std::filesystem::path> extract_managed_java(std::filesystem::path target, std::string version_name,
                                                   const std::filesystem::path& archive,
                                                   std::shared_ptr<StepSender> progress);

}  // namespace tarnel::java::managed
