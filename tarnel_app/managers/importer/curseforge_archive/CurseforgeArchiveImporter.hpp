#pragma once
// The importer of CurseForge modpack archives: one zip, or every regular file
// of a folder. Archives of the previous product generation may name an icon in
// "vxl/manifest.json"; it becomes the instance's icon under a fixed name.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "tarnel_app/managers/importer/ImportTypes.hpp"
#include "tarnel_platforms/curseforge/Manifest.hpp"

namespace tarnel::importer::curseforge_archive {

struct Importable {
    std::string filename;
    std::filesystem::path path;
    platforms::curseforge::Manifest manifest;
    std::optional<std::pair<std::string, std::string>> vxl_icon;  // file name ("icon.<ext>"), bytes
};

// The manifest and icon of one archive, or the reason it is refused. Blocking.
using ArchiveRead = std::variant<std::pair<platforms::curseforge::Manifest, std::optional<std::pair<std::string, std::string>>>,
                                 domain::Translation>;
ArchiveRead read_cf_archive(const std::filesystem::path& path);

class CurseforgeArchiveImporter final : public InstanceImporter {
public:
    std::string debug() const override;
    rt::Task<Result<void>> scan(AppHandle app, std::filesystem::path path) override;
    rt::Task<ImportScanStatus> get_status() override;
    rt::Task<Result<VisualTaskId>> begin_import(AppHandle app, std::uint32_t index,
                                                std::optional<std::string> name) override;

    static rt::Task<Result<std::optional<InternalImportEntry<Importable>>>> scan_archive(std::filesystem::path path);

private:
    mutable ImporterStateCell<Importable> state_;
};

}  // namespace tarnel::importer::curseforge_archive
