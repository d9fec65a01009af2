#pragma once
// The importer of the previous product generation's instances: every folder
// with a "config.json" under the scanned folder is a candidate; its files are
// copied into the new instance, with its play time, last play and icon.

#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_app/managers/importer/ImportTypes.hpp"
#include "tarnel_app/managers/importer/legacy_vexlar/LegacyVexlarConfig.hpp"

namespace tarnel::importer::legacy_vexlar {

struct Importable {
    std::string filename;
    std::filesystem::path path;
    LegacyVexlarConfig config;
};

// "instances" in the legacy data folder ("vexlar_next" in the user's
// application-data folder, or the folder its "override.data" names).
Result<std::filesystem::path> get_default_scan_path();

class LegacyVexlarImporter final : public InstanceImporter {
public:
    std::string debug() const override;
    rt::Task<Result<void>> scan(AppHandle app, std::filesystem::path path) override;
    rt::Task<ImportScanStatus> get_status() override;
    rt::Task<Result<VisualTaskId>> begin_import(AppHandle app, std::uint32_t index,
                                                std::optional<std::string> name) override;

    // None without a readable "config.json". Blocking.
    static std::optional<InternalImportEntry<Importable>> scan_instance(const std::filesystem::path& folder);

private:
    mutable ImporterStateCell<Importable> state_;
};

}  // namespace tarnel::importer::legacy_vexlar
