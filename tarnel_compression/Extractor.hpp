#pragma once
// Safe extraction of a whole archive into a folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::compression {

struct ExtractLimits {
    // Bytes all entries may expand to. When unset: the archive's size times
    // `expansion_ratio`, at least `min_budget`, at most `max_budget`. Packs
    // of jars and configs expand about tenfold, jars alone hardly at all;
    // deflate reaches a thousandfold only on filler, so a 600 KB archive
    // may write about 37 MiB and a 5 MB one 320 MB.
    std::optional<std::uint64_t> max_total_bytes;
    std::uint64_t expansion_ratio = 64;
    std::uint64_t min_budget = std::uint64_t{16} << 20;
    std::uint64_t max_budget = std::uint64_t{64} << 30;
    std::uint64_t max_entries = 1'000'000;
};

// The bytes an archive of `archive_size` bytes may expand to under `limits`.
std::uint64_t expansion_budget(std::uint64_t archive_size, const ExtractLimits& limits);

struct ExtractStats {
    std::uint64_t entries = 0;  // read from the archive
    std::uint64_t bytes = 0;
};

// Extracts every entry of a zip, tar or gzip-compressed tar archive into
// `dest` (created when missing), all or nothing: when the extraction stops,
// what it made is removed and what it replaced is put back, so `dest` is left
// as it was. Every path is opened beneath `dest` without following a
// symbolic link (openat2), and a link entry must lead inside `dest` through
// the links on disk, when it is made and again at the end (a later link can
// change where an earlier one leads).
//
// The first entry that would land outside `dest` ends the extraction with
// ArchiveError UnsafeEntry naming it: a ".." component, an absolute path or
// drive letter, a hard link, a symbolic link leading outside (absolute, or
// climbing out through ".." or other links) or through too many links, or a
// path through a symbolic link. A zip archive whose central directory lists
// more bytes or entries than the limits allow is refused with TooLarge before
// anything is written (the sizes of entries `place` leaves out count too);
// while it extracts, an entry whose declared size, or the bytes actually
// written, pass the budget ends it with TooLarge, which catches archives that
// list less than they hold.
//
// A later entry replaces an earlier file or link of the same name (a folder
// entry replaces a link by a real folder); what it replaces waits in the
// sibling "<dest>.__vxl_replaced~XXXXXX" until the end. Blocking.
//
// `after_entry`, when set, is called with the index (from 0) of each entry once
// it is extracted; its error stops the extraction like any other.
//
// `place`, when set, chooses the entries and where they go: the path beneath
// `dest` an entry is written to (checked as an entry name is), none to leave
// it out, or an error that stops the extraction. Left-out entries count
// towards `max_entries` but not as extracted: the indexes given to
// `after_entry` count the extracted ones only.
struct ArchiveEntry;
using AfterEntry = std::function<Result<void>(std::uint64_t index)>;
using PlaceEntry = std::function<Result<std::optional<std::string>>(const ArchiveEntry& entry)>;
Result<ExtractStats> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                     const ExtractLimits& limits = {}, const AfterEntry& after_entry = {},
                                     const PlaceEntry& place = {});

}  // namespace tarnel::compression
