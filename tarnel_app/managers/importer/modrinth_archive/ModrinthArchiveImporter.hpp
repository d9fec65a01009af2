#pragma once
// The importer of Modrinth packs: one archive, or every regular file of a
// folder. Each pack is looked up on Modrinth by the SHA-512 of the whole file;
// a pack found there is linked to its project and version.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "tarnel_app/managers/importer/ImportTypes.hpp"
#include "tarnel_platforms/modrinth/PackIndex.hpp"

namespace tarnel::importer::modrinth_archive {

struct MrMetadata {
    std::string name;  // the project's title
    std::string project_id;
    std::string version_id;
    std::optional<std::string> image_url;
};

struct Importable {
    std::string filename;
    std::filesystem::path path;
    platforms::modrinth::ModpackIndex index;
    std::optional<MrMetadata> meta;
};

// The index of one pack file, or the reason it is refused. Blocking.
std::variant<platforms::modrinth::ModpackIndex, domain::Translation> read_mrpack(const std::filesystem::path& path);

class ModrinthArchiveImporter final : public InstanceImporter {
public:
    std::string debug() const override;
    rt::Task<Result<void>> scan(AppHandle app, std::filesystem::path path) override;
    rt::Task<ImportScanStatus> get_status() override;
    rt::Task<Result<VisualTaskId>> begin_import(AppHandle app, std::uint32_t index,
                                                std::optional<std::string> name) override;

    // None when `path` is not a file; an error when hashing it fails.
    static rt::Task<Result<std::optional<InternalImportEntry<Importable>>>> scan_archive(AppHandle app,
                                                                                        std::filesystem::path path);

private:
    mutable ImporterStateCell<Importable> state_;
};

// The SHA-512 of a whole file as 128 lowercase hexadecimal digits, hashed on the CPU pool.
rt::Task<Result<std::string>> file_sha512(std::filesystem::path path);

}  // namespace tarnel::importer::modrinth_archive
