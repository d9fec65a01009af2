/*
 * Ties each import source to its text name and, where there is one, to its importer. Names and
 * enum values convert through a single table, and create_importer uses the same names in its error
 * text.
 */
#include "tarnel_app/managers/importer/ImportTypes.hpp"

#include <array>

#include "tarnel_app/managers/importer/curseforge/CurseforgeImporter.hpp"
#include "tarnel_app/managers/importer/curseforge_archive/CurseforgeArchiveImporter.hpp"
#include "tarnel_app/managers/importer/legacy_vexlar/LegacyVexlarImporter.hpp"
#include "tarnel_app/managers/importer/modrinth_archive/ModrinthArchiveImporter.hpp"
#include "tarnel_app/managers/importer/vxlpack/VxlpackImporter.hpp"

namespace tarnel::importer {

namespace {
// The position is the enum value, so the order must follow Entity: FTB is value 7 and "FTB" sits
// at index 7. A new source needs its name at the matching place and a larger array size.
constexpr std::array<std::string_view, 11> kEntityNames{
    "LegacyVexlar", "CurseForgeZip", "CurseForge", "MRPack", "Modrinth",     "ATLauncher",
    "Technic",      "FTB",           "MultiMC",    "PrismLauncher", "VXLPack",
};
}  // namespace

// at() throws std::out_of_range for a value beyond the table.
std::string_view entity_name(Entity entity) { return kEntityNames.at(static_cast<std::size_t>(entity)); }

// The match is exact, case included: "MRPack" gives index 3, "mrpack" gives none.
std::optional<Entity> entity_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kEntityNames.size(); ++i)
        if (kEntityNames[i] == name) return static_cast<Entity>(i);
    return std::nullopt;
}

Result<std::shared_ptr<InstanceImporter>> create_importer(Entity entity) {
    switch (entity) {
        case Entity::LegacyVexlar: return std::shared_ptr<InstanceImporter>(std::make_shared<legacy_vexlar::LegacyVexlarImporter>());
        case Entity::CurseForgeZip:
            return std::shared_ptr<InstanceImporter>(std::make_shared<curseforge_archive::CurseforgeArchiveImporter>());
        case Entity::CurseForge: return std::shared_ptr<InstanceImporter>(std::make_shared<curseforge::CurseforgeImporter>());
        case Entity::MRPack:
            return std::shared_ptr<InstanceImporter>(std::make_shared<modrinth_archive::ModrinthArchiveImporter>());
        case Entity::VXLPack: return std::shared_ptr<InstanceImporter>(std::make_shared<vxlpack::VxlpackImporter>());
        // Modrinth, ATLauncher, Technic, FTB, MultiMC and PrismLauncher end up here.
        default: break;
    }
    return Error::msg("Importer for " + std::string(entity_name(entity)) + " is not implemented");
}

}  // namespace tarnel::importer
