/*
 * Turns the CurseForge app's instance folders into import entries and imports the one picked. A
 * scan lists the folders below the chosen path, reads each descriptor on a blocking thread and
 * pushes the entry into the state cell. The status query reads that cell and the import selects
 * from it by index, so an import needs an earlier scan on the same importer. The import then
 * settles icon and version, swaps in a modpack link where one applies, and hands a single plan to
 * `create_and_prepare`.
 */
#include "tarnel_app/managers/importer/curseforge/CurseforgeImporter.hpp"

#include "pelmora/Branding.hpp"
#include "platform/UserDirs.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/creation/Initializers.hpp"
#include "tarnel_app/managers/importer/ImportSupport.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/VersionConversions.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::importer::curseforge {

using domain::Translation;
using domain::TranslationKey;
using instance::curseforge_app_initializer;
using instance::InstanceVersionSource;
using instance::InstanceVersionSourceKind;
using instance::StagedIcon;
using instance::VersionWithModpack;

namespace fs = std::filesystem;
namespace cf = platforms::curseforge;

namespace {

// A descriptor's text: a regular file (never through a link), bounded, valid UTF-8.
std::optional<std::string> read_descriptor(const fs::path& path) {
    // The lossy conversion alters text only where its bytes are not valid UTF-8, so equality
    // proves the text valid. A missing, oversized, linked or badly encoded file all give the same
    // empty answer, and callers cannot tell them apart.
    auto text = rt_path::read_regular_file(path, kMaxManifestBytes, rt_path::FinalLink::Refuse);
    if (!text.ok() || text::utf8_lossy(*text) != *text) return std::nullopt;
    return std::move(*text);
}
}  // namespace

Result<CfMetadata> parse_cf_metadata(std::string_view text) { return serde::from_str<CfMetadata>(text); }

// "fabric-0.15.7-1.20.1" becomes "fabric-0.15.7", while "forge-47.2.0" is returned unchanged. A
// Fabric or Quilt name without a dash is kept whole.
std::string loader_id(std::string_view name) {
    if (!name.starts_with("fabric") && !name.starts_with("quilt")) return std::string(name);
    const auto dash = name.rfind('-');
    return std::string(dash == std::string_view::npos ? name : name.substr(0, dash));
}

// Builds the path without checking that it exists. Scanning a folder that is not there ends
// without entries and without an error.
Result<fs::path> default_scan_path() {
    auto dirs = platform::user_dirs();
    if (!dirs)
        return Error::msg("Cannot determine user directories. Please manually select your CurseForge instances folder.");
    if (!dirs->documents)
        return Error::msg(
            "Cannot find Documents folder. This is common on WSL or minimal Linux installations. Please manually select "
            "your CurseForge instances folder (usually ~/Documents/curseforge/minecraft/Instances).");
    return *dirs->documents / "curseforge" / "minecraft" / "Instances";
}

std::string CurseforgeImporter::debug() const { return "CurseforgeImporter { state: " + state_.debug() + " }"; }

std::optional<InternalImportEntry<Importable>> CurseforgeImporter::scan_instance(const fs::path& folder) {
    const fs::path descriptor = folder / "minecraftinstance.json";
    std::error_code ec;
    // `symlink_status` does not follow links, so a linked descriptor is passed over here. A failed
    // lookup also yields a type that is not a regular file, so `ec` needs no check of its own.
    if (!fs::is_regular_file(fs::symlink_status(descriptor, ec))) return std::nullopt;
    auto text = read_descriptor(descriptor);
    if (!text) return std::nullopt;
    auto metadata = parse_cf_metadata(*text);
    const std::string folder_name = file_name_text(folder);
    // Readable text that does not parse is listed as an invalid entry under the folder's name,
    // whereas an unreadable descriptor drops the folder silently.
    if (!metadata.ok())
        return InvalidImportEntry{folder_name, Translation::of<TranslationKey::InstanceImportLegacyBadConfigFile>()};
    // The manifest is optional: when it is missing or does not parse, the instance can still be
    // imported, only without its modpack link.
    std::optional<cf::Manifest> manifest;
    if (auto manifest_text = read_descriptor(folder / "manifest.json")) {
        if (auto parsed = cf::Manifest::from_str(*manifest_text); parsed.ok()) manifest = std::move(*parsed);
    }
    return Importable{folder_name, folder, std::move(*metadata), std::move(manifest)};
}

rt::Task<Result<void>> CurseforgeImporter::scan(AppHandle app, fs::path path) {
    std::error_code ec;
    // A path that is no folder, or cannot be looked up, counts as an empty scan.
    if (!fs::is_directory(path, ec)) co_return ok();
    auto listed = co_await list_folder_async(path, ListedKind::Folders);
    if (!listed.ok()) co_return std::move(listed).error();
    if (!*listed) co_return ok();
    // Folders are read one after another, so entries are pushed in the order of the listing. The
    // status is invalidated after each one, which lets results show up while the scan is still
    // running.
    for (auto& folder : **listed) {
        auto job = [folder] { return scan_instance(folder); };
        auto entry = co_await rt::spawn_blocking(std::move(job));
        if (!entry) continue;
        co_await state_.push_multi(std::move(*entry));
        app->invalidate(kGetImportScanStatus);
    }
    co_return ok();
}

rt::Task<ImportScanStatus> CurseforgeImporter::get_status() {
    auto entry = [](const Importable& i) { return ImportableInstance{i.folder_name, i.metadata.name}; };
    co_return co_await state_.status(std::move(entry));
}

rt::Task<Result<VisualTaskId>> CurseforgeImporter::begin_import(AppHandle app, std::uint32_t index,
                                                                std::optional<std::string> name) {
    TLOG_TRACE(kImportLog, "Beginning curseforge import index={} name={}", index, text::debug_quote_opt(name));
    auto picked = co_await state_.select(index);
    if (!picked) co_return invalid_index(IndexInError::Named, index);
    // Refers into `picked`, which therefore has to stay alive and unmoved until the plan is
    // complete.
    const CfMetadata& meta = picked->metadata;

    // The profile image only when it lies inside the instance folder; the thumbnail only without one.
    std::optional<StagedIcon> icon;
    // A profile image path rules out the thumbnail even when `icon_inside` yields no icon.
    if (meta.profile_image_path) {
        fs::path folder = picked->folder;
        std::string image = *meta.profile_image_path;
        auto job = [folder, image] { return icon_inside(folder, image); };
        icon = co_await rt::spawn_blocking(std::move(job));
    } else if (meta.installed_modpack && meta.installed_modpack->thumbnail_url) {
        std::string url = *meta.installed_modpack->thumbnail_url;
        auto manager = app->instance_manager(app);
        auto downloaded = co_await download_icon(manager, std::move(url));
        // A failed download is not an error; the import goes on without an icon.
        if (downloaded.ok()) icon = std::move(*downloaded);
    }

    std::vector<cf::ModLoaders> loaders;
    // Without a base mod loader the list stays empty and the conversion gets the game version
    // alone.
    if (meta.base_mod_loader) loaders.push_back(cf::ModLoaders{loader_id(meta.base_mod_loader->name), true});
    std::string game_version = meta.game_version;
    std::string placeholder = pelmora::branding().version_placeholder;
    auto version = co_await modplatforms::curseforge::convert_cf_version_to_standard_version(
        app, std::move(game_version), std::move(loaders), std::move(placeholder));
    if (!version.ok()) co_return std::move(version).error();

    // A name passed by the caller wins over the one in the descriptor. The version is handed over
    // without a move because the modpack branch below still needs it.
    ImportPlan plan{.name = name ? std::move(*name) : meta.name,
                    .version = plain_version(*version),
                    .icon = std::move(icon),
                    .seconds_played = std::nullopt,
                    .last_played = std::nullopt,
                    .initializer = curseforge_app_initializer(picked->folder),
                    .deep_check = false};
    // Only the manifest's presence matters here. The project and file ids of the link come from
    // the app's descriptor.
    if (picked->manifest) {
        // The app's flag says whether the pack is unlocked: the link is locked when it is not.
        domain::ModpackInfo pack{domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>,
                                                 domain::CurseforgeModpack{meta.project_id, meta.file_id}},
                                 !meta.is_unlocked};
        plan.version = InstanceVersionSource{
            serde::kind<InstanceVersionSourceKind::ModpackWithKnownVersion>,
            VersionWithModpack{domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, std::move(*version)},
                               std::move(pack)}};
    }
    co_return co_await create_and_prepare(std::move(app), std::move(plan));
}

}  // namespace tarnel::importer::curseforge
