#pragma once
// Archive kinds the service reads, recognised by their leading bytes.

#include <filesystem>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::compression {

enum class ArchiveKind { Zip, Tar, TarGz };

std::string_view to_string(ArchiveKind kind);

// Zip ("PK\3\4", or "PK\5\6" when empty), gzip ("\x1f\x8b", taken as a
// compressed tar) or tar ("ustar" at offset 257). Anything else fails with
// ArchiveError UnknownFormat; a file that cannot be read with an IoError.
Result<ArchiveKind> detect_archive_kind(const std::filesystem::path& path);
std::optional<ArchiveKind> detect_archive_kind(std::string_view leading_bytes);

}  // namespace tarnel::compression
