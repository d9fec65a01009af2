#pragma once
// A zip archive held in memory, read through its central directory: the
// entries in the order of their data, and an entry's content by name.
//
// It never converts entry times. libarchive's zip reader turns every entry's
// time into local time twice per pass (once from the central directory, once
// from the local header), and the C library does that under one process-wide
// lock, so jars of many entries read side by side wait on each other; this
// reader lets a scan read many jars at once.
//
// `open` takes only what it reads exactly: one disk, no zip64 records, a
// directory that begins where the end record says, entries stored or
// deflated whose data lies inside the archive. Anything else fails with an
// ArchiveError, and the caller reads the archive with ArchiveReader instead.
// Entry data is inflated up to a limit and its length and CRC are checked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::compression {

class ZipDirectory {
public:
    struct Entry {
        std::string name;  // as stored
        EntryType type = EntryType::File;
        std::uint16_t method = 0;  // 0 stored, 8 deflated
        bool encrypted = false;
        std::uint32_t crc = 0;
        std::uint64_t compressed_size = 0;
        std::uint64_t size = 0;
        std::uint64_t data_offset = 0;  // where its data starts in the archive
    };

    // `data` must outlive the directory.
    static Result<ZipDirectory> open(std::string_view data);

    // Sorted by the position of their data, as ArchiveReader lists them.
    const std::vector<Entry>& entries() const { return entries_; }
    // The first regular file named exactly `name`.
    const Entry* find_file(std::string_view name) const;
    // The entry's content; fails when it is longer than `limit`, encrypted or damaged.
    Result<std::string> read(const Entry& entry, std::size_t limit) const;

private:
    ZipDirectory(std::string_view data, std::vector<Entry> entries) : data_(data), entries_(std::move(entries)) {}

    std::string_view data_;
    std::vector<Entry> entries_;
};

}  // namespace tarnel::compression
