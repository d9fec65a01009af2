/*
 * Reads CurseForge modpack zips into import entries and imports the one picked. A scan of one file
 * stores a single result; a scan of a folder reads several archives at once and pushes each entry
 * as it becomes ready. The blocking zip work yields either a manifest with an optional icon or a
 * translated reason, which `scan_archive` turns into an importable or an invalid entry. The import
 * selects from the same state cell by index, so a scan has to come first.
 */
#include "tarnel_app/managers/importer/curseforge_archive/CurseforgeArchiveImporter.hpp"

#include "pelmora/Branding.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/creation/Initializers.hpp"
#include "tarnel_app/managers/importer/ImportSupport.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/VersionConversions.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::importer::curseforge_archive {

using domain::Translation;
using domain::TranslationKey;
using instance::pack_archive_initializer;
using instance::PackArchiveKind;
using instance::StagedIcon;

namespace fs = std::filesystem;
namespace cf = platforms::curseforge;

namespace {

// Upper bound on archives read at the same time in a folder scan: with 20 files, at most 8 reads
// are in progress and the rest wait their turn.
constexpr std::size_t kFolderReads = 8;

struct LegacyVxlManifest {
    std::optional<std::string> icon;
};

// The icon that "vxl/manifest.json" names, under the fixed name "icon.<ext>".
std::optional<std::pair<std::string, std::string>> legacy_icon(const fs::path& path) {
    // Each failure in this function means "no icon" and never refuses the archive, since the pack
    // can be imported without one.
    auto member = read_zip_member(path, "vxl/manifest.json", kMaxManifestBytes);
    if (member.status != MemberStatus::Read) return std::nullopt;
    auto parsed = serde::parse_json(member.bytes);
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    auto icon = parsed->find("icon");
    // The type is checked before `get`, so a null or a number under "icon" counts as no icon.
    if (icon == parsed->end() || !icon->is_string()) return std::nullopt;
    const std::string icon_path = icon->get<std::string>();
    // A path ending in a slash, such as "icons/", has no file name and is skipped before the
    // second read of the archive.
    if (fs::path(icon_path).filename().empty()) return std::nullopt;
    auto bytes = read_zip_member(path, icon_path, kMaxIconBytes);
    if (bytes.status != MemberStatus::Read) return std::nullopt;
    // The archive's own path serves only to find the bytes: "art/logo.png" is handed on as
    // "icon.png".
    return std::pair{icon_file_name(icon_path), std::move(bytes.bytes)};
}

}  // namespace

ArchiveRead read_cf_archive(const fs::path& path) {
    auto member = read_zip_member(path, "manifest.json", kMaxManifestBytes);
    // Each status but `Read` returns its reason, so the bytes are used only after a complete read.
    // An unreadable member and a manifest that does not parse share one message.
    switch (member.status) {
        case MemberStatus::NotAZip: return Translation::of<TranslationKey::InstanceImportCfZipMalformed>();
        case MemberStatus::Missing: return Translation::of<TranslationKey::InstanceImportCfZipMissingManifest>();
        case MemberStatus::Unreadable: return Translation::of<TranslationKey::InstanceImportCfZipMalformedManifest>();
        case MemberStatus::Read: break;
    }
    auto manifest = cf::Manifest::from_bytes(member.bytes);
    if (!manifest.ok()) return Translation::of<TranslationKey::InstanceImportCfZipMalformedManifest>();
    return std::pair{std::move(*manifest), legacy_icon(path)};
}

std::string CurseforgeArchiveImporter::debug() const {
    return "CurseforgeArchiveImporter { state: " + state_.debug() + " }";
}

// Empty means the path is no regular file. A refused archive is a value too, an invalid entry with
// its reason, so it can be listed beside the good ones.
rt::Task<Result<std::optional<InternalImportEntry<Importable>>>> CurseforgeArchiveImporter::scan_archive(fs::path path) {
    using Out = std::optional<InternalImportEntry<Importable>>;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) co_return Out();
    auto job = [path] { return read_cf_archive(path); };
    auto read = co_await rt::spawn_blocking(std::move(job));
    if (auto* reason = std::get_if<Translation>(&read)) co_return Out(InvalidImportEntry{file_name_text(path), *reason});
    // These names refer into `read`; the moves in the last return empty it, so nothing may use
    // them afterwards.
    auto& [manifest, icon] = std::get<0>(read);
    // A manifest can parse well and still describe another kind of pack, hence this check after
    // the read.
    if (manifest.manifest_type != cf::kMinecraftModpack)
        co_return Out(InvalidImportEntry{file_name_text(path),
                                         Translation::of<TranslationKey::InstanceImportCfZipNotMinecraftModpack>()});
    co_return Out(Importable{file_name_text(path), path, std::move(manifest), std::move(icon)});
}

rt::Task<Result<void>> CurseforgeArchiveImporter::scan(AppHandle app, fs::path path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        fs::path file = path;
        auto entry = co_await scan_archive(std::move(file));
        // With no entry the state is left as it was, and the scan still ends without an error.
        if (entry.ok() && *entry) {
            co_await state_.set_single(std::move(**entry));
            app->invalidate(kGetImportScanStatus);
        }
        co_return ok();
    }
    if (!fs::is_directory(path, ec)) co_return ok();
    auto listed = co_await list_folder_async(path, ListedKind::RegularFiles);
    if (!listed.ok()) co_return std::move(listed).error();
    if (!*listed) co_return ok();
    std::vector<rt::Task<void>> reads;
    for (auto& file : **listed) {
        // The values are parameters, not captures: a coroutine keeps its parameters in its own
        // frame, while captures would vanish with this temporary lambda. `self` is a plain
        // pointer, so the importer must outlive the reads.
        reads.push_back([](CurseforgeArchiveImporter* self, AppHandle app, fs::path file) -> rt::Task<void> {
            auto entry = co_await scan_archive(std::move(file));
            if (!entry.ok() || !*entry) co_return;
            // Entries arrive in the order the reads finish, so an index need not match the file's
            // place in the listing.
            co_await self->state_.push_multi(std::move(**entry));
            app->invalidate(kGetImportScanStatus);
        }(this, app, std::move(file)));
    }
    // Awaited here so that the scan does not report its end while archives are still being read.
    co_await rt::run_at_most(kFolderReads, std::move(reads));
    co_return ok();
}

rt::Task<ImportScanStatus> CurseforgeArchiveImporter::get_status() {
    auto job = [](const Importable& i) { return ImportableInstance{i.filename, i.manifest.name}; };
    co_return co_await state_.status(std::move(job));
}

rt::Task<Result<VisualTaskId>> CurseforgeArchiveImporter::begin_import(AppHandle app, std::uint32_t index,
                                                                       std::optional<std::string> name) {
    auto picked = co_await state_.select(index);
    if (!picked) co_return invalid_index(IndexInError::Named, index);
    TLOG_INFO(kImportLog, "Importing target {} - '{}'", index, picked->manifest.name);
    std::string game_version = picked->manifest.minecraft.version;
    // Copied, not moved, out of the manifest, which `picked` keeps intact for the name used below.
    auto loaders = picked->manifest.minecraft.mod_loaders;
    std::string placeholder = pelmora::branding().version_placeholder;
    auto version = co_await modplatforms::curseforge::convert_cf_version_to_standard_version(
        app, std::move(game_version), std::move(loaders), std::move(placeholder));
    // A version that cannot be converted ends the import before `create_and_prepare` is called.
    if (!version.ok()) co_return std::move(version).error();
    ImportPlan plan{.name = name ? std::move(*name) : picked->manifest.name,
                    .version = plain_version(std::move(*version)),
                    .icon = std::nullopt,
                    .seconds_played = std::nullopt,
                    .last_played = std::nullopt,
                    .initializer = pack_archive_initializer(PackArchiveKind::Curseforge, picked->path)};
    // The icon was already read during the scan, so the archive is not opened for it again; its
    // bytes are only copied into the byte vector the staged icon takes.
    if (picked->vxl_icon) {
        const auto& [file, bytes] = *picked->vxl_icon;
        plan.icon = StagedIcon{file, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
    }
    co_return co_await create_and_prepare(std::move(app), std::move(plan));
}

}  // namespace tarnel::importer::curseforge_archive
