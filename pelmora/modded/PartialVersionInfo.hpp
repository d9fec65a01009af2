#pragma once
// Mod-loader documents: the partial version document of one loader version and
// the loader manifest that lists the loader versions per game version.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"

namespace pelmora::modded {

// What a loader version adds to or changes in the game version it inherits from.
struct PartialVersionInfo {
    std::string id;  // may hold the branding placeholder
    std::string inheritsFrom;
    UtcDateTime releaseTime;
    UtcDateTime time;
    std::optional<std::string> mainClass;
    std::optional<std::string> minecraftArguments;
    std::optional<Arguments> arguments;
    std::vector<Library> libraries;
    VersionType type = VersionType::Release;
    std::optional<LoggingMap> logging;
    std::optional<std::map<std::string, SidedDataEntry>> data;
    std::optional<std::vector<Processor>> processors;
    bool operator==(const PartialVersionInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(PartialVersionInfo, (),
                      (id, inheritsFrom, releaseTime, time, mainClass, minecraftArguments, arguments, libraries, type,
                       logging, data, processors))
TARNEL_SERDE_CONFIG(PartialVersionInfo, c) {
    c.field(&PartialVersionInfo::mainClass).skip_if_none();
    c.field(&PartialVersionInfo::minecraftArguments).skip_if_none();
    c.field(&PartialVersionInfo::arguments).skip_if_none();
    c.field(&PartialVersionInfo::logging).skip_if_none();
    c.field(&PartialVersionInfo::data).skip_if_none();
    c.field(&PartialVersionInfo::processors).skip_if_none();
}

struct LoaderVersion {
    std::string id;
    std::string url;
    bool stable = false;
    bool operator==(const LoaderVersion&) const = default;
};
TARNEL_DESCRIBE_STRUCT(LoaderVersion, (), (id, url, stable))

// One game version of a loader manifest.
struct Version {
    std::string id;
    bool stable = false;
    std::vector<LoaderVersion> loaders;
    bool operator==(const Version&) const = default;
};
TARNEL_DESCRIBE_STRUCT(Version, (), (id, stable, loaders))

struct Manifest {
    std::vector<Version> gameVersions;
    bool operator==(const Manifest&) const = default;
};
BOOST_DESCRIBE_STRUCT(Manifest, (), (gameVersions))

tarnel::Result<PartialVersionInfo> read_partial_version_info(std::string_view body);
tarnel::Result<Manifest> read_manifest(std::string_view body);
tarnel::Result<LoaderVersion> read_loader_version(std::string_view body);

// Appends every argument of `source` to `target`'s list of the same kind.
void add_keys(Arguments& target, Arguments source);

// The game version `game` with the loader version `loader` merged in: loader
// libraries first, arguments appended per kind, the branding placeholder
// replaced by the game id. Fails only when a library name no longer reads as a
// coordinate once the placeholder is replaced.
tarnel::Result<VersionInfo> merge_partial_version(PartialVersionInfo loader, VersionInfo game);

}  // namespace pelmora::modded
