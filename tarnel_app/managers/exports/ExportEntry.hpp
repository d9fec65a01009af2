#pragma once
// The selection of an export and the walker that visits it.
//
// An `ExportEntry` is one level of the selection: each key names a child of the
// directory the level applies to (compared with the child's name made UTF-8,
// invalid bytes replaced by U+FFFD). A null value takes the child whole; a
// nested level applies to a directory's children and is ignored for a file.
// An empty map selects nothing; keys that name nothing on disk are ignored.
//
// `zip_excluding` walks a directory under a selection and either counts the
// selected files and their bytes or writes each into a zip archive under
// "<prefix>/<path>". Directories leave no entry, symbolic links are neither
// followed nor stored, named pipes, sockets and devices are passed over with a
// warning, and the listing order is the file system's. Blocking;
// the first error (listing, metadata, open, read, archive) ends the walk as it
// came, leaving the archive as far as it got.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <boost/describe/class.hpp>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::compression {
class ZipWriter;
}

namespace tarnel::exports {

struct ExportEntry {
    // null: the child is taken whole
    std::map<std::string, std::unique_ptr<ExportEntry>> entries;

    ExportEntry() = default;
    ExportEntry(const ExportEntry& other);
    ExportEntry& operator=(const ExportEntry& other);
    ExportEntry(ExportEntry&&) noexcept = default;
    ExportEntry& operator=(ExportEntry&&) noexcept = default;
    bool operator==(const ExportEntry& other) const;

    // Selects `name` whole.
    ExportEntry& take(std::string name);
    // Selects `name` with a nested level.
    ExportEntry& take(std::string name, ExportEntry nested);
};
BOOST_DESCRIBE_STRUCT(ExportEntry, (), (entries))

// Running totals of a write walk since it began.
struct WriteProgress {
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

struct CountMode {
    std::uint32_t* files;
    std::uint64_t* bytes;
};

struct WriteMode {
    compression::ZipWriter* writer;
    // Called at most once per 50 ms right after a chunk or a file, and once at
    // the end of a walk that wrote anything.
    std::function<void(WriteProgress)> publish;
    // Set by the owner to stop the walk at its next chunk ("Export cancelled").
    std::shared_ptr<const std::atomic<bool>> stop;
};

using ZipMode = std::variant<CountMode, WriteMode>;

// `filter` null: everything below `base`.
Result<void> zip_excluding(ZipMode mode, const std::filesystem::path& base, std::string_view prefix,
                           const ExportEntry* filter);

}  // namespace tarnel::exports
