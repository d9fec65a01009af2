#pragma once
// Sequential reading of a zip, tar or gzip-compressed tar archive (libarchive
// underneath). Zip entries may be stored or compressed with deflate, bzip2,
// LZMA, XZ, zstd or PPMd; CRCs are checked while the data is read. Blocking:
// use it on a blocking worker.
//
//   auto reader = TRY(ArchiveReader::open(path));
//   while (auto entry = TRY(reader.next())) { ... TRY(reader.read_all(limit)) ... }

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_compression/ArchiveKind.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::compression {

enum class EntryType { File, Directory, Symlink, Hardlink, Other };

struct ArchiveEntry {
    std::string name;  // as stored (UTF-8 where the archive says so)
    EntryType type = EntryType::File;
    std::optional<std::uint64_t> size;  // declared uncompressed size
    std::optional<std::uint32_t> mode;  // permission bits, when recorded
    std::string link_target;            // symbolic or hard link target
};

class ArchiveReader {
public:
    // Recognises the kind by the leading bytes.
    static Result<ArchiveReader> open(const std::filesystem::path& path);
    static Result<ArchiveReader> open(const std::filesystem::path& path, ArchiveKind kind);
    ~ArchiveReader();
    ArchiveReader(ArchiveReader&&) noexcept;
    ArchiveReader& operator=(ArchiveReader&&) noexcept;

    // A zip archive held in memory; `data` must outlive the reader.
    static Result<ArchiveReader> open_zip_memory(std::string_view data);

    ArchiveKind kind() const { return kind_; }
    // The next entry's header; none at the end.
    Result<std::optional<ArchiveEntry>> next();
    // Reads data of the current entry; 0 at its end.
    Result<std::size_t> read(char* buffer, std::size_t size);
    // The rest of the current entry; fails when it is longer than `limit`.
    Result<std::string> read_all(std::size_t limit);

    // Content of the entry named exactly `name`; none when there is none.
    static Result<std::optional<std::string>> read_entry(const std::filesystem::path& path, std::string_view name,
                                                         std::size_t limit);
    // The same, with an error naming the entry when there is none
    // ("the archive has no entry <name>").
    static Result<std::string> read_named_entry(const std::filesystem::path& path, std::string_view name,
                                                std::size_t limit);

private:
    struct Impl;
    ArchiveReader(std::unique_ptr<Impl> impl, ArchiveKind kind);
    std::unique_ptr<Impl> impl_;
    ArchiveKind kind_;
};

}  // namespace tarnel::compression
