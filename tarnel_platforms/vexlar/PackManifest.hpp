#pragma once
// The manifest of the product's own pack archive ("vxlpack.json"), schema
// version 1: the pack's name and creation time, its icon, the game version and
// mod loaders, the content files by their hashes, the override folders and the
// platform modpack it came from.
//
// Read: keys exact, unknown keys skipped at every level, a repeated or missing
// required key fails; a missing `overrides` is "overrides", missing lists are
// empty, a missing `primary` is false; entries are tagged by `type` and the
// source by `platform`, the tag anywhere in its object. Written: pretty JSON,
// absent optional keys and empty optional lists left out, tags first, no final
// newline. `icon`, `overrides`, `serverOverrides` and `clientOverrides` are the
// untrusted text of the archive: check them with validate_archive_path.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::platforms::vexlar::manifest::v1 {

enum class ModloaderType { Forge, Neoforge, Fabric, Quilt };
BOOST_DESCRIBE_ENUM(ModloaderType, Forge, Neoforge, Fabric, Quilt)
TARNEL_SERDE_CONFIG(ModloaderType, c) { c.rename_all(serde::Case::Lower); }

struct ModloaderDependency {
    ModloaderType type_ = ModloaderType::Forge;
    std::string version;
    bool primary = false;
    bool operator==(const ModloaderDependency&) const = default;
};
BOOST_DESCRIBE_STRUCT(ModloaderDependency, (), (type_, version, primary))
TARNEL_SERDE_CONFIG(ModloaderDependency, c) {
    c.field(&ModloaderDependency::type_).rename("type");
    c.field(&ModloaderDependency::primary).use_default();
}

struct GameDependencies {
    std::string minecraft;
    std::vector<ModloaderDependency> modloaders;
    bool operator==(const GameDependencies&) const = default;
};
BOOST_DESCRIBE_STRUCT(GameDependencies, (), (minecraft, modloaders))
TARNEL_SERDE_CONFIG(GameDependencies, c) { c.field(&GameDependencies::modloaders).use_default().skip_if_empty(); }

// The identity of a content file: SHA-512, SHA-1 (hexadecimal as written) and
// the CurseForge fingerprint.
struct FileHashes {
    std::string sha512;
    std::string sha1;
    std::uint32_t murmur2 = 0;
    bool operator==(const FileHashes&) const = default;
};
BOOST_DESCRIBE_STRUCT(FileHashes, (), (sha512, sha1, murmur2))

struct PlatformFile {
    FileHashes hashes;
    bool operator==(const PlatformFile&) const = default;
};
BOOST_DESCRIBE_STRUCT(PlatformFile, (), (hashes))

struct OptionalFeature {
    std::string description;
    std::vector<FileHashes> platforms;
    std::vector<std::string> override_paths;
    bool operator==(const OptionalFeature&) const = default;
};
BOOST_DESCRIBE_STRUCT(OptionalFeature, (), (description, platforms, override_paths))
TARNEL_SERDE_CONFIG(OptionalFeature, c) {
    c.rename_all(serde::Case::Camel);
    c.field(&OptionalFeature::platforms).use_default().skip_if_empty();
    c.field(&OptionalFeature::override_paths).use_default().skip_if_empty();
}

enum class PackFileKind { Platform, Optional };
BOOST_DESCRIBE_ENUM(PackFileKind, Platform, Optional)
TARNEL_SERDE_CONFIG(PackFileKind, c) { c.rename_all(serde::Case::Lower); }
struct PackFile : serde::Sum<PackFileKind, PlatformFile, OptionalFeature> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(PackFile, c) { c.internal("type"); }

struct CurseforgeSource {
    std::uint32_t project_id = 0;
    std::uint32_t file_id = 0;
    std::optional<std::string> name;
    std::optional<std::string> url;
    bool operator==(const CurseforgeSource&) const = default;
};
BOOST_DESCRIBE_STRUCT(CurseforgeSource, (), (project_id, file_id, name, url))
TARNEL_SERDE_CONFIG(CurseforgeSource, c) {
    c.field(&CurseforgeSource::name).skip_if_none();
    c.field(&CurseforgeSource::url).skip_if_none();
}

struct ModrinthSource {
    std::string project_id;
    std::string version_id;
    std::optional<std::string> name;
    std::optional<std::string> url;
    bool operator==(const ModrinthSource&) const = default;
};
BOOST_DESCRIBE_STRUCT(ModrinthSource, (), (project_id, version_id, name, url))
TARNEL_SERDE_CONFIG(ModrinthSource, c) {
    c.field(&ModrinthSource::name).skip_if_none();
    c.field(&ModrinthSource::url).skip_if_none();
}

enum class ModpackSourceKind { Curseforge, Modrinth };
BOOST_DESCRIBE_ENUM(ModpackSourceKind, Curseforge, Modrinth)
TARNEL_SERDE_CONFIG(ModpackSourceKind, c) { c.rename_all(serde::Case::Lower); }
struct ModpackSource : serde::Sum<ModpackSourceKind, CurseforgeSource, ModrinthSource> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(ModpackSource, c) { c.internal("platform"); }

// The folder name a manifest without `overrides` means.
std::string default_overrides();

struct Manifest {
    std::uint32_t format_version = 1;
    std::string name;
    std::optional<std::string> version;
    std::optional<std::string> summary;
    std::optional<std::string> author;
    std::chrono::system_clock::time_point created_at;  // held in UTC
    std::optional<std::string> icon;
    GameDependencies dependencies;
    std::vector<PackFile> entries;
    std::string overrides = default_overrides();
    std::optional<std::string> server_overrides;
    std::optional<std::string> client_overrides;
    std::optional<ModpackSource> source;
    bool operator==(const Manifest&) const = default;

    static Result<Manifest> from_bytes(std::string_view bytes);
    static Result<Manifest> from_str(std::string_view text);
    std::string to_string_pretty() const;
};
BOOST_DESCRIBE_STRUCT(Manifest, (),
                      (format_version, name, version, summary, author, created_at, icon, dependencies, entries,
                       overrides, server_overrides, client_overrides, source))
TARNEL_SERDE_CONFIG(Manifest, c) {
    c.rename_all(serde::Case::Camel);
    c.field(&Manifest::version).skip_if_none();
    c.field(&Manifest::summary).skip_if_none();
    c.field(&Manifest::author).skip_if_none();
    c.field(&Manifest::icon).skip_if_none();
    c.field(&Manifest::overrides).use_default();
    c.field(&Manifest::server_overrides).skip_if_none();
    c.field(&Manifest::client_overrides).skip_if_none();
    c.field(&Manifest::source).skip_if_none();
}

}  // namespace tarnel::platforms::vexlar::manifest::v1
