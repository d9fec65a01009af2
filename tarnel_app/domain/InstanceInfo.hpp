#pragma once
// The configuration of one instance (`info::Instance`) and its parts. Plain
// values: copies are deep and share nothing.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnel_core/Json.hpp"
#include "tarnel_core/OutOfLine.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"
#include "tarnel_platforms/lib/ModChannel.hpp"

namespace tarnel::domain {

// Written "neoforge", "forge", "fabric", "quilt" (the instance file has its own
// spelling, schema/v1.hpp; other formats convert by enumerator name).
enum class ModLoaderType { Neoforge, Forge, Fabric, Quilt };
BOOST_DESCRIBE_ENUM(ModLoaderType, Neoforge, Forge, Fabric, Quilt)
TARNEL_SERDE_CONFIG(ModLoaderType, c) { c.rename_all(serde::Case::Lower); }

// "neoforge", "forge", "fabric", "quilt".
std::string_view to_string(ModLoaderType t);
// Exactly those lowercase texts; otherwise "unknown modloader type <text>".
Result<ModLoaderType> modloader_type_try_from(std::string_view text);

struct ModLoader {
    ModLoaderType type_ = ModLoaderType::Forge;
    std::string version;
    auto operator<=>(const ModLoader&) const = default;
};
BOOST_DESCRIBE_STRUCT(ModLoader, (), (type_, version))

struct StandardVersion {
    std::string release;
    std::set<ModLoader> modloaders;
    bool operator==(const StandardVersion&) const = default;
};
BOOST_DESCRIBE_STRUCT(StandardVersion, (), (release, modloaders))

enum class GameVersionKind { Standard, Custom };
BOOST_DESCRIBE_ENUM(GameVersionKind, Standard, Custom)
struct GameVersion : serde::Sum<GameVersionKind, StandardVersion, std::string> {
    using Sum::Sum;
};

// A window size; on the wire [width, height].
struct Resolution {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool operator==(const Resolution&) const = default;
};

// The game window size: {"type": "Custom", "value": [1920, 1080]}.
enum class GameResolutionKind { Standard, Custom };
TARNEL_DESCRIBE_ENUM(GameResolutionKind, Standard, Custom)
struct GameResolution : serde::Sum<GameResolutionKind, Resolution, Resolution> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(GameResolution, c) { c.adjacent("type", "value"); }

// Memory bounds of an instance in MiB; what the UI gives is checked by
// check_memory_order (and the instance checks), not by the type.
struct MemoryRange {
    std::uint16_t min_mb = 0;
    std::uint16_t max_mb = 0;
    bool operator==(const MemoryRange&) const = default;
};
TARNEL_DESCRIBE_STRUCT(MemoryRange, (), (min_mb, max_mb))

// Java refuses an initial heap above its maximum (-Xms4096m -Xmx1024m ends
// the JVM before the game starts): fails with "<min_name> (4096 MiB) is above
// <max_name> (1024 MiB)" when `min_mb` is above `max_mb`. Every memory pair
// the UI sets (an instance's range, the settings' xms and xmx) goes through it.
Result<void> check_memory_order(std::int64_t min_mb, std::int64_t max_mb, std::string_view min_name,
                                std::string_view max_name);

enum class JavaOverrideKind { Profile, Path };
TARNEL_DESCRIBE_ENUM(JavaOverrideKind, Profile, Path)
// The payload may be absent; launching refuses such an override.
struct JavaOverride : serde::Sum<JavaOverrideKind, std::optional<std::string>, std::optional<std::string>> {
    using Sum::Sum;
};

struct CurseforgeModpack {
    std::uint32_t project_id = 0;
    std::uint32_t file_id = 0;
    bool operator==(const CurseforgeModpack&) const = default;
};
TARNEL_DESCRIBE_STRUCT(CurseforgeModpack, (), (project_id, file_id))

struct ModrinthModpack {
    std::string project_id;
    std::string version_id;
    bool operator==(const ModrinthModpack&) const = default;
};
TARNEL_DESCRIBE_STRUCT(ModrinthModpack, (), (project_id, version_id))

enum class ModpackKind { Curseforge, Modrinth };
BOOST_DESCRIBE_ENUM(ModpackKind, Curseforge, Modrinth)
struct Modpack : serde::Sum<ModpackKind, CurseforgeModpack, ModrinthModpack> {
    using Sum::Sum;
};

struct ModpackInfo {
    Modpack modpack;
    bool locked = false;  // content changes are refused while set
    bool operator==(const ModpackInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ModpackInfo, (), (modpack, locked))

// Release channels: declared with the platform models.
using platforms::ModChannel;
using platforms::ModChannelWithUsage;

enum class ModPlatform { Curseforge, Modrinth };
TARNEL_DESCRIBE_ENUM(ModPlatform, Curseforge, Modrinth)

struct ModSources {
    std::vector<ModChannelWithUsage> channels;
    std::vector<ModPlatform> platform_blacklist;
    bool operator==(const ModSources&) const = default;
};
TARNEL_DESCRIBE_STRUCT(ModSources, (), (channels, platform_blacklist))

namespace info {

using Time = std::chrono::system_clock::time_point;

struct GameConfig {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(GameConfig);

    std::optional<GameVersion> version;
    bool global_java_args = true;
    std::optional<std::string> extra_java_args;
    std::optional<MemoryRange> memory;
    std::optional<GameResolution> game_resolution;
    std::optional<JavaOverride> java_override;
    bool operator==(const GameConfig&) const = default;
};
BOOST_DESCRIBE_STRUCT(GameConfig, (), (version, global_java_args, extra_java_args, memory, game_resolution,
                                       java_override))

struct Instance {
    std::string name;
    std::optional<std::string> icon;  // file name inside the instance folder
    Time created_at{};
    Time updated_at{};
    std::optional<Time> last_played;
    std::uint32_t seconds_played = 0;
    std::optional<ModpackInfo> modpack;
    GameConfig game_configuration;
    std::optional<std::string> pre_launch_hook;
    std::optional<std::string> post_exit_hook;
    std::optional<std::string> wrapper_command;
    std::optional<ModSources> mod_sources;
    std::string notes;
    // Root members of instance.json this build does not know (written by a
    // newer one), kept in order so that rewriting the file does not drop them.
    Json unknown_fields = Json::object();
    bool operator==(const Instance&) const = default;
};
BOOST_DESCRIBE_STRUCT(Instance, (), (name, icon, created_at, updated_at, last_played, seconds_played, modpack,
                                     game_configuration, pre_launch_hook, post_exit_hook, wrapper_command,
                                     mod_sources, notes))

}  // namespace info
}  // namespace tarnel::domain

namespace tarnel::serde {
class Decoder;
class Encoder;
template <class T>
struct Adapter;

// A resolution reads and writes as the pair [width, height] (InstanceInfo.cpp).
template <>
struct Adapter<domain::Resolution> {
    static bool decode(Decoder& d, domain::Resolution& out);
    static void encode(Encoder& e, const domain::Resolution& v);
    static void debug(std::string& out, const domain::Resolution& v);
};
}  // namespace tarnel::serde
