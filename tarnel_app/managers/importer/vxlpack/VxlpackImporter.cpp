/*
 * Finds packs in a file or folder, keeps what it read of them, and turns a chosen one into a new
 * instance. `scan` fills `state_` through `scan_archive` and `read_vxlpack`; `get_status` reports
 * from that state, and `begin_import` picks an entry from it by index, so a scan has to come
 * first. A pack that cannot be used is kept as an invalid entry with its reason and does not fail
 * the scan.
 */
#include "tarnel_app/managers/importer/vxlpack/VxlpackImporter.hpp"

#include "tarnel_app/managers/instance/creation/Initializers.hpp"
#include "tarnel_app/managers/importer/ImportSupport.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::importer::vxlpack {

using domain::Translation;
using domain::TranslationKey;
using instance::pack_archive_initializer;
using instance::PackArchiveKind;
using instance::StagedIcon;

namespace fs = std::filesystem;
namespace v1 = platforms::vexlar::manifest::v1;

namespace {

// Candidates of one folder read at once.
constexpr std::size_t kFolderReads = 8;

// Compares without regard to case, so "A.VXLPACK" counts. The cast to unsigned char is needed
// because `tolower` is undefined for negative values, which bytes above 127 can be.
bool is_pack_name(const fs::path& path) {
    auto ext = extension_of(path.filename().native());
    if (!ext) return false;
    for (auto& c : *ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *ext == "vxlpack";
}

}  // namespace

PackRead read_vxlpack(const fs::path& path) {
    auto manifest_member = read_zip_member(path, "vxlpack.json", kMaxManifestBytes);
    // A file that is no zip and a zip without a manifest have reasons of their own. A manifest
    // that cannot be read shares its reason with one that does not parse.
    switch (manifest_member.status) {
        case MemberStatus::NotAZip: return Translation::of<TranslationKey::InstanceImportVxlpackMalformed>();
        case MemberStatus::Missing: return Translation::of<TranslationKey::InstanceImportVxlpackMissingManifest>();
        case MemberStatus::Unreadable:
            return Translation::of<TranslationKey::InstanceImportVxlpackMalformedManifest>();
        case MemberStatus::Read: break;
    }
    auto manifest = v1::Manifest::from_bytes(manifest_member.bytes);
    if (!manifest.ok()) return Translation::of<TranslationKey::InstanceImportVxlpackMalformedManifest>();

    Importable out{file_name_text(path), path, std::move(*manifest), std::nullopt};
    if (out.manifest.icon) {
        // The icon is optional: if the member it names cannot be read, the pack is still accepted,
        // just without an icon.
        auto icon = read_zip_member(path, *out.manifest.icon, kMaxIconBytes);
        // `substr(5)` drops the leading "icon.", so "icon.png" is kept as "png". `begin_import`
        // puts the prefix back.
        if (icon.status == MemberStatus::Read)
            out.icon_data.emplace(std::move(icon.bytes), icon_file_name(*out.manifest.icon).substr(5));
    }
    return out;
}

std::string VxlpackImporter::debug() const { return "VxlpackImporter { state: " + state_.debug() + " }"; }

rt::Task<Result<std::optional<InternalImportEntry<Importable>>>> VxlpackImporter::scan_archive(fs::path path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) co_return std::optional<InternalImportEntry<Importable>>();
    // The zip is read on a blocking thread to keep the scheduler free. The job copies `path`,
    // which is needed again below for the name of an invalid entry.
    auto job = [path] { return read_vxlpack(path); };
    auto read = co_await rt::spawn_blocking(std::move(job));
    if (auto* reason = std::get_if<Translation>(&read))
        co_return std::optional<InternalImportEntry<Importable>>(InvalidImportEntry{file_name_text(path), *reason});
    co_return std::optional<InternalImportEntry<Importable>>(std::move(std::get<Importable>(read)));
}

rt::Task<Result<void>> VxlpackImporter::scan(AppHandle, fs::path path) {
    std::error_code ec;
    // A file given directly is read whatever its extension; the name check applies to folders. A
    // path that is neither file nor folder ends the scan without an entry and without an error.
    if (fs::is_regular_file(path, ec)) {
        fs::path file = path;
        auto entry = co_await scan_archive(std::move(file));
        if (entry.ok() && *entry) co_await state_.set_single(std::move(**entry));
        co_return ok();
    }
    if (!fs::is_directory(path, ec)) co_return ok();
    auto listed = co_await list_folder_async(path, ListedKind::RegularFiles);
    if (!listed.ok()) co_return std::move(listed).error();
    if (!*listed) co_return ok();

    std::vector<rt::Task<void>> reads;
    for (auto& file : **listed) {
        if (!is_pack_name(file)) continue;
        // `self` and `file` are parameters, so they live in the coroutine's frame and not in the
        // lambda, which is gone after this statement. `self` is a plain pointer: the importer must
        // outlive the scan.
        reads.push_back([](VxlpackImporter* self, fs::path file) -> rt::Task<void> {
            auto entry = co_await scan_archive(std::move(file));
            if (entry.ok() && *entry) co_await self->state_.push_multi(std::move(**entry));
        }(this, std::move(file)));
    }
    // At most eight packs are read at once. Each is pushed when its own read ends, so the pushes
    // need not follow the folder's order.
    co_await rt::run_at_most(kFolderReads, std::move(reads));
    co_return ok();
}

rt::Task<ImportScanStatus> VxlpackImporter::get_status() {
    auto entry = [](const Importable& i) { return ImportableInstance{i.filename, i.manifest.name}; };
    co_return co_await state_.status(std::move(entry));
}

rt::Task<Result<VisualTaskId>> VxlpackImporter::begin_import(AppHandle app, std::uint32_t index,
                                                             std::optional<std::string> name) {
    // Gives nothing when the index cannot be picked, which becomes an index error before any
    // instance is made.
    auto picked = co_await state_.select(index);
    if (!picked) co_return invalid_index(IndexInError::Omitted, index);

    domain::StandardVersion version{picked->manifest.dependencies.minecraft, {}};
    // Each loader of the manifest is carried over, its type converted to the app's own and its
    // version kept as written.
    for (const auto& loader : picked->manifest.dependencies.modloaders)
        version.modloaders.insert(domain::ModLoader{serde::convert<domain::ModLoaderType>(loader.type_), loader.version});

    // A name given by the caller wins over the manifest's. The initializer receives the path and
    // not the bytes, so the pack file must still be in place when it runs.
    ImportPlan plan{.name = name ? std::move(*name) : picked->manifest.name,
                    .version = plain_version(std::move(version)),
                    .icon = std::nullopt,
                    .seconds_played = std::nullopt,
                    .last_played = std::nullopt,
                    .initializer = pack_archive_initializer(PackArchiveKind::Vxlpack, picked->path)};
    if (picked->icon_data) {
        const auto& [bytes, ext] = *picked->icon_data;
        plan.icon = StagedIcon{"icon." + ext, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    }
    co_return co_await create_and_prepare(std::move(app), std::move(plan));
}

}  // namespace tarnel::importer::vxlpack
