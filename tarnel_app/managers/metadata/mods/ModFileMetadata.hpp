#pragma once
// The loader metadata of one mod archive, merged from every metadata file it
// carries (META-INF/mods.toml, META-INF/neoforge.mods.toml, fabric.mod.json,
// quilt.mod.json, mcmod.info or cccmod.info). Files are read leniently: a
// missing, unreadable or malformed file contributes nothing (mcmod.info, once
// it exists, always contributes forge).

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_compression/ZipDirectory.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::metadata::mods {

struct ModFileMetadata {
    std::vector<domain::ModLoaderType> modloaders;
    std::optional<std::string> modid;
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> authors;  // joined with ", "
    std::optional<std::string> icon;     // entry path inside the archive, as written
    bool operator==(const ModFileMetadata&) const = default;
};

// Each metadata file is read up to this size; a longer one is unreadable.
inline constexpr std::size_t kMetadataEntryLimit = std::size_t{1} << 20;

// Opens the archive afresh (the parser reads it once, the icon read once more).
using OpenArchive = std::function<Result<compression::ArchiveReader>()>;

// Fails only when the archive cannot be opened; none when no file contributed.
Result<std::optional<ModFileMetadata>> parse_metadata(const OpenArchive& open);

// The entry named exactly `path`, when it exists and reads within `limit`
// bytes; none otherwise (a missing, oversized or corrupt icon is no icon).
std::optional<std::string> read_icon_entry(const OpenArchive& open, std::string_view path, std::size_t limit);

// The same from a zip held in memory whose directory was read: each metadata
// file and the icon are found by name instead of a pass over the entries.
std::optional<ModFileMetadata> parse_metadata(const compression::ZipDirectory& zip);
std::optional<std::string> read_icon_entry(const compression::ZipDirectory& zip, std::string_view path,
                                           std::size_t limit);

// Fields of `earlier` win; loaders are concatenated.
ModFileMetadata merge_mod_metadata(std::optional<ModFileMetadata> earlier, ModFileMetadata later);

// The smallest icon of at least 45 pixels, else the largest; none when any
// size key is not an unsigned 32-bit decimal.
std::optional<std::string> pick_best_icon(std::map<std::string, std::string> sizes);

// Drops C0 controls other than tab, line feed and carriage return, DEL and the C1 controls.
std::string filter_metadata_text(std::string_view text);

// The loader list as stored ("forge,fabric").
std::string loader_text(const std::vector<domain::ModLoaderType>& loaders);

}  // namespace tarnel::metadata::mods
