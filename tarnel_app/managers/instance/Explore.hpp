#pragma once
// One folder of an instance's game directory, for the export dialog.
//
// The path is a list of folder names below the game directory; a segment that
// is empty, "." or "..", or holds "/", "\" or NUL is refused before the disk
// is touched. The folder must resolve inside the game directory; when either
// of the two cannot be resolved the listing is refused as well. Entries come in
// the file system's order, unsorted; symbolic links are not followed (a link
// is a file of its own length), and a file's size saturates at 32 bits.

#include <cstdint>
#include <string>
#include <vector>

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::instance {

struct ExploreFile {
    std::uint32_t size = 0;
};
BOOST_DESCRIBE_STRUCT(ExploreFile, (), (size))
enum class ExploreEntryTypeKind { File, Directory };
TARNEL_DESCRIBE_ENUM(ExploreEntryTypeKind, File, Directory)
// {"File": {"size": n}} or "Directory".
struct ExploreEntryType : serde::Sum<ExploreEntryTypeKind, ExploreFile, serde::Unit> {
    using Sum::Sum;
};

struct ExploreEntry {
    std::string name;  // UTF-8, invalid bytes replaced
    ExploreEntryType type;
};
TARNEL_DESCRIBE_STRUCT(ExploreEntry, (), (name, type))

rt::Task<Result<std::vector<ExploreEntry>>> explore_data(InstanceManagerRef self, InstanceId id,
                                                         std::vector<std::string> path);

}  // namespace tarnel::instance
