/*
 * Fixes the on-disk shape of instance.json as plain records that Boost.Describe lets the codec
 * read and write by member name. The settings beside them say which values are tagged, defaulted
 * or left out when empty. The root InstanceConfig chooses its record by `_version`, and Instance
 * holds the nested records. Described names and their order are the names and order in the file,
 * so renaming or moving one changes the format; GameResolution alone has a hand-written adapter.
 */
#pragma once
// The records of instance.json, format version "1". Separate from the domain
// types: key names, text forms and defaults live only here.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_core/serde/Codec.hpp"

namespace tarnel::instance::schema::v1 {

using Time = std::chrono::system_clock::time_point;

// Written "Neoforge", "Forge", "Fabric", "Quilt"; the domain's enumerators of
// the same names.
enum class ModLoaderType { Neoforge, Forge, Fabric, Quilt };
// Read in exactly this spelling: a loader of type "forge" is refused.
BOOST_DESCRIBE_ENUM(ModLoaderType, Neoforge, Forge, Fabric, Quilt)

// The loaders in file order (the domain keeps a set).
struct ModLoader {
    ModLoaderType type = ModLoaderType::Forge;
    std::string version;
};
BOOST_DESCRIBE_STRUCT(ModLoader, (), (type, version))

struct StandardVersion {
    std::string release;
    std::vector<ModLoader> modloaders;
};
// `release` must be present in a version object, while missing `modloaders` read as an empty list.
BOOST_DESCRIBE_STRUCT(StandardVersion, (), (release, modloaders))
TARNEL_SERDE_CONFIG(StandardVersion, c) { c.field(&StandardVersion::modloaders).use_default(); }

enum class GameVersionKind { Standard, Custom };
BOOST_DESCRIBE_ENUM(GameVersionKind, Standard, Custom)
struct GameVersion : serde::Sum<GameVersionKind, StandardVersion, std::string> {
    using Sum::Sum;
};
// Nothing in the file names the kind: an object reads as Standard and a bare string as Custom. An
// object without `release` therefore fails as matching no variant, not as missing a field.
TARNEL_SERDE_CONFIG(GameVersion, c) { c.untagged().name("GameVersion"); }

// Written as "standard:1920x1080" / "custom:800x600".
struct GameResolution {
    // The wrapper is the type that the adapter at the end of this header attaches to.
    domain::GameResolution value;
};

enum class JavaOverrideKind { Profile, Path };
BOOST_DESCRIBE_ENUM(JavaOverrideKind, Profile, Path)
struct JavaOverride : serde::Sum<JavaOverrideKind, std::optional<std::string>, std::optional<std::string>> {
    using Sum::Sum;
};
// The kind is the key, as in `{"Path": "/usr/bin/java"}`. The value may be null, which differs
// from no override, where GameConfig writes no key.
TARNEL_SERDE_CONFIG(JavaOverride, c) { c.name("JavaOverride"); }

struct GameConfig {
    std::optional<GameVersion> version;
    bool global_java_args = true;
    std::optional<std::string> extra_java_args;
    std::optional<domain::MemoryRange> memory;
    std::optional<GameResolution> game_resolution;
    std::optional<JavaOverride> java_override;
};
BOOST_DESCRIBE_STRUCT(GameConfig, (), (version, global_java_args, extra_java_args, memory, game_resolution,
                                       java_override))
TARNEL_SERDE_CONFIG(GameConfig, c) {
    // An empty member writes no key here, unlike `last_played` or `modpack` in Instance, which
    // write null.
    c.field(&GameConfig::version).skip_if_none();
    c.field(&GameConfig::global_java_args).use_default();
    c.field(&GameConfig::extra_java_args).skip_if_none();
    c.field(&GameConfig::memory).skip_if_none();
    c.field(&GameConfig::game_resolution).skip_if_none();
    c.field(&GameConfig::java_override).skip_if_none();
}

// The pack reference and its lock flag in one object, tagged by `platform`.
struct CurseforgeModpack {
    // Numbers here but text in ModrinthModpack: `"project_id": "1"` under Curseforge is refused.
    std::uint32_t project_id = 0;
    std::uint32_t file_id = 0;
    bool locked = false;
};
BOOST_DESCRIBE_STRUCT(CurseforgeModpack, (), (project_id, file_id, locked))
TARNEL_SERDE_CONFIG(CurseforgeModpack, c) { c.field(&CurseforgeModpack::locked).use_default(); }

struct ModrinthModpack {
    std::string project_id;
    std::string version_id;
    bool locked = false;
};
BOOST_DESCRIBE_STRUCT(ModrinthModpack, (), (project_id, version_id, locked))
TARNEL_SERDE_CONFIG(ModrinthModpack, c) { c.field(&ModrinthModpack::locked).use_default(); }

enum class ModpackKind { Curseforge, Modrinth };
BOOST_DESCRIBE_ENUM(ModpackKind, Curseforge, Modrinth)
struct ModpackInfo : serde::Sum<ModpackKind, CurseforgeModpack, ModrinthModpack> {
    using Sum::Sum;
};
// The tag stands among the pack's own members, so neither record can have a member called
// `platform`.
TARNEL_SERDE_CONFIG(ModpackInfo, c) { c.internal("platform").name("ModpackInfo"); }

enum class InstanceIconKind { Default, Path };
BOOST_DESCRIBE_ENUM(InstanceIconKind, Default, Path)
struct InstanceIcon : serde::Sum<InstanceIconKind, serde::Unit, std::string> {
    using Sum::Sum;
};
// Null reads as Default and a string as Path; anything else, such as 5, is refused.
TARNEL_SERDE_CONFIG(InstanceIcon, c) { c.untagged().name("InstanceIcon"); }

struct Instance {
    std::string name;
    InstanceIcon icon;
    // A missing time reads as the moment of reading.
    Time created_at = std::chrono::system_clock::now();
    Time updated_at = std::chrono::system_clock::now();
    std::optional<Time> last_played;
    std::uint32_t seconds_played = 0;
    std::optional<ModpackInfo> modpack;
    GameConfig game_configuration;
    std::optional<std::string> pre_launch_hook;
    std::optional<std::string> post_exit_hook;
    std::optional<std::string> wrapper_command;
    std::optional<domain::ModSources> mod_sources;
    std::string notes;
};
// A member must be listed here to be read and written; known_root_key takes its names from this
// list too, so an unlisted one would be treated as unknown.
BOOST_DESCRIBE_STRUCT(Instance, (), (name, icon, created_at, updated_at, last_played, seconds_played, modpack,
                                     game_configuration, pre_launch_hook, post_exit_hook, wrapper_command,
                                     mod_sources, notes))
TARNEL_SERDE_CONFIG(Instance, c) {
    // These defaults serve a missing key only: `"notes": null` is still an error.
    c.field(&Instance::icon).use_default();
    c.field(&Instance::created_at).use_default();
    c.field(&Instance::updated_at).use_default();
    c.field(&Instance::seconds_played).use_default();
    c.field(&Instance::pre_launch_hook).skip_if_none();
    c.field(&Instance::post_exit_hook).skip_if_none();
    c.field(&Instance::wrapper_command).skip_if_none();
    c.field(&Instance::notes).use_default();
}

}  // namespace tarnel::instance::schema::v1

namespace tarnel::instance::schema {

// Written as the string "1"; the number 1 is refused. A further format needs an enumerator here
// and its record at the same place in InstanceConfig.
enum class ConfigVersion { V1 };
BOOST_DESCRIBE_ENUM(ConfigVersion, V1)
TARNEL_SERDE_CONFIG(ConfigVersion, c) { c.variant(ConfigVersion::V1).rename("1"); }

// The root of instance.json, tagged by its member `_version`.
struct InstanceConfig : serde::Sum<ConfigVersion, v1::Instance> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(InstanceConfig, c) { c.internal("_version").name("InstanceConfig"); }

}  // namespace tarnel::instance::schema

// The resolution text; `null` is refused even though the key itself is optional.
template <>
struct tarnel::serde::Adapter<std::optional<tarnel::instance::schema::v1::GameResolution>> {
    // Specialised for the optional itself, so that decode meets a null and can refuse it.
    static bool decode(Decoder& d, std::optional<tarnel::instance::schema::v1::GameResolution>& out);
    static void encode(Encoder& e, const std::optional<tarnel::instance::schema::v1::GameResolution>& v);
};
