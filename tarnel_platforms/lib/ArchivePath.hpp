#pragma once
// Paths inside pack archives. The pack models keep the paths they read (a
// Modrinth file's `path`, the own pack's `icon`, `overrides`,
// `clientOverrides`, ...) as the text of the untrusted file; whoever opens or
// writes a file by such a path checks it here first.

#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platforms {

// A path that cannot stay inside the archive or the folder it is joined to.
class ArchivePathError final : public ErrorValue {
public:
    ArchivePathError(std::string path, std::string reason) : path(std::move(path)), reason(std::move(reason)) {}
    std::string path;
    std::string reason;
    std::string display() const override;
    std::string_view type_name() const override { return "ArchivePathError"; }
};

// Succeeds for a relative path of "/"-separated names: not empty, no NUL, no
// leading "/", no backslash, no drive ("C:") or other colon form, no ".."
// name. Empty names and "." names ("a//b", "./a") are allowed.
Result<void> validate_archive_path(std::string_view path);

}  // namespace tarnel::platforms
