#pragma once
// The importer of the product's own packs: one archive, or the ".vxlpack"
// files of a folder. The chosen pack is copied into the new instance's
// `.setup` folder; its first preparation unpacks it.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "tarnel_app/managers/importer/ImportTypes.hpp"
#include "tarnel_platforms/vexlar/PackManifest.hpp"

namespace tarnel::importer::vxlpack {

struct Importable {
    std::string filename;
    std::filesystem::path path;
    platforms::vexlar::manifest::v1::Manifest manifest;
    std::optional<std::pair<std::string, std::string>> icon_data;  // bytes, extension
};

// The read of one pack file: the manifest and icon, or the reason it is refused.
using PackRead = std::variant<Importable, domain::Translation>;
// Blocking; never fails otherwise. Members are read with bounds.
PackRead read_vxlpack(const std::filesystem::path& path);

class VxlpackImporter final : public InstanceImporter {
public:
    std::string debug() const override;
    rt::Task<Result<void>> scan(AppHandle app, std::filesystem::path path) override;
    rt::Task<ImportScanStatus> get_status() override;
    rt::Task<Result<VisualTaskId>> begin_import(AppHandle app, std::uint32_t index,
                                                std::optional<std::string> name) override;

    // None when `path` is not a file.
    static rt::Task<Result<std::optional<InternalImportEntry<Importable>>>> scan_archive(std::filesystem::path path);

private:
    mutable ImporterStateCell<Importable> state_;
};

}  // namespace tarnel::importer::vxlpack
