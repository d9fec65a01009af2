#pragma once
// Safe extraction of a whole archive into a folder.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::compression {

struct ExtractLimits {
    // Bytes all entries may expand to. When unset: the archive's size times
    // `expansion_ratio`, at least `min_budget`, at most `max_budget`.
    std::optional<std::uint64_t> max_total_bytes;
    std::uint64_t expansion_ratio = 256;
    std::uint64_t min_budget = std::uint64_t{1} << 30;
    std::uint64_t max_budget = std::uint64_t{64} << 30;
    std::uint64_t max_entries = 1'000'000;
};

struct ExtractStats {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

// Extracts every entry of a zip, tar or gzip-compressed tar archive into
// `dest` (created when missing). The first entry that would land outside
// `dest` ends the extraction with ArchiveError UnsafeEntry naming it: a ".."
// component, an absolute path or drive letter, a hard link, a symbolic link
// pointing outside, or a path through a symbolic link. An entry whose
// declared size, or the bytes actually written, pass the budget ends it with
// TooLarge (the partial file is removed). Entries already written stay.
// Blocking.
Result<ExtractStats> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                     const ExtractLimits& limits = {});

}  // namespace tarnel::compression
