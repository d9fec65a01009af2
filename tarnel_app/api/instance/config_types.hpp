#pragma once
// Wire types of one instance's configuration: modpack references, the launch
// state, the creation, update and modpack-change arguments and the details
// record. The memory range, game resolution, Java override and mod sources
// share the registry's own types, whose JSON forms are the wire forms.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/api/instance/library_types.hpp"
#include "tarnel_app/api/shared/set.hpp"
#include "tarnel_app/api/shared/update_records.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::api::instance {

using ::tarnel::api::FEInstanceModloaderType;
using ::tarnel::api::ModLoader;
using FEJavaOverride = ::tarnel::domain::JavaOverride;


struct ModpackInfo {
    Modpack modpack;
    bool locked = false;
};
TARNEL_DESCRIBE_STRUCT(ModpackInfo, (), (modpack, locked))

// The launch state (`LaunchState`) and the ids are the library listing's.

// {"Standard": {"release": "1.20.1", "modloaders": [...]}}; equal loaders collapse on conversion.
struct StandardVersion {
    std::string release;
    std::vector<ModLoader> modloaders;
};
TARNEL_DESCRIBE_STRUCT(StandardVersion, (), (release, modloaders))
enum class GameVersionKind { Standard };
TARNEL_DESCRIBE_ENUM(GameVersionKind, Standard)
struct GameVersion : serde::Sum<GameVersionKind, StandardVersion> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(GameVersion, c) { c.name("GameVersion"); }

enum class CreateInstanceVersionKind { Version, Modpack };
TARNEL_DESCRIBE_ENUM(CreateInstanceVersionKind, Version, Modpack)
struct CreateInstanceVersion : serde::Sum<CreateInstanceVersionKind, GameVersion, Modpack> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(CreateInstanceVersion, c) { c.name("CreateInstanceVersion"); }

struct CreateInstance {
    std::optional<FEGroupId> group;
    std::string name;
    bool use_loaded_icon = false;
    CreateInstanceVersion version;
    std::string notes;
    std::optional<std::string> icon_url;
};
TARNEL_DESCRIBE_STRUCT(CreateInstance, (), (group, name, use_loaded_icon, version, notes, icon_url))

// A patch: absent or null leaves a field alone, {"Set": v} sets it, {"Set": null} clears a nullable one.
struct FEUpdateInstance {
    FEInstanceId instance;
    std::optional<Set<std::string>> name;
    std::optional<Set<bool>> use_loaded_icon;
    std::optional<Set<std::string>> notes;
    std::optional<Set<std::string>> version;
    std::optional<Set<std::optional<ModLoader>>> modloader;
    std::optional<Set<std::optional<FEJavaOverride>>> java_override;
    std::optional<Set<bool>> global_java_args;
    std::optional<Set<std::optional<std::string>>> extra_java_args;
    std::optional<Set<std::optional<domain::MemoryRange>>> memory;
    std::optional<Set<std::optional<std::string>>> pre_launch_hook;
    std::optional<Set<std::optional<std::string>>> post_exit_hook;
    std::optional<Set<std::optional<std::string>>> wrapper_command;
    std::optional<Set<std::optional<domain::GameResolution>>> game_resolution;
    std::optional<Set<std::optional<domain::ModSources>>> mod_sources;
    std::optional<Set<std::optional<bool>>> modpack_locked;
};
TARNEL_DESCRIBE_STRUCT(FEUpdateInstance, (),
                       (instance, name, use_loaded_icon, notes, version, modloader, java_override, global_java_args,
                       extra_java_args, memory, pre_launch_hook, post_exit_hook, wrapper_command, game_resolution,
                       mod_sources, modpack_locked))
TARNEL_SERDE_CONFIG(FEUpdateInstance, c) { c.rename_all(serde::Case::Camel); }

struct ChangeModpack {
    FEInstanceId instance;
    Modpack modpack;
};
TARNEL_DESCRIBE_STRUCT(ChangeModpack, (), (instance, modpack))

struct InstanceDetails {
    FEInstanceId id;
    std::string name;
    bool favorite = false;
    std::optional<std::string> version;
    std::optional<ModpackInfo> modpack;
    bool global_java_args = true;
    std::optional<std::string> extra_java_args;
    std::optional<domain::MemoryRange> memory;
    std::optional<domain::GameResolution> game_resolution;
    std::optional<std::chrono::system_clock::time_point> last_played;
    std::uint32_t seconds_played = 0;
    std::vector<ModLoader> modloaders;
    std::optional<FEJavaOverride> java_override;
    std::optional<std::string> required_java_profile;
    std::optional<std::string> pre_launch_hook;
    std::optional<std::string> post_exit_hook;
    std::optional<std::string> wrapper_command;
    std::string notes;
    LaunchState state;
    std::optional<std::uint32_t> icon_revision;
    bool has_pack_update = false;
};
TARNEL_DESCRIBE_STRUCT(InstanceDetails, (),
                       (id, name, favorite, version, modpack, global_java_args, extra_java_args, memory,
                       game_resolution, last_played, seconds_played, modloaders, java_override,
                       required_java_profile, pre_launch_hook, post_exit_hook, wrapper_command, notes, state,
                       icon_revision, has_pack_update))
TARNEL_SERDE_CONFIG(InstanceDetails, c) { c.rename_all(serde::Case::Camel); }

}  // namespace tarnel::api::instance
