/*
 * Carries a pending pack install from the instance's `.setup` folder to a finished staging folder,
 * and later applies that folder to the instance. install_pending_pack finds or fetches the
 * archive, stages its contents, downloads the listed files, stores the game version and writes the
 * packinfo, in that order, because each step uses what the one before left behind.
 * apply_staged_pack is a separate call that acts on the files on disk. Progress between tries is
 * kept in `.setup` too: the archive, the staged overrides and the pack version they belong to, so
 * a failed install can resume without mixing versions.
 */
#include "tarnel_app/managers/modpack/ProcessModpack.hpp"

#include <set>

#include "pelmora/Branding.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/ModpackInfo.hpp"
#include "tarnel_app/managers/modpack/CurseforgePack.hpp"
#include "tarnel_app/managers/modpack/ModrinthPack.hpp"
#include "tarnel_app/managers/modpack/PackArchive.hpp"
#include "tarnel_app/managers/instance/PackVersionFile.hpp"
#include "tarnel_app/managers/modpack/Staging.hpp"
#include "tarnel_app/managers/modpack/VxlPack.hpp"
#include "tarnel_app/managers/instance/schema/InstanceConfig.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/VersionConversions.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/VersionConversions.hpp"
#include "tarnel_app/managers/settings/RuntimeWork.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Serde.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/NormalizedWalkdir.hpp"
#include "tarnel_rt_path/RecordFile.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_scheduler/ChildProgress.hpp"

namespace tarnel::modpack {

using instance::InvalidInstanceIdError;

namespace keys = instance::keys;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kModpackLog = "tarnel_app::managers::launch::modpack";
constexpr auto kForwardPause = std::chrono::milliseconds(200);
// Records which pack version the staging state in `.setup` was made for.
constexpr const char* kStagedVersionFile = "staging-pack-version.json";

// Any failure, whether the file is absent, too large or not a regular file, reads as no content;
// reset_stale_staging then acts as if no version was recorded.
std::optional<std::string> read_file(const fs::path& path) {
    auto text = rt_path::read_regular_file(path, kMaxManifestBytes);
    if (!text.ok()) return std::nullopt;
    return std::move(text).value();
}

// Through a synced temporary sibling renamed into place: a link or a named
// pipe at `path` is replaced, never written through or waited on.
Result<void> write_file(const fs::path& path, std::string_view text) {
    return rt_path::write_atomic_blocking(path, text);
}

bool is_file(const fs::path& p) {
    // The overload with an error code doesn't throw: a path that can't be examined counts as no
    // file. The same holds for is_dir.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Clamps where a plain cast would wrap: 4294967296 becomes 4294967295, not 0, so a huge download
// never shows as an empty one.
std::uint32_t narrow(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); }

// The staging state of an older pack version must not leak into this one.
Result<void> reset_stale_staging(const fs::path& setup, const std::optional<std::string>& pack_version) {
    // Without a recorded version there is nothing to compare, and whatever is staged stays.
    if (!pack_version) return ok();
    const auto recorded = read_file(setup / kStagedVersionFile);
    // The whole text is compared, not the parsed fields, so any difference in the record counts as
    // another version.
    if (recorded && *recorded == *pack_version) return ok();
    for (const char* name : {"staging", "staging-packinfo.json", "staging-plan.json", "modpack-skip-overrides"})
        TRY(rt_path::remove_tree(setup / name));
    // Archives downloaded for the older version; a first run keeps what an import copied.
    if (recorded) {
        // Only the two kinds of archive that find_archive can fetch again.
        for (const char* name : {"curseforge", "modrinth"}) TRY(rt_path::remove_entry(setup / name));
    }
    // Written last: if a removal above fails, the old record is still there and the next run
    // resets again instead of taking the leftovers for its own.
    return write_file(setup / kStagedVersionFile, *pack_version);
}

// Fetches a pack archive into `target` through `temp`, showing bytes on
// `subtask`; it is verified against the platform's checksum when it gives one.
rt::Task<Result<void>> download_pack_archive(AppHandle app, std::string url, std::uint64_t size,
                                             std::optional<net::Checksum> checksum, fs::path target,
                                             vtask::Subtask& subtask, std::string failure_context) {
    // Fetched into `temp`: no cache cleanup empties it meanwhile.
    auto beginning = settings::begin_temp_work(app, "a modpack download", rt_path::TempKind::File);
    CO_TRY(auto entry, co_await std::move(beginning));
    std::vector<net::Downloadable> files{net::Downloadable(url, entry.path()).with_size(size)};
    // Without a checksum from the platform, the download carries only its expected size.
    if (checksum) files.front().with_checksum(std::move(*checksum));
    subtask.update_progress(vtask::OpaqueProgress{false});
    // The callback holds a reference to `subtask`, so `progress` is finished before this coroutine
    // returns, on failure as well.
    rt::ChildProgress<net::Progress> progress(
        net::Progress{},
        [&subtask](const net::Progress& p) {
            subtask.update_progress(vtask::DownloadProgress{narrow(p.downloaded_size), narrow(p.total_size), false});
        },
        kForwardPause);
    auto options = net::DownloadOptionsBuilder().concurrency(1).progress_sender(progress.sink()).build();
    auto fetched = co_await app->downloader().download_multiple(files, std::move(options));
    (void)co_await progress.finish();
    // Set after the forwarder has finished, so the done mark comes after the byte counts, and
    // before the error check, so a failed download closes its subtask too.
    subtask.update_progress(vtask::OpaqueProgress{true});
    if (!fetched.ok()) co_return std::move(fetched).error().context(failure_context);
    // The archive gets its final name only after the whole download succeeded. archive_in takes
    // any file of that name for a usable archive, so a partial one must never appear there.
    CO_TRY_VOID(co_await std::move(entry.entry).try_rename_or_move(target));
    co_return ok();
}

// Shows a preparer's progress on the pack subtasks.
auto show_pack_progress(PackSubtasks& pack) {
    // Holds `pack` by reference, so it must outlive the ChildProgress that calls this. `Idle`, the
    // channel's initial value, changes nothing.
    return [&pack](const PackProgress& p) {
        if (p.kind == PackProgress::Kind::ExtractingOverrides)
            pack.extract_modpack_files.update_progress(vtask::ItemProgress{narrow(p.current), narrow(p.total)});
        else if (p.kind == PackProgress::Kind::ResolvingFiles)
            pack.request_addon_metadata.update_progress(vtask::ItemProgress{narrow(p.current), narrow(p.total)});
    };
}

// The digests of the downloads that were verified as they came in, by key;
// the others (and two downloads to one path) are read again for packinfo.
packinfo::KnownHashes verified_hashes(const std::vector<net::Downloadable>& downloads,
                                      const std::vector<std::optional<packinfo::FileHashes>>& digests,
                                      const fs::path& game) {
    // `digests` runs parallel to `downloads`: entry i belongs to download i, and both must have
    // the same length.
    packinfo::KnownHashes out;
    std::set<std::string> twice;
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        // A target `staging/instance/mods/a.jar` gives `mods/a.jar`. One outside the game
        // directory starts with `..` and has no key in the packinfo.
        const std::string relative = downloads[i].path.to_path().lexically_relative(game).generic_string();
        if (relative.empty() || relative.starts_with("..")) continue;
        std::string key = packinfo::file_key(relative);
        // A key is doubtful when its download has no digest or when the key is already taken,
        // since it is not known which of two downloads was written last.
        if (!digests[i] || !out.emplace(key, *digests[i]).second) twice.insert(std::move(key));
    }
    // Erased after the loop, not within it: with three downloads to one path, erasing at the
    // second would let the third in again.
    for (const auto& key : twice) out.erase(key);
    return out;
}

// `None` means that there is no archive: the install then runs with nothing to stage.
enum class Source { None, Curseforge, Modrinth, Vxlpack };

// The common result of the three preparers, so that the later steps need not know the pack's
// format. `version` stays empty when there was no archive.
struct Prepared {
    std::vector<PackFileEntry> entries;
    std::optional<domain::StandardVersion> version;
};

}  // namespace

bool pack_install_pending(const fs::path& dir) {
    const fs::path setup = dir / ".setup";
    std::error_code ec;
    // Asks about the entry itself, not what it points to: even a dangling link named
    // `modpack-complete` marks the install as done.
    if (!is_dir(setup) || fs::exists(fs::symlink_status(setup / "modpack-complete", ec))) return false;
    // A marker-free `.setup` is not enough; something to install from must be there, either a
    // recorded pack version or an archive.
    for (const char* source : {instance::packinfo::kPackVersionFileName, "curseforge", "modrinth", "vxlpack"})
        if (is_file(setup / source)) return true;
    return false;
}

// Returns the text along with the parsed record, because reset_stale_staging compares the text as
// it was written.
std::optional<std::pair<std::string, instance::packinfo::PackVersionFile>> read_pack_version(const fs::path& file) {
    auto text = rt_path::read_record_text(file, kMaxManifestBytes);
    if (!text.ok()) {
        // No record is a normal state, so it is neither logged nor removed.
        if (rt_path::record_absent(text.error())) return std::nullopt;
    } else if (auto parsed = serde::from_str<instance::packinfo::PackVersionFile>(*text); parsed.ok()) {
        return std::make_pair(std::move(text).value(), std::move(parsed).value());
    } else {
        // The parse error takes the place of the text, so an unreadable and an unparsable record
        // share the warning and the removal below.
        text = std::move(parsed).error();
    }
    TLOG_WARN(kModpackLog, "Removing the damaged {}, the instance keeps its pack version: {}", file.string(),
              text.error().display());
    std::error_code ec;
    // Only a regular file or a link is removed; a directory of that name stays. If the removal
    // fails, the caller still gets no version.
    if (fs::is_regular_file(fs::symlink_status(file, ec)) || fs::is_symlink(fs::symlink_status(file, ec)))
        (void)rt_path::remove_entry(file);
    return std::nullopt;
}

Result<std::optional<packinfo::PackInfo>> read_installed_packinfo(const fs::path& dir) {
    return packinfo::read_packinfo(dir / "packinfo.json");
}

namespace {

// What a pending install starts from: the folder's `.setup`, the pack version
// it records (and its text), and the archive it holds or fetches.
struct PendingPack {
    fs::path setup;
    std::optional<instance::packinfo::PackVersionFile> version_file;
    // The record's exact text, kept for the comparison with the staged version.
    std::optional<std::string> version_text;
    // Stays `None` until find_archive has an archive in place.
    Source source = Source::None;
};

// The recorded pack version, and the staging state reset when it was made for another.
rt::Task<Result<PendingPack>> read_pending(const fs::path& dir) {
    PendingPack pending{dir / ".setup", {}, {}, Source::None};
    // The path is built into the capture, so the blocking thread doesn't touch `pending`.
    auto reading_version = [file = pending.setup / instance::packinfo::kPackVersionFileName] {
        return read_pack_version(file);
    };
    if (auto read = co_await rt::spawn_blocking(std::move(reading_version))) {
        pending.version_text = std::move(read->first);
        pending.version_file = std::move(read->second);
    }
    // Has to follow the read above, which supplies the version to compare with. Without a version
    // the reset does nothing.
    auto reset = [setup = pending.setup, text = pending.version_text] { return reset_stale_staging(setup, text); };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(reset)));
    co_return std::move(pending);
}

// The archive already in `.setup`, if any.
Source archive_in(const fs::path& setup) {
    // If several archives are present, the first in this order is used and the others are ignored.
    if (is_file(setup / "curseforge")) return Source::Curseforge;
    if (is_file(setup / "modrinth")) return Source::Modrinth;
    if (is_file(setup / "vxlpack")) return Source::Vxlpack;
    return Source::None;
}

rt::Task<Result<void>> fetch_curseforge_archive(PackStep& step, const fs::path& setup,
                                                const instance::packinfo::PackVersionCurseforge& cf) {
    const AppHandle app = step.app;
    auto platforms = app->modplatforms_manager(app);
    CO_TRY(auto client, platforms->curseforge_client());
    modplatforms::curseforge::ModFileParameters query{static_cast<std::int32_t>(cf.project_id),
                                                      static_cast<std::int32_t>(cf.file_id)};
    CO_TRY(auto file, co_await client.get().get_mod_file(std::move(query)));
    // The request is done once the platform has answered, even if the answer turns out to hold no
    // URL.
    step.pack.request_modpack.update_progress(vtask::OpaqueProgress{true});
    if (!file.data.download_url) co_return Error::msg("Failed to get download url");
    std::string url = *file.data.download_url;
    // Built while `url` still has its text; the call below moves it away.
    std::string failure = "Failed to download curseforge modpack zip from " + url;
    auto downloading = download_pack_archive(app, std::move(url), file.data.file_length, curseforge_checksum(file.data),
                                             setup / "curseforge", step.pack.download_modpack, std::move(failure));
    co_return co_await std::move(downloading);
}

rt::Task<Result<void>> fetch_modrinth_archive(PackStep& step, const fs::path& setup,
                                              const instance::packinfo::PackVersionModrinth& mr) {
    const AppHandle app = step.app;
    auto platforms = app->modplatforms_manager(app);
    CO_TRY(auto client, platforms->modrinth_client());
    platforms::modrinth::VersionID version_key{mr.version_id};
    CO_TRY(auto version, co_await client.get().get_version(std::move(version_key)));
    if (version.files.empty())
        co_return Error::msg("Modrinth project '" + mr.project_id + "' version '" + mr.version_id +
                             "' does not have a file");
    // The first file is the fallback, and a later file flagged primary replaces it. Flags of
    // false, true, false choose the second file; with no flag set the first one stays.
    const platforms::modrinth::VersionFile* chosen = &version.files.front();
    for (std::size_t i = 1; i < version.files.size(); ++i)
        if (version.files[i].primary) chosen = &version.files[i];
    step.pack.request_modpack.update_progress(vtask::OpaqueProgress{true});
    std::string url = chosen->url;
    std::string failure = "Failed to download modrinth modpack from url: " + chosen->url;
    auto downloading = download_pack_archive(app, std::move(url), chosen->size, modrinth_checksum(chosen->hashes),
                                             setup / "modrinth", step.pack.download_modpack, std::move(failure));
    co_return co_await std::move(downloading);
}

// The archive in `.setup`, else the one of the recorded pack version, fetched from its platform.
rt::Task<Result<void>> find_archive(PackStep& step, PendingPack& pending) {
    step.pack.request_modpack.update_progress(vtask::OpaqueProgress{false});
    pending.source = archive_in(pending.setup);
    // An archive that is already there is used without asking the platform; read_pending has by
    // now removed a fetched one that belonged to another version. With neither archive nor version
    // the source stays `None`, which is no error.
    if (pending.source != Source::None || !pending.version_file) {
        step.pack.request_modpack.update_progress(vtask::OpaqueProgress{true});
        co_return ok();
    }
    if (const auto* cf = pending.version_file->get_if<instance::packinfo::PackVersionPlatform::Curseforge>()) {
        auto fetching = fetch_curseforge_archive(step, pending.setup, *cf);
        CO_TRY_VOID(co_await std::move(fetching));
        // Set only after the fetch succeeded, so the source never names an archive that isn't
        // there.
        pending.source = Source::Curseforge;
    } else {
        // Any platform other than CurseForge is read as Modrinth, here and in pack_of; a new
        // platform needs a branch in both.
        const auto& mr = pending.version_file->get<instance::packinfo::PackVersionPlatform::Modrinth>();
        auto fetching = fetch_modrinth_archive(step, pending.setup, mr);
        CO_TRY_VOID(co_await std::move(fetching));
        pending.source = Source::Modrinth;
    }
    co_return ok();
}

// What a preparer stages from.
struct StageInputs {
    // These are references: what they name must live until the preparer has been awaited.
    // stage_archive awaits inside the block that holds `archive` for this reason.
    const fs::path& archive;
    const std::optional<packinfo::PackInfo>* previous;
    const fs::path& staging;
    bool skip_overrides;
};

rt::Task<Result<Prepared>> stage_curseforge(PackStep& step, StageInputs in, PackProgressSink sink) {
    const AppHandle app = step.app;
    step.pack.request_addon_metadata.update_progress(vtask::OpaqueProgress{false});
    // The preparer gets the subtask itself, because its two lookups report no counts and only mark
    // it as done.
    auto preparing = prepare_modpack_from_zip(app, in.archive, &step.pack.request_addon_metadata, in.previous,
                                              in.staging, std::move(sink), in.skip_overrides);
    CO_TRY(auto r, co_await std::move(preparing));
    Prepared prepared{std::move(r.entries), std::nullopt};
    // The release and the loaders are copied, as the conversion takes its arguments by move.
    std::string release = r.manifest.minecraft.version;
    auto loaders = r.manifest.minecraft.mod_loaders;
    // Fabric lists its loaders under the branding's game-version placeholder.
    std::string placeholder = pelmora::branding().version_placeholder;
    auto converting = modplatforms::curseforge::convert_cf_version_to_standard_version(
        app, std::move(release), std::move(loaders), std::move(placeholder));
    CO_TRY(prepared.version, co_await std::move(converting));
    co_return std::move(prepared);
}

rt::Task<Result<Prepared>> stage_modrinth(PackStep& step, StageInputs in, PackProgressSink sink) {
    auto preparing = prepare_modpack_from_mrpack(in.archive, in.previous, in.staging, std::move(sink), in.skip_overrides);
    CO_TRY(auto r, co_await std::move(preparing));
    Prepared prepared{std::move(r.entries), std::nullopt};
    // The game version and the loader are both derived from the index's dependencies. Without a
    // version from this step, install_pending_pack leaves the configuration alone.
    auto converting = modplatforms::modrinth::convert_mr_version_to_standard_version(step.app, r.index.dependencies);
    CO_TRY(prepared.version, co_await std::move(converting));
    co_return std::move(prepared);
}

rt::Task<Result<Prepared>> stage_vxlpack(PackStep& step, StageInputs in, PackProgressSink sink) {
    auto preparing = prepare_modpack_from_vxlpack(step.app, in.archive, in.previous, in.staging, std::move(sink),
                                                  in.skip_overrides);
    CO_TRY(auto r, co_await std::move(preparing));
    // This preparer delivers the version itself, so no conversion follows.
    co_return Prepared{std::move(r.entries), std::move(r.version)};
}

// The archive's files staged under `.setup/staging` (nothing without an
// archive): the entries to keep or fetch, and the game version.
rt::Task<Result<Prepared>> stage_archive(PackStep& step, const PendingPack& pending,
                                         const std::optional<packinfo::PackInfo>& previous) {
    const fs::path& setup = pending.setup;
    const fs::path staging = setup / "staging";
    // The overrides extracted by an earlier try serve again, unless an update
    // began to move them out of the staging folder.
    const bool skip_overrides = is_dir(setup / "modpack-skip-overrides") && !staging_started(step.dir);
    std::error_code ec;
    // Created even without an archive, so apply_staged_pack finds a staging folder in that case
    // too.
    fs::create_directories(staging / "instance", ec);
    if (ec) co_return rt_path::IoError(ec);
    if (pending.source == Source::None) co_return Prepared{};

    PackSubtasks& pack = step.pack;
    rt::ChildProgress<PackProgress> progress(PackProgress{}, show_pack_progress(pack), kForwardPause);
    // The outcome is held here instead of being returned from a case, so that the forwarder is
    // finished and the subtasks are closed on failure as well. The error is passed on afterwards.
    Result<Prepared> staged = Prepared{};
    switch (pending.source) {
        case Source::Curseforge: {
            const fs::path archive = setup / "curseforge";
            auto staging_cf = stage_curseforge(step, StageInputs{archive, &previous, staging, skip_overrides}, progress.sink());
            staged = co_await std::move(staging_cf);
            break;
        }
        case Source::Modrinth: {
            const fs::path archive = setup / "modrinth";
            auto staging_mr = stage_modrinth(step, StageInputs{archive, &previous, staging, skip_overrides}, progress.sink());
            staged = co_await std::move(staging_mr);
            break;
        }
        case Source::Vxlpack: {
            const fs::path archive = setup / "vxlpack";
            auto staging_vxl = stage_vxlpack(step, StageInputs{archive, &previous, staging, skip_overrides}, progress.sink());
            staged = co_await std::move(staging_vxl);
            break;
        }
        case Source::None: break;
    }
    (void)co_await progress.finish();
    pack.extract_modpack_files.update_progress(vtask::OpaqueProgress{true});
    pack.request_addon_metadata.update_progress(vtask::OpaqueProgress{true});
    CO_TRY(auto prepared, std::move(staged));
    // This marker is set only after a preparer succeeded. If a later download fails, the next try
    // finds it and doesn't extract the overrides again; if the preparer itself fails, it is not
    // set by this try. A change of pack version removes it together with the staging folder.
    fs::create_directories(setup / "modpack-skip-overrides", ec);
    if (ec) co_return rt_path::IoError(ec);
    co_return std::move(prepared);
}

// The entries split into the keys of the files kept as installed and the downloads.
struct Files {
    std::vector<std::string> kept;
    std::vector<net::Downloadable> downloads;
};

Files split_entries(std::vector<PackFileEntry>& entries) {
    Files files;
    for (auto& e : entries) {
        // A kept entry gives up only its key and its download is dropped. The entries are moved
        // from and must not be used afterwards.
        if (e.kept_key) files.kept.push_back(std::move(*e.kept_key));
        else files.downloads.push_back(std::move(e.download));
    }
    return files;
}

// Fetches the downloads; the SHA-512 and MD5 of each, from its verification's read.
rt::Task<Result<std::vector<std::optional<packinfo::FileHashes>>>> fetch_files(
    PackStep& step, const std::vector<net::Downloadable>& downloads) {
    const AppHandle app = step.app;
    // One slot per download, made in advance so the callback can store by index. A slot stays
    // empty when no digests arrive for its file, and verified_hashes then leaves that file out.
    std::vector<std::optional<packinfo::FileHashes>> digests(downloads.size());
    CO_TRY(auto settings, co_await settings::read_settings(app->settings_manager(app)));
    auto& files_subtask = step.pack.download_modpack_files;
    files_subtask.update_progress(vtask::OpaqueProgress{false});
    rt::ChildProgress<net::Progress> progress(
        net::Progress{},
        [&files_subtask](const net::Progress& p) {
            files_subtask.update_progress(vtask::DownloadProgress{narrow(p.downloaded_size), narrow(p.total_size), false});
        },
        kForwardPause);
    // At least one download runs at a time: a setting of 0 becomes 1, and a negative one can't
    // turn into a huge count when it is cast to an unsigned type.
    auto options = net::DownloadOptionsBuilder()
                       .concurrency(static_cast<std::size_t>(std::max(1, settings.concurrent_downloads)))
                       .deep_check(step.deep_check)
                       .progress_sender(progress.sink())
                       .extra_digests({digest::Algorithm::Sha512, digest::Algorithm::Md5},
                                      [&digests](std::size_t index, std::vector<std::string> hex) {
                                          // The texts come in the order requested above, SHA-512
                                          // and then MD5. They are stored only when both decode,
                                          // so no half-filled pair reaches the packinfo.
                                          packinfo::FileHashes h;
                                          if (hex.size() == 2 && text::hex_decode(hex[0], h.sha512) &&
                                              text::hex_decode(hex[1], h.md5))
                                              digests[index] = h;
                                      })
                       .build();
    auto fetched = co_await app->downloader().download_multiple(downloads, std::move(options));
    (void)co_await progress.finish();
    // As for the archive, the subtask is closed before the result is looked at.
    files_subtask.update_progress(vtask::OpaqueProgress{true});
    if (!fetched.ok())
        co_return std::move(fetched).error().context("Failed to download modpack instance files for instance " +
                                                     domain::to_string(step.instance_id));
    co_return std::move(digests);
}

// The pack the recorded version names, if any.
std::optional<domain::Modpack> pack_of(const std::optional<instance::packinfo::PackVersionFile>& version_file) {
    // No recorded version means no pack to name; store_version then clears the one in the
    // configuration.
    if (!version_file) return std::nullopt;
    if (const auto* cf = version_file->get_if<instance::packinfo::PackVersionPlatform::Curseforge>())
        return domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>,
                               domain::CurseforgeModpack{cf->project_id, cf->file_id}};
    const auto& mr = version_file->get<instance::packinfo::PackVersionPlatform::Modrinth>();
    return domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, domain::ModrinthModpack{mr.project_id, mr.version_id}};
}

// The pack and the game version stored in the instance's configuration.
rt::Task<Result<void>> store_version(PackStep& step, const PendingPack& pending, const domain::StandardVersion& version) {
    const AppHandle app = step.app;
    TLOG_INFO(kModpackLog, "Modpack version: {}", version.release);
    // Applied to the current configuration: a change made meanwhile (notes,
    // memory, play time) stays.
    auto applying = [pack_of_version = pack_of(pending.version_file), version](domain::info::Instance& config) {
        // Works on the captured copies and on the configuration it is handed, not on
        // `step.config`, which may be older.
        if (pack_of_version) {
            domain::ModpackInfo info;
            info.modpack = *pack_of_version;
            // An update keeps the user's choice of lock; an instance that had no pack before
            // starts out locked.
            info.locked = config.modpack ? config.modpack->locked : true;
            config.modpack = std::move(info);
        } else {
            // An archive without a recorded version, such as an imported one, leaves no platform
            // pack to point to, so an earlier link is dropped.
            config.modpack.reset();
        }
        config.game_configuration.version = domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, version};
    };
    auto manager = app->instance_manager(app);
    auto editing = edit_instance_config(manager, step.instance_id, std::move(applying));
    auto edited = co_await std::move(editing);
    // A deleted instance is a case of its own with a plain message; other errors are passed on as
    // they are.
    if (!edited.ok() && edited.error().is<InvalidInstanceIdError>())
        co_return Error::msg("Instance was deleted while loading");
    CO_TRY(auto config, std::move(edited));
    co_await modpack_changed(manager, step.instance_id);
    // Only its failure matters here; the information it returns is not used.
    if (config.modpack) CO_TRY_VOID(co_await get_modpack_info(manager, step.instance_id));
    // Later steps that read `step.config` see the stored version, not the one the install started
    // with.
    step.config = std::move(config);
    app->invalidate(keys::kGetModpackInfo, Json(step.instance_id.value));
    co_return ok();
}

// The snapshot (the kept keys, then every staged file) and the packinfo of
// the staged files, written for the staging's apply.
rt::Task<Result<void>> write_packinfo(PackStep& step, const fs::path& setup, const Files& files,
                                      const std::vector<std::optional<packinfo::FileHashes>>& digests,
                                      const std::optional<packinfo::PackInfo>& previous) {
    const fs::path staged_game = setup / "staging" / "instance";
    auto walk = [&]() -> Result<std::vector<std::string>> {
        // Kept files are not in the staging folder, so the walk can't find them and their keys are
        // put in first. With `mods/a.jar` kept and `config/b.txt` staged, the snapshot lists both.
        std::vector<std::string> keys = files.kept;
        auto walker = rt_path::NormalizedWalkdir::open(staged_game);
        if (!walker.ok()) return std::move(walker).error();
        while (auto entry = walker->next()) {
            if (!entry->ok()) return std::move(*entry).error();
            // Directories are not listed, so an empty one leaves no trace in the snapshot.
            if (!entry->value().is_directory) keys.push_back(packinfo::file_key(entry->value().path));
        }
        return keys;
    };
    auto walked = co_await rt::spawn_blocking(std::move(walk));
    CO_TRY(auto snapshot, std::move(walked));
    const std::string snapshot_text = serde::to_string_pretty(snapshot);
    CO_TRY_VOID(write_file(setup / "staging-packinfo.json", snapshot_text));

    step.generating_packinfo.update_progress(vtask::OpaqueProgress{false});
    // Spares the scan a second read of the files whose digests came with the download. Extracted
    // overrides have none and are not in this map.
    auto verified = verified_hashes(files.downloads, digests, staged_game);
    packinfo::KnownSha512 no_sha512_only;
    auto scanning = packinfo::scan_dir(staged_game, snapshot, std::move(no_sha512_only), std::move(verified));
    CO_TRY(auto info, co_await std::move(scanning));
    // Kept files stay as they were installed: their bookkeeping carries over.
    if (previous)
        for (const auto& key : files.kept)
            if (auto it = previous->files.find(key); it != previous->files.end()) info.files.insert_or_assign(key, it->second);
    // Made only after the kept files' records were merged in; otherwise the text would lack what
    // was carried over for them.
    CO_TRY(auto info_text, packinfo::make_packinfo(info));
    // Goes to a name of its own: `packinfo.json`, which read_installed_packinfo reads, is not
    // changed by this step.
    CO_TRY_VOID(write_file(step.dir / "tmp-packinfo.json", info_text));
    step.generating_packinfo.update_progress(vtask::OpaqueProgress{true});
    co_return ok();
}

rt::Task<void> queue_content_caching(PackStep& step) {
    const AppHandle app = step.app;
    TLOG_TRACE(kModpackLog, "marking modpack initialization as complete");
    TLOG_INFO(kModpackLog, "queueing metadata caching for running instance");
    step.fill_cache.update_progress(vtask::OpaqueProgress{false});
    co_await app->meta_cache_manager(app)->queue_caching(app, step.instance_id);
    step.fill_cache.update_progress(vtask::OpaqueProgress{true});
    TLOG_TRACE(kModpackLog, "queued metadata caching");
}

}  // namespace

// Each step returns its error at once, so the later ones run only on complete results. `previous`
// is the packinfo of the installed pack and decides which files are kept; without it everything is
// downloaded. The result is empty when there was no archive to take a version from.
rt::Task<Result<std::optional<domain::StandardVersion>>> install_pending_pack(
    PackStep& step, std::optional<packinfo::PackInfo> previous) {
    auto reading = read_pending(step.dir);
    CO_TRY(auto pending, co_await std::move(reading));
    auto finding = find_archive(step, pending);
    CO_TRY_VOID(co_await std::move(finding));
    auto staging = stage_archive(step, pending, previous);
    CO_TRY(auto prepared, co_await std::move(staging));
    Files files = split_entries(prepared.entries);
    // Comes before the version is stored, so a failed download leaves the configuration at the old
    // pack version.
    auto fetching = fetch_files(step, files.downloads);
    CO_TRY(const auto digests, co_await std::move(fetching));
    if (prepared.version) {
        auto storing = store_version(step, pending, *prepared.version);
        CO_TRY_VOID(co_await std::move(storing));
    }
    // Without an archive there is no pack content to describe; the subtask is still closed so that
    // it doesn't stay open.
    if (pending.source == Source::None) {
        step.generating_packinfo.update_progress(vtask::OpaqueProgress{true});
    } else {
        // Must follow the downloads: it walks the staging folder and records the files it finds
        // there.
        auto writing = write_packinfo(step, pending.setup, files, digests, previous);
        CO_TRY_VOID(co_await std::move(writing));
    }
    auto caching = queue_content_caching(step);
    co_await std::move(caching);
    co_return std::move(prepared.version);
}

rt::Task<Result<void>> apply_staged_pack(AppHandle app, domain::InstanceId instance_id, fs::path dir,
                                         vtask::Subtask& subtask) {
    std::error_code ec;
    // No staging folder means nothing to apply, which is a success. A path that can't be examined
    // is treated the same way.
    if (!fs::exists(dir / ".setup" / "staging", ec)) co_return ok();
    subtask.update_progress(vtask::OpaqueProgress{false});
    // `dir` is taken by value into the coroutine, so the reference held here stays valid while the
    // blocking call is awaited.
    auto apply = [&] { return apply_staging_blocking(dir); };
    CO_TRY(auto outcome, co_await rt::spawn_blocking(std::move(apply)));
    subtask.update_progress(vtask::OpaqueProgress{true});
    // The updated content is described first.
    if (outcome.ran) co_await app->meta_cache_manager(app)->queue_caching(app, instance_id);
    co_return ok();
}

}  // namespace tarnel::modpack
