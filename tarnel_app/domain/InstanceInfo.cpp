/*
 * Converts the instance model's enums and the window size to and from text and wire form, and
 * checks a pair of memory bounds. The addon functions all read one table, and the loader parser
 * reuses to_string, so each spelling stands in a single place.
 */
#include "tarnel_app/domain/InstanceInfo.hpp"

#include "tarnel_app/domain/AddonType.hpp"
#include "tarnel_core/serde/Codec.hpp"

namespace tarnel::domain {

namespace info {
TARNEL_DEFAULT_SPECIAL_MEMBERS(GameConfig);
}  // namespace info

std::string_view to_string(ModLoaderType t) {
    switch (t) {
        case ModLoaderType::Neoforge: return "neoforge";
        case ModLoaderType::Forge: return "forge";
        case ModLoaderType::Fabric: return "fabric";
        case ModLoaderType::Quilt: return "quilt";
    }
    return "";
}

Result<void> check_memory_order(std::int64_t min_mb, std::int64_t max_mb, std::string_view min_name,
                                std::string_view max_name) {
    // Equal bounds pass: 2048 and 2048 is a valid fixed heap, 4096 and 1024 fails.
    if (min_mb <= max_mb) return {};
    return Error::msg(std::string(min_name) + " (" + std::to_string(min_mb) + " MiB) is above " + std::string(max_name) +
                      " (" + std::to_string(max_mb) + " MiB)");
}

Result<ModLoaderType> modloader_type_try_from(std::string_view text) {
    // Compares with what to_string gives, case included, so "Forge" is refused. A new loader has
    // to be added to this list as well as to the switch.
    for (auto t : {ModLoaderType::Neoforge, ModLoaderType::Forge, ModLoaderType::Fabric, ModLoaderType::Quilt})
        if (to_string(t) == text) return t;
    return Error::msg("unknown modloader type " + std::string(text));
}

namespace {
struct AddonRow {
    AddonType type;
    std::string_view db;
    std::string_view folder;
};
// Rows must follow the order of the enumerators, because to_db_string and folder_name use the enum
// value as index: Shaders is 2 and finds "shaders" and "shaderpacks".
constexpr AddonRow kAddons[] = {
    {AddonType::Mods, "mods", "mods"},
    {AddonType::ResourcePacks, "resourcepacks", "resourcepacks"},
    {AddonType::Shaders, "shaders", "shaderpacks"},
    {AddonType::DataPacks, "datapacks", "datapacks"},
    {AddonType::Worlds, "worlds", "saves"},
};
}  // namespace

std::string_view to_db_string(AddonType t) { return kAddons[static_cast<int>(t)].db; }
std::string_view folder_name(AddonType t) { return kAddons[static_cast<int>(t)].folder; }

std::optional<AddonType> addon_type_from_db_string(std::string_view text) {
    for (const auto& row : kAddons)
        if (row.db == text) return row.type;
    return std::nullopt;
}

std::filesystem::path get_folder_path(AddonType t, const rt_path::InstancePath& instance) {
    return instance.get_data_path() / folder_name(t);
}

}  // namespace tarnel::domain

namespace tarnel::serde {
namespace {
using ResolutionPair = std::pair<std::uint16_t, std::uint16_t>;
}  // namespace

// Goes through a pair, so 1920 by 1080 is the array [1920, 1080] and not an object with named
// fields. `out` is untouched when decoding fails.
bool Adapter<domain::Resolution>::decode(Decoder& d, domain::Resolution& out) {
    ResolutionPair p;
    if (!serde::decode(d, p)) return false;
    out = {p.first, p.second};
    return true;
}
void Adapter<domain::Resolution>::encode(Encoder& e, const domain::Resolution& v) {
    serde::encode(e, ResolutionPair{v.width, v.height});
}
void Adapter<domain::Resolution>::debug(std::string& out, const domain::Resolution& v) {
    serde::debug(out, ResolutionPair{v.width, v.height});
}
}  // namespace tarnel::serde
