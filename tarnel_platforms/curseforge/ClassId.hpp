#pragma once
// The CurseForge class and loader numbers: open enumerations that keep a number
// they do not name (`Other`) and write it back unchanged.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tarnel_core/serde/Codec.hpp"

namespace pelmora::minecraft {
struct VersionManifest;
}

namespace tarnel::platforms::curseforge {

// The class of a project's content, read from a number 0 to 4294967295.
class ClassId {
public:
    enum Known : std::uint32_t {
        BukkitPlugins = 5,
        Mods = 6,
        ResourcePacks = 12,
        Worlds = 17,
        Modpacks = 4471,
        Customizations = 4546,
        Addons = 4559,
        Shaders = 6552,
        Datapacks = 6945,
    };

    constexpr ClassId(Known known = Mods) : number_(known) {}  // NOLINT: a named class is a ClassId
    static constexpr ClassId from_number(std::uint32_t number) { return ClassId(number, 0); }

    // The class number (the held one for `Other`).
    constexpr std::uint32_t number() const { return number_; }
    // True for a number the table does not name.
    bool is_other() const;
    // "Mods", or "Other(1234)".
    std::string debug() const;

    // The folder of this class in an instance: `instance_dir`/instance/<folder>.
    // Resource packs go to "texturepacks" for game versions the manifest lists
    // after 1.6.1, else to "resourcepacks"; unnamed classes go to "mods".
    std::filesystem::path into_path(const std::filesystem::path& instance_dir, const std::string& game_version,
                                    const pelmora::minecraft::VersionManifest& manifest) const;

    friend constexpr bool operator==(ClassId a, ClassId b) { return a.number_ == b.number_; }

private:
    constexpr ClassId(std::uint32_t number, int) : number_(number) {}
    std::uint32_t number_;
};

// The mod loader of a file, read from a number 0 to 255; 0 is `Other(0)`, not none.
class ModLoaderType {
public:
    enum Known : std::uint8_t { Forge = 1, Cauldron = 2, LiteLoader = 3, Fabric = 4, Quilt = 5, NeoForge = 6 };

    constexpr ModLoaderType(Known known = Forge) : number_(known) {}  // NOLINT
    static constexpr ModLoaderType from_number(std::uint8_t number) { return ModLoaderType(number, 0); }

    constexpr std::uint8_t number() const { return number_; }
    bool is_other() const { return number_ < 1 || number_ > 6; }
    // "Forge", or "Other(0)".
    std::string debug() const;

    friend constexpr bool operator==(ModLoaderType a, ModLoaderType b) { return a.number_ == b.number_; }

private:
    constexpr ModLoaderType(std::uint8_t number, int) : number_(number) {}
    std::uint8_t number_;
};

}  // namespace tarnel::platforms::curseforge

namespace tarnel::serde {
template <>
struct Adapter<platforms::curseforge::ClassId> {
    static bool decode(Decoder& d, platforms::curseforge::ClassId& out);
    static void encode(Encoder& e, const platforms::curseforge::ClassId& v);
    static void debug(std::string& out, const platforms::curseforge::ClassId& v);
};
template <>
struct Adapter<platforms::curseforge::ModLoaderType> {
    static bool decode(Decoder& d, platforms::curseforge::ModLoaderType& out);
    static void encode(Encoder& e, const platforms::curseforge::ModLoaderType& v);
    static void debug(std::string& out, const platforms::curseforge::ModLoaderType& v);
};
}  // namespace tarnel::serde
