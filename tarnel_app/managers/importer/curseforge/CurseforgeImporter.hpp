#pragma once
// The importer of the CurseForge app's instances: each folder with a
// "minecraftinstance.json".is a candidate; its files are copied into the new
// instance, which keeps the name, version, loader, icon and modpack link.

#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_app/managers/importer/ImportTypes.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_platforms/curseforge/Manifest.hpp"

namespace tarnel::importer::curseforge {

struct BaseModLoader {
    std::string name;
};
BOOST_DESCRIBE_STRUCT(BaseModLoader, (), (name))

struct InstalledModpack {
    std::optional<std::string> thumbnail_url;
};
BOOST_DESCRIBE_STRUCT(InstalledModpack, (), (thumbnail_url))
TARNEL_SERDE_CONFIG(InstalledModpack, c) { c.rename_all(serde::Case::Camel); }

// "minecraftinstance.json".
struct CfMetadata {
    std::string name;
    std::string game_version;
    std::optional<BaseModLoader> base_mod_loader;
    std::optional<std::string> last_played;
    bool is_unlocked = false;
    std::optional<InstalledModpack> installed_modpack;
    std::uint32_t project_id = 0;
    std::uint32_t file_id = 0;
    std::optional<std::string> profile_image_path;
};
BOOST_DESCRIBE_STRUCT(CfMetadata, (),
                      (name, game_version, base_mod_loader, last_played, is_unlocked, installed_modpack, project_id,
                       file_id, profile_image_path))
TARNEL_SERDE_CONFIG(CfMetadata, c) {
    c.rename_all(serde::Case::Camel);
    c.field(&CfMetadata::project_id).rename("projectID");
    c.field(&CfMetadata::file_id).rename("fileID");
}

Result<CfMetadata> parse_cf_metadata(std::string_view text);

struct Importable {
    std::string folder_name;
    std::filesystem::path folder;
    CfMetadata metadata;
    std::optional<platforms::curseforge::Manifest> manifest;
};

// The loader id of the app's `baseModLoader` name: Fabric and Quilt names drop
// the text from their last "-" on (the game version).
std::string loader_id(std::string_view name);

// Documents/curseforge/minecraft/Instances in the user's home folder.
Result<std::filesystem::path> default_scan_path();

class CurseforgeImporter final : public InstanceImporter {
public:
    std::string debug() const override;
    rt::Task<Result<void>> scan(AppHandle app, std::filesystem::path path) override;
    rt::Task<ImportScanStatus> get_status() override;
    rt::Task<Result<VisualTaskId>> begin_import(AppHandle app, std::uint32_t index,
                                                std::optional<std::string> name) override;

    // None when the folder holds no instance or its descriptor cannot be read. Blocking.
    static std::optional<InternalImportEntry<Importable>> scan_instance(const std::filesystem::path& folder);

private:
    mutable ImporterStateCell<Importable> state_;
};

}  // namespace tarnel::importer::curseforge
