#pragma once
// The one way a new instance enters the library: its folder is built under
// `temp`, filled by an initializer, moved into `instances` under a free
// folder name and registered.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::instance {

enum class InstanceVersionSourceKind { Version, Modpack, ModpackWithKnownVersion };
BOOST_DESCRIBE_ENUM(InstanceVersionSourceKind, Version, Modpack, ModpackWithKnownVersion)

struct VersionWithModpack {
    domain::GameVersion version;
    domain::ModpackInfo modpack;
};

struct InstanceVersionSource
    : serde::Sum<InstanceVersionSourceKind, domain::GameVersion, domain::ModpackInfo, VersionWithModpack> {
    using Sum::Sum;
    std::optional<domain::GameVersion> game_version() const;
    std::optional<domain::ModpackInfo> modpack() const;
};

// Fills the staged instance folder (given by path) once; must neither move nor
// remove it. No lock of the instance manager is held while it runs.
using InstanceInitializer = std::function<rt::Task<Result<void>>(std::filesystem::path staged)>;

struct NewInstance {
    GroupId group;
    std::string name;
    std::optional<StagedIcon> icon;  // file name ("icon.png") and bytes
    InstanceVersionSource version;
    std::string notes;
    std::optional<std::uint32_t> seconds_played;
    std::optional<std::chrono::system_clock::time_point> last_played;
};

// Stages, initializes, moves and registers; the new id. On any failure
// nothing is left behind: a folder whose row cannot be written is removed
// again. The folder is placed marked (domain/PendingFolder.hpp) and loses the
// marker once its row is written, so a kill in between leaves a folder that
// the next start-up scan removes.
rt::Task<Result<InstanceId>> create_instance_ext(InstanceManagerRef self, NewInstance spec,
                                                 InstanceInitializer initializer);

// What an instance the UI asks for is made from: a game version, or a pack
// (the instance is locked to it).
enum class RequestedVersionKind { Version, Modpack };
BOOST_DESCRIBE_ENUM(RequestedVersionKind, Version, Modpack)
struct RequestedVersion : serde::Sum<RequestedVersionKind, domain::GameVersion, domain::Modpack> {
    using Sum::Sum;
};

// An instance as the UI asks for it.
struct InstanceRequest {
    std::optional<GroupId> group;  // the default group when absent
    std::string name;
    std::string notes;
    RequestedVersion version;
    std::optional<std::string> icon_url;  // downloaded; on a failure the default icon
    bool use_loaded_icon = false;         // without `icon_url`: the staged loaded icon, taken
};
BOOST_DESCRIBE_STRUCT(InstanceRequest, (), (group, name, notes, version, icon_url, use_loaded_icon))

// Creates what the UI asks for, checked in this order: the name
// (`check_instance_name`, field "name"), the notes (`check_instance_notes`), the group, every mod loader of a game
// version has a version ("modloader version cannot be empty"); then the icon
// is taken and `create_instance_ext` runs with nothing more to fill in.
rt::Task<Result<InstanceId>> create_requested_instance(InstanceManagerRef self, InstanceRequest request);

}  // namespace tarnel::instance
