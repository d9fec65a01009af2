#pragma once
// The index of a Modrinth modpack archive ("modrinth.index.json"): the pack's
// name and version, the game and loader versions it needs and every file to
// download into the game directory.
//
// Read: keys exact, unknown keys skipped at every level, a repeated or missing
// required key fails; `game` must be "minecraft", supports exactly "required",
// "unsupported" or "optional". Written: pretty JSON, two-space indent, the
// optional `summary` and `env` and the dependencies only when present (a null
// is read as absent, but a reader of the format need not take one), no final
// newline. A file's `path` is the untrusted text of the archive: check
// it with validate_archive_path before joining it to a folder.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_platforms/modrinth/Version.hpp"

namespace tarnel::platforms::modrinth {

enum class ModrinthEnvironmentSupport { Required, Unsupported, Optional };
BOOST_DESCRIBE_ENUM(ModrinthEnvironmentSupport, Required, Unsupported, Optional)
TARNEL_SERDE_CONFIG(ModrinthEnvironmentSupport, c) { c.rename_all(serde::Case::Lower); }

enum class ModrinthGame { Minecraft };
BOOST_DESCRIBE_ENUM(ModrinthGame, Minecraft)
TARNEL_SERDE_CONFIG(ModrinthGame, c) { c.rename_all(serde::Case::Lower); }

struct ModrinthFileEnvironment {
    ModrinthEnvironmentSupport client = ModrinthEnvironmentSupport::Required;
    ModrinthEnvironmentSupport server = ModrinthEnvironmentSupport::Required;
    bool operator==(const ModrinthFileEnvironment&) const = default;
};
BOOST_DESCRIBE_STRUCT(ModrinthFileEnvironment, (), (client, server))

struct ModrinthFile {
    std::string path;  // relative to the game directory, as the archive says
    Hashes hashes;
    std::optional<ModrinthFileEnvironment> env;  // absent: both sides alike
    std::vector<std::string> downloads;
    std::uint32_t file_size = 0;
    bool operator==(const ModrinthFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(ModrinthFile, (), (path, hashes, env, downloads, file_size))
TARNEL_SERDE_CONFIG(ModrinthFile, c) {
    c.rename_all(serde::Case::Camel);
    c.field(&ModrinthFile::env).skip_if_none();
}

struct ModrinthPackDependencies {
    std::optional<std::string> minecraft;
    std::optional<std::string> forge;
    std::optional<std::string> neoforge;
    std::optional<std::string> fabric_loader;
    std::optional<std::string> quilt_loader;
    bool operator==(const ModrinthPackDependencies&) const = default;
};
BOOST_DESCRIBE_STRUCT(ModrinthPackDependencies, (), (minecraft, forge, neoforge, fabric_loader, quilt_loader))
TARNEL_SERDE_CONFIG(ModrinthPackDependencies, c) {
    c.rename_all(serde::Case::Kebab);
    c.field(&ModrinthPackDependencies::minecraft).skip_if_none();
    c.field(&ModrinthPackDependencies::forge).skip_if_none();
    c.field(&ModrinthPackDependencies::neoforge).skip_if_none();
    c.field(&ModrinthPackDependencies::fabric_loader).skip_if_none();
    c.field(&ModrinthPackDependencies::quilt_loader).skip_if_none();
}

struct ModpackIndex {
    std::uint32_t format_version = 1;
    ModrinthGame game = ModrinthGame::Minecraft;
    std::string version_id;
    std::string name;
    std::optional<std::string> summary;
    std::vector<ModrinthFile> files;
    ModrinthPackDependencies dependencies;
    bool operator==(const ModpackIndex&) const = default;

    // The entry's bytes, read into memory by the caller.
    static Result<ModpackIndex> from_bytes(std::string_view bytes);
    // An archive entry's stream; at most `max_bytes` are read.
    static Result<ModpackIndex> from_stream(std::istream& in, std::size_t max_bytes = kMaxIndexBytes);
    std::string to_string_pretty() const;

    static constexpr std::size_t kMaxIndexBytes = 64u << 20;
};
BOOST_DESCRIBE_STRUCT(ModpackIndex, (), (format_version, game, version_id, name, summary, files, dependencies))
TARNEL_SERDE_CONFIG(ModpackIndex, c) {
    c.rename_all(serde::Case::Camel);
    c.field(&ModpackIndex::summary).skip_if_none();
}

}  // namespace tarnel::platforms::modrinth
