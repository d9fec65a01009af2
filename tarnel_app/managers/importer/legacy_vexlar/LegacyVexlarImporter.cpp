/*
 * Finds instances of the older product by their configuration file and turns a chosen one into a
 * plan for a new instance. A scan reads candidate folders one after another on blocking threads
 * and stores each result, valid or invalid, in a shared state cell; status reports read that cell,
 * and an import selects from it by index. A scan must therefore have recorded a candidate before
 * an import can succeed. The import works from the configuration parsed during the scan and does
 * not read that file again.
 */
#include "tarnel_app/managers/importer/legacy_vexlar/LegacyVexlarImporter.hpp"

#include "platform/UserDirs.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/creation/Initializers.hpp"
#include "tarnel_app/managers/importer/ImportSupport.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::importer::legacy_vexlar {

using domain::Translation;
using domain::TranslationKey;
using instance::InstanceVersionSource;
using instance::InstanceVersionSourceKind;
using instance::legacy_instance_initializer;
using instance::StagedIcon;
using instance::VersionWithModpack;

namespace fs = std::filesystem;

namespace {


// Milliseconds since the epoch as a time point; none beyond what the clock holds.
std::optional<std::chrono::system_clock::time_point> from_millis(std::uint64_t millis) {
    using namespace std::chrono;
    // Year 9999 and a little: far inside the clock's range, beyond any real play.
    constexpr std::uint64_t kLatest = 253402300799999ull;
    if (millis > kLatest) return std::nullopt;
    return system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(millis)));
}

// An absent source compares unequal to the string, so it also gives no link. A missing or negative
// id drops only the link; the import goes on with the plain game version.
std::optional<domain::ModpackInfo> curseforge_link(const LegacyLoader& loader) {
    if (loader.source != "curseforge") return std::nullopt;
    // Ids are stored signed but the link takes unsigned ones: -1 would become 4294967295 in the
    // cast below. Zero passes.
    if (!loader.project_id || *loader.project_id < 0) {
        TLOG_TRACE(kImportLog, "Legacy vxl import specifies curseforge source but is missing project id, ignoring");
        return std::nullopt;
    }
    if (!loader.file_id || *loader.file_id < 0) {
        TLOG_TRACE(kImportLog, "Legacy vxl import specifies curseforge source but is missing file id, ignoring");
        return std::nullopt;
    }
    return domain::ModpackInfo{
        domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>,
                        domain::CurseforgeModpack{static_cast<std::uint32_t>(*loader.project_id),
                                                  static_cast<std::uint32_t>(*loader.file_id)}},
        true};
}

}  // namespace

Result<fs::path> get_default_scan_path() {
    auto dirs = platform::user_dirs();
    if (!dirs) return Error::msg("Cannot build basedirs");
    fs::path data = dirs->application_data / "vexlar_next";
    // An override that is unreadable, empty or not an existing directory leaves the default in
    // place. The error code overload reports a failed check as false instead of throwing.
    if (auto text = rt_path::read_regular_file(data / "override.data", 64 * 1024, rt_path::FinalLink::Refuse); text.ok()) {
        std::error_code ec;
        if (!text->empty() && fs::is_directory(fs::path(*text), ec)) data = fs::path(*text);
    }
    return data / "instances";
}

std::string LegacyVexlarImporter::debug() const { return "LegacyVexlarImporter { state: " + state_.debug() + " }"; }

std::optional<InternalImportEntry<Importable>> LegacyVexlarImporter::scan_instance(const fs::path& folder) {
    const fs::path config_path = folder / "config.json";
    std::error_code ec;
    // Never through a link: the candidate's own file only.
    if (!fs::is_regular_file(fs::symlink_status(config_path, ec))) return std::nullopt;
    // The check above and this open are separate steps, so a link is refused here too.
    auto text = rt_path::read_regular_file(config_path, kMaxManifestBytes, rt_path::FinalLink::Refuse);
    // The lossy conversion changes the text only when it is not valid UTF-8. Such a file is no
    // candidate at all, whereas valid UTF-8 that fails to parse is listed as an invalid entry.
    if (!text.ok() || text::utf8_lossy(*text) != *text) return std::nullopt;
    const std::string name = file_name_text(folder);
    auto config = parse_legacy_config(*text);
    if (!config.ok())
        return InvalidImportEntry{name, Translation::of<TranslationKey::InstanceImportLegacyBadConfigFile>()};
    return Importable{name, folder, std::move(*config)};
}

rt::Task<Result<void>> LegacyVexlarImporter::scan(AppHandle app, fs::path path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) co_return ok();
    auto listed = co_await list_folder_async(path, ListedKind::Folders);
    if (!listed.ok()) co_return std::move(listed).error();
    if (!*listed) co_return ok();
    for (auto& folder : **listed) {
        // The job owns a copy of the path because it runs on another thread.
        auto job = [folder] { return scan_instance(folder); };
        auto entry = co_await rt::spawn_blocking(std::move(job));
        if (!entry) continue;
        // Stored before the invalidation, so a status query it triggers already finds the entry.
        co_await state_.push_multi(std::move(*entry));
        app->invalidate(kGetImportScanStatus);
    }
    co_return ok();
}

rt::Task<ImportScanStatus> LegacyVexlarImporter::get_status() {
    // The legacy configuration has no name, so the folder name fills both fields.
    auto job = [](const Importable& i) { return ImportableInstance{i.filename, i.filename}; };
    co_return co_await state_.status(std::move(job));
}

rt::Task<Result<VisualTaskId>> LegacyVexlarImporter::begin_import(AppHandle app, std::uint32_t index,
                                                                  std::optional<std::string> name) {
    TLOG_TRACE(kImportLog, "Beginning legacy vxl import index={} name={}", index, text::debug_quote_opt(name));
    auto picked = co_await state_.select(index);
    if (!picked) co_return invalid_index(IndexInError::Omitted, index);
    // Refers into picked, which has to stay in place until the link is built near the end.
    const LegacyLoader& loader = picked->config.loader;

    domain::StandardVersion version{loader.mc_version, {}};
    std::optional<domain::ModLoaderType> type;
    // An unrecognised loader type, or a known one without a version, adds no mod loader: "fabric"
    // with no version imports as the bare mc_version.
    if (loader.loader_type == "forge") type = domain::ModLoaderType::Forge;
    if (loader.loader_type == "fabric") type = domain::ModLoaderType::Fabric;
    if (type && loader.loader_version) version.modloaders.insert(domain::ModLoader{*type, *loader.loader_version});
    domain::GameVersion game{serde::kind<domain::GameVersionKind::Standard>, std::move(version)};

    std::optional<StagedIcon> icon;
    if (picked->config.background) {
        fs::path folder = picked->path;
        std::string image = *picked->config.background;
        auto job = [folder, image] { return icon_inside(folder, image); };
        icon = co_await rt::spawn_blocking(std::move(job));
    }

    // game is copied into the plan here because the linked version below may still need to take
    // it.
    ImportPlan plan{
        .name = name ? std::move(*name) : picked->filename,
        .version = InstanceVersionSource{serde::kind<InstanceVersionSourceKind::Version>, game},
        .icon = std::move(icon),
        .seconds_played = picked->config.time_played ? std::optional(seconds_played(*picked->config.time_played))
                                                     : std::nullopt,
        .last_played = picked->config.last_played ? from_millis(*picked->config.last_played) : std::nullopt,
        .initializer = legacy_instance_initializer(picked->path, picked->config.background)};
    // The link replaces only the version source; the game version inside it stays the same.
    if (auto link = curseforge_link(loader))
        plan.version = InstanceVersionSource{serde::kind<InstanceVersionSourceKind::ModpackWithKnownVersion>,
                                             VersionWithModpack{std::move(game), std::move(*link)}};
    co_return co_await create_and_prepare(std::move(app), std::move(plan));
}

}  // namespace tarnel::importer::legacy_vexlar
