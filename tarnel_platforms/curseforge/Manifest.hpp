#pragma once
// The manifest of a CurseForge modpack archive ("manifest.json" at its root):
// the game version and mod loaders, the pack's name, version and author, the
// CurseForge files of the pack and the name of its overrides folder.
//
// Read: keys exact, unknown keys skipped at every level, a repeated key or a
// missing required key fails (no field has a default), only `version` may be
// absent or null. Written: pretty JSON, two-space indent, every key in field
// order (`version` as null when absent), no final newline.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel::platforms::curseforge {

// One mod loader: its id is the loader name and version joined by "-" (forge-47.2.0).
struct ModLoaders {
    std::string id;
    bool primary = false;
    bool operator==(const ModLoaders&) const = default;
};
BOOST_DESCRIBE_STRUCT(ModLoaders, (), (id, primary))

struct Minecraft {
    std::string version;
    std::vector<ModLoaders> mod_loaders;
    bool operator==(const Minecraft&) const = default;
};
BOOST_DESCRIBE_STRUCT(Minecraft, (), (version, mod_loaders))
TARNEL_SERDE_CONFIG(Minecraft, c) { c.rename_all(serde::Case::Camel); }

struct ManifestFileReference {
    std::int32_t project_id = 0;
    std::int32_t file_id = 0;
    bool required = false;
    bool operator==(const ManifestFileReference&) const = default;
};
BOOST_DESCRIBE_STRUCT(ManifestFileReference, (), (project_id, file_id, required))
TARNEL_SERDE_CONFIG(ManifestFileReference, c) {
    c.field(&ManifestFileReference::project_id).rename("projectID");
    c.field(&ManifestFileReference::file_id).rename("fileID");
}

// The manifest type of a modpack, the only one the archive importer accepts.
inline constexpr std::string_view kMinecraftModpack = "minecraftModpack";

struct Manifest {
    Minecraft minecraft;
    std::string manifest_type;
    std::int32_t manifest_version = 1;
    std::string name;
    std::optional<std::string> version;
    std::string author;
    std::string overrides;  // an archive folder; check it with validate_archive_path before use
    std::vector<ManifestFileReference> files;
    bool operator==(const Manifest&) const = default;

    static Result<Manifest> from_str(std::string_view text);
    // The archive entry's bytes, read into memory by the caller.
    static Result<Manifest> from_bytes(std::string_view bytes);
    // An archive entry's stream; at most `max_bytes` are read.
    static Result<Manifest> from_stream(std::istream& in, std::size_t max_bytes = kMaxManifestBytes);
    std::string to_string_pretty() const;

    static constexpr std::size_t kMaxManifestBytes = 64u << 20;
};
BOOST_DESCRIBE_STRUCT(Manifest, (), (minecraft, manifest_type, manifest_version, name, version, author, overrides, files))
TARNEL_SERDE_CONFIG(Manifest, c) { c.rename_all(serde::Case::Camel); }

}  // namespace tarnel::platforms::curseforge
