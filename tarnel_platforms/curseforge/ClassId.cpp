/*
 * Maps CurseForge class and loader numbers to names and instance folders, and reads and writes
 * them as plain integers. One table drives the class side: debug text, folder choice and the test
 * for an unnamed number all go through the same lookup. Numbers outside the tables are kept rather
 * than rejected, so decoding fails only when the integer can't be read.
 */
#include "tarnel_platforms/curseforge/ClassId.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::platforms::curseforge {
namespace {

struct NamedClass {
    std::uint32_t number;
    std::string_view name;
    std::string_view folder;
};

// The size must match the rows: a larger one would add zeroed entries, and class 0 would then
// count as named.
constexpr std::array<NamedClass, 9> kClasses = {{
    {ClassId::BukkitPlugins, "BukkitPlugins", "plugins"},
    {ClassId::Mods, "Mods", "mods"},
    {ClassId::ResourcePacks, "ResourcePacks", "resourcepacks"},
    {ClassId::Worlds, "Worlds", "saves"},
    {ClassId::Modpacks, "Modpacks", "mods"},
    {ClassId::Customizations, "Customizations", "mods"},
    {ClassId::Addons, "Addons", "mods"},
    {ClassId::Shaders, "Shaders", "shaderpacks"},
    {ClassId::Datapacks, "Datapacks", "mods"},
}};

// Ordered by loader number, with number n at index n - 1; NeoForge, 6, is at index 5. A new name
// also needs the upper bound in ModLoaderType::is_other raised.
constexpr std::array<std::string_view, 6> kLoaderNames = {"Forge", "Cauldron", "LiteLoader", "Fabric", "Quilt",
                                                          "NeoForge"};

// The result points into the constant table, so it stays valid; null means the number has no row.
const NamedClass* named_class(std::uint32_t number) {
    auto it = std::find_if(kClasses.begin(), kClasses.end(), [&](const NamedClass& c) { return c.number == number; });
    return it == kClasses.end() ? nullptr : &*it;
}

// Position of the first manifest entry with this id; 0 when none has it.
std::size_t manifest_position(const pelmora::minecraft::VersionManifest& manifest, std::string_view id) {
    auto it = std::find_if(manifest.versions.begin(), manifest.versions.end(),
                           [&](const pelmora::minecraft::Version& v) { return v.id == id; });
    return it == manifest.versions.end() ? 0 : static_cast<std::size_t>(it - manifest.versions.begin());
}

}  // namespace

bool ClassId::is_other() const { return named_class(number_) == nullptr; }

std::string ClassId::debug() const {
    if (const auto* c = named_class(number_)) return std::string(c->name);
    return "Other(" + std::to_string(number_) + ")";
}

std::filesystem::path ClassId::into_path(const std::filesystem::path& instance_dir, const std::string& game_version,
                                         const pelmora::minecraft::VersionManifest& manifest) const {
    std::filesystem::path out = instance_dir / "instance";
    const auto* c = named_class(number_);
    if (!c) return out / "mods";
    // Resource packs are the one class whose folder depends on the game version, so their folder
    // in the table isn't used here.
    if (number_ != ResourcePacks) return out / std::string(c->folder);
    const std::size_t threshold = manifest_position(manifest, "1.6.1");
    const std::size_t current = manifest_position(manifest, game_version);
    TLOG_INFO("tarnel_platforms::curseforge", "Index 1.6.1: {} | manifest index current game version ({}): {}",
              threshold, game_version, current);
    // A higher position counts as older. With 1.6.1 at 500, a version at 520 gets "texturepacks",
    // while 1.6.1 itself and one at 300 get "resourcepacks". A game version absent from the
    // manifest has position 0 and so also gets "resourcepacks".
    return out / (current > threshold ? "texturepacks" : "resourcepacks");
}

std::string ModLoaderType::debug() const {
    if (is_other()) return "Other(" + std::to_string(number_) + ")";
    // The is_other check above must come first: for 0 the index would be -1, and for 7 it would be
    // past the end.
    return std::string(kLoaderNames[number_ - 1]);
}

}  // namespace tarnel::platforms::curseforge

namespace tarnel::serde {

using platforms::curseforge::ClassId;
using platforms::curseforge::ModLoaderType;

// Reads into 64 bits under the uint32_t spec, then narrows. `out` is assigned only after a
// successful read, so a failure leaves its old value.
bool Adapter<ClassId>::decode(Decoder& d, ClassId& out) {
    std::uint64_t n = 0;
    if (!d.read_u64(detail::int_spec<std::uint32_t>(), n)) return false;
    out = ClassId::from_number(static_cast<std::uint32_t>(n));
    return true;
}
void Adapter<ClassId>::encode(Encoder& e, const ClassId& v) { e.write_u64(v.number()); }
void Adapter<ClassId>::debug(std::string& out, const ClassId& v) { out += v.debug(); }

bool Adapter<ModLoaderType>::decode(Decoder& d, ModLoaderType& out) {
    std::uint64_t n = 0;
    if (!d.read_u64(detail::int_spec<std::uint8_t>(), n)) return false;
    out = ModLoaderType::from_number(static_cast<std::uint8_t>(n));
    return true;
}
void Adapter<ModLoaderType>::encode(Encoder& e, const ModLoaderType& v) { e.write_u64(v.number()); }
void Adapter<ModLoaderType>::debug(std::string& out, const ModLoaderType& v) { out += v.debug(); }

}  // namespace tarnel::serde
