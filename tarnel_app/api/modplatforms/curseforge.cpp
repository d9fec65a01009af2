/*
 * Translates between the CurseForge client's model and the wire's records. The to_fe functions
 * hand a whole record to serde::convert with curseforge_wire, whose overloads handle the field
 * types that differ; those overloads in turn call the class and loader mappings here. The
 * to_platform functions go the other way for arguments. Class ids are mapped in both directions
 * through one table, so the two directions cannot drift apart.
 */
#include "tarnel_app/api/modplatforms/curseforge.hpp"

#include <array>
#include <utility>

#include "tarnel_core/serde/Convert.hpp"

namespace tarnel::api::modplatforms {
namespace {

namespace cf = platforms::curseforge;

// The named classes, in the order of CFFEClassIdKind.
constexpr std::array<std::pair<CFFEClassIdKind, cf::ClassId::Known>, 9> kNamedClasses = {{
    {CFFEClassIdKind::Mods, cf::ClassId::Mods},
    {CFFEClassIdKind::ResourcePacks, cf::ClassId::ResourcePacks},
    {CFFEClassIdKind::Modpacks, cf::ClassId::Modpacks},
    {CFFEClassIdKind::Customizations, cf::ClassId::Customizations},
    {CFFEClassIdKind::BukkitPlugins, cf::ClassId::BukkitPlugins},
    {CFFEClassIdKind::Worlds, cf::ClassId::Worlds},
    {CFFEClassIdKind::Addons, cf::ClassId::Addons},
    {CFFEClassIdKind::Shaders, cf::ClassId::Shaders},
    {CFFEClassIdKind::Datapacks, cf::ClassId::Datapacks},
}};

// The kind is a template parameter because serde::kind<K> needs it at compile time; to_fe_class
// picks the instance for a kind known only at run time.
template <CFFEClassIdKind K>
CFFEClassId named_class() {
    return CFFEClassId{serde::kind<K>};
}

// A category's class as a unified type; customizations and addons are unknown here.
std::optional<FEUnifiedSearchType> category_class(std::optional<cf::ClassId> class_id) {
    // No class stays absent and is written as null, which differs from Unknown: that stands for a
    // class that is present but has no unified type.
    if (!class_id) return std::nullopt;
    switch (class_id->number()) {
        case cf::ClassId::Mods: return FEUnifiedSearchType::Mod;
        case cf::ClassId::Modpacks: return FEUnifiedSearchType::Modpack;
        case cf::ClassId::ResourcePacks: return FEUnifiedSearchType::ResourcePack;
        case cf::ClassId::Shaders: return FEUnifiedSearchType::Shader;
        case cf::ClassId::Worlds: return FEUnifiedSearchType::World;
        case cf::ClassId::BukkitPlugins: return FEUnifiedSearchType::Plugin;
        case cf::ClassId::Datapacks: return FEUnifiedSearchType::Datapack;
        default: return FEUnifiedSearchType::Unknown;
    }
}

CFFEModLoaderType to_fe_loader(cf::ModLoaderType loader) {
    switch (loader.number()) {
        case cf::ModLoaderType::Forge: return CFFEModLoaderType::Forge;
        case cf::ModLoaderType::Cauldron: return CFFEModLoaderType::Cauldron;
        case cf::ModLoaderType::LiteLoader: return CFFEModLoaderType::Liteloader;
        case cf::ModLoaderType::Fabric: return CFFEModLoaderType::Fabric;
        case cf::ModLoaderType::Quilt: return CFFEModLoaderType::Quilt;
        case cf::ModLoaderType::NeoForge: return CFFEModLoaderType::Neoforge;
        // A loader number without a case above still gives a value, so one unfamiliar loader does
        // not make the whole record fail.
        default: return CFFEModLoaderType::Unknown;
    }
}

}  // namespace

std::string CurseForgeWire::operator()(std::chrono::system_clock::time_point t) const { return serde::format_time(t); }

// Text keeps all 64 bits. A JavaScript number is exact only up to 2^53, so 9007199254740993 would
// be read as 9007199254740992.
std::string CurseForgeWire::operator()(std::uint64_t fingerprint) const { return std::to_string(fingerprint); }

CFFEClassId CurseForgeWire::operator()(cf::ClassId class_id) const { return to_fe_class(class_id); }

CFFEModLoaderType CurseForgeWire::operator()(cf::ModLoaderType loader) const { return to_fe_loader(loader); }

CFFECategory CurseForgeWire::operator()(cf::Category category) const {
    // A leaf of its own instead of curseforge_wire, which would turn the class id into a
    // CFFEClassId, while a category carries a unified type. It takes the optional itself, so
    // category_class also decides the absent case.
    return serde::convert<CFFECategory>(std::move(category),
                                        [](std::optional<cf::ClassId> id) { return category_class(id); });
}

cf::ClassId CurseForgeArguments::operator()(const CFFEClassId& class_id) const { return to_platform(class_id); }

cf::ModLoaderType CurseForgeArguments::operator()(CFFEModLoaderType loader) const { return to_platform(loader); }

CFFEClassId to_fe_class(cf::ClassId class_id) {
    // A linear search by number; a class missing from the table leaves the loop and keeps its
    // number in Other.
    for (const auto& [kind, known] : kNamedClasses) {
        if (class_id.number() != known) continue;
        switch (kind) {
            case CFFEClassIdKind::Mods: return named_class<CFFEClassIdKind::Mods>();
            case CFFEClassIdKind::ResourcePacks: return named_class<CFFEClassIdKind::ResourcePacks>();
            case CFFEClassIdKind::Modpacks: return named_class<CFFEClassIdKind::Modpacks>();
            case CFFEClassIdKind::Customizations: return named_class<CFFEClassIdKind::Customizations>();
            case CFFEClassIdKind::BukkitPlugins: return named_class<CFFEClassIdKind::BukkitPlugins>();
            case CFFEClassIdKind::Worlds: return named_class<CFFEClassIdKind::Worlds>();
            case CFFEClassIdKind::Addons: return named_class<CFFEClassIdKind::Addons>();
            case CFFEClassIdKind::Shaders: return named_class<CFFEClassIdKind::Shaders>();
            case CFFEClassIdKind::Datapacks: return named_class<CFFEClassIdKind::Datapacks>();
            // The table has no row for Other; the case only makes the switch name each kind.
            case CFFEClassIdKind::Other: break;
        }
    }
    return CFFEClassId{serde::kind<CFFEClassIdKind::Other>, class_id.number()};
}

cf::ClassId to_platform(const CFFEClassId& class_id) {
    // Other carries its number straight through, without a look at the table.
    if (const auto* number = class_id.get_if<CFFEClassIdKind::Other>()) return cf::ClassId::from_number(*number);
    for (const auto& [kind, known] : kNamedClasses)
        if (class_id.kind() == kind) return known;
    // Each kind except Other has a row in the table, and Other has returned above, so this line
    // only gives the function a value on its last path.
    return cf::ClassId::Mods;
}

cf::ModLoaderType to_platform(CFFEModLoaderType loader) {
    namespace unified = ::tarnel::modplatforms;
    // Goes through the unified loader enum, so the choice of the platform's loader stays with
    // curseforge_loader. Where that has none to offer, the loader number 0 is used instead of an
    // error.
    return unified::curseforge_loader(serde::convert<unified::FEUnifiedModLoaderType>(loader))
        .value_or(cf::ModLoaderType::from_number(0));
}

CFFEFileModule to_fe(cf::FileModule module) {
    return serde::convert<CFFEFileModule>(std::move(module), curseforge_wire);
}

CFFEFile to_fe(cf::File f) { return serde::convert<CFFEFile>(std::move(f), curseforge_wire); }

// Nested files, categories and the class id are converted in the same call, by the same leaves.
CFFEMod to_fe(cf::Mod m) { return serde::convert<CFFEMod>(std::move(m), curseforge_wire); }

}  // namespace tarnel::api::modplatforms
