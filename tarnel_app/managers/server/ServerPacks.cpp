/*
 * Fills the `server` folder below a server's root from a CurseForge or Modrinth pack and answers
 * the game version and loader the pack needs. Both paths set up their subtasks, ask the platform
 * for the file, check its name, download it into a temporary folder and do the archive work
 * through spawn_blocking. They part after that: the CurseForge zip is extracted whole and the
 * loader is then read off the jar names, while the Modrinth pack carries an index that names the
 * loader and the files to download, with its overrides extracted last. The first failure ends the
 * install, and what already lies in the data folder is not taken back here.
 */
#include "tarnel_app/managers/server/ServerPacks.hpp"

#include <algorithm>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/PackExtraction.hpp"
#include "tarnel_app/managers/settings/RuntimeWork.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_platforms/modrinth/PackIndex.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_rt_path/SecurePathJoin.hpp"
#include "tarnel_rt_path/TempPath.hpp"
#include "tarnel_scheduler/ChildProgress.hpp"

namespace tarnel::server {
namespace {

namespace fs = std::filesystem;
namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;
using domain::Translation;
using domain::TranslationKey;

constexpr std::string_view kPacksLog = "tarnel_app::managers::server";

std::string loader_debug(const std::optional<std::string>& loader) {
    return loader ? "Some(\"" + *loader + "\")" : "None";
}

// The pack goes below `temp`: no cache cleanup empties it while the install runs.
rt::Task<Result<settings::TempWork>> make_temp_dir(AppHandle app) {
    auto made = co_await settings::begin_temp_work(std::move(app), "a server pack", rt_path::TempKind::Dir);
    if (!made.ok()) co_return std::move(made).error().context("Failed to create temp directory");
    co_return made;
}

rt::Task<Result<void>> make_dirs(fs::path dir, std::string context) {
    // The job holds its own copy of the path, since it runs outside this coroutine. A directory
    // that already exists is no error to create_directories, so a repeated install passes.
    auto job = [dir]() -> Result<void> {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return Error::msg(ec.message());
        return ok();
    };
    auto made = co_await rt::spawn_blocking(std::move(job));
    if (!made.ok()) co_return std::move(made).error().context(std::move(context));
    co_return ok();
}

// Downloads `files` with their checks, showing the bytes on `progress`; the subtask is completed at the end.
rt::Task<Result<void>> download_with_progress(AppHandle app, std::vector<net::Downloadable> files,
                                              std::size_t concurrency, vtask::Subtask* progress,
                                              rt::CancellationToken cancel) {
    auto show = [progress](const net::Progress& p) {
        // Without a known total there is nothing to measure against, so the subtask keeps the
        // progress it had.
        if (p.total_size)
            progress->update_progress(vtask::DownloadProgress{static_cast<std::uint32_t>(p.downloaded_size),
                                                              static_cast<std::uint32_t>(p.total_size), false});
    };
    rt::ChildProgress<net::Progress> forwarding(net::Progress{}, std::move(show), std::chrono::milliseconds(200),
                                                "server pack progress");
    auto options = net::DownloadOptionsBuilder()
                       .concurrency(std::max<std::size_t>(concurrency, 1))
                       .cancellation_token(std::move(cancel))
                       .progress_sender(forwarding.sink())
                       .build();
    // The outcome is kept aside until the forwarding has finished, and only then checked.
    // Returning the error straight away would skip finish() on a failed or cancelled download.
    auto fetched = co_await app->downloader().download_multiple(files, std::move(options));
    (void)co_await forwarding.finish();
    CO_TRY_VOID(std::move(fetched));
    // Reached on success only, and after the forwarding has ended, so no late byte count can
    // replace the completed state.
    progress->complete_download();
    co_return ok();
}

// Only the first hash counts: a list of MD5 then SHA-1 is checked by MD5. Whatever is not marked
// SHA-1 is taken as MD5, and an empty list means a download without a checksum.
std::optional<net::Checksum> curseforge_checksum(const std::vector<cf::FileHash>& hashes) {
    if (hashes.empty()) return std::nullopt;
    const auto& first = hashes.front();
    return first.algo == cf::HashAlgo::Sha1 ? net::Checksum::sha1(first.value) : net::Checksum::md5(first.value);
}

// Turns "mods\a.jar" into "mods/a.jar". Where "\" is no separator, the path rules and the join
// would otherwise see one long file name instead of a folder and a file.
std::string with_slashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The names directly in `dir`, not below it, in no fixed order. An error ends the listing without
// being reported: a missing folder gives an empty list, a failure midway the names read so far.
std::vector<std::string> list_names(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) out.push_back(text::utf8_lossy(it->path().filename().native()));
    return out;
}

}  // namespace

Result<void> check_platform_file_name(std::string_view name) {
    // The explicit length 3 keeps the NUL in the set of refused characters; a view made from the
    // literal alone would end before it.
    const bool plain = !name.empty() && name != "." && name != ".." &&
                       name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
    if (!plain) return Error::msg("Invalid file name `" + text::utf8_lossy(name) + "` from the platform");
    return ok();
}

// {"NeoForge", "1.21-Snapshot", "1.21.1"} gives "1.21.1": the first has no dot and the second has
// a dash. {"Server", "Forge"} has no match and falls back to "Server".
std::string curseforge_pack_game_version(const std::vector<std::string>& game_versions) {
    for (const auto& v : game_versions) {
        std::string lower = v;
        // Lowers ASCII letters only, independent of the locale. The copy serves the "forge" test;
        // the entry is returned as it was written.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (v.find('.') != std::string::npos && v.find('-') == std::string::npos &&
            lower.find("forge") == std::string::npos)
            return v;
    }
    return game_versions.empty() ? std::string("unknown") : game_versions.front();
}

std::optional<DetectedLoader> detect_modloader_from_files(const fs::path& data_dir) {
    // The Fabric and Quilt launch jars have fixed names without a version, so these two answers
    // leave the version empty.
    if (exists_blocking(data_dir / "fabric-server-launch.jar")) return DetectedLoader{"fabric", std::nullopt};
    const auto names = list_names(data_dir);
    // 9 characters of "neoforge-" and 4 of ".jar" make 13: "neoforge-21.1.5.jar" has 19, so 6 are
    // taken from position 9, "21.1.5". If several jars match, the directory order decides.
    for (const auto& name : names)
        if (name.starts_with("neoforge-") && name.ends_with(".jar") && name.size() >= 13)
            return DetectedLoader{"neoforge", name.substr(9, name.size() - 13)};
    for (const auto& name : names)
        if (name.starts_with("forge-") && name.ends_with(".jar") && name.size() >= 10) {
            // Here prefix and suffix make 10. "forge-1.20.1-47.2.0-installer.jar" gives
            // "1.20.1-47.2.0-installer", and cutting the 10 characters of "-installer" leaves
            // "1.20.1-47.2.0", with the game version still in front.
            std::string version = name.substr(6, name.size() - 10);
            if (version.ends_with("-installer")) version.resize(version.size() - 10);
            return DetectedLoader{"forge", std::move(version)};
        }
    if (exists_blocking(data_dir / "quilt-server-launch.jar")) return DetectedLoader{"quilt", std::nullopt};
    return std::nullopt;
}

// `task` is used between suspensions up to the end, so it must outlive the coroutine. `cancel` is
// handed to the download only; the extraction and the loader search do not look at it.
rt::Task<Result<ServerPackResult>> process_curseforge_server_pack(AppHandle app, fs::path server_root,
                                                                  vtask::VisualTask* task, std::uint32_t project_id,
                                                                  std::uint32_t server_pack_file_id,
                                                                  rt::CancellationToken cancel) {
    // Both subtasks are made before the first request, so the whole plan shows from the start,
    // even if the platform fails to answer.
    auto download = task->subtask(Translation::server_task_download_server_pack(""));
    download.set_weight(10.0f);
    download.update_progress(vtask::OpaqueProgress{false});
    auto extraction = task->subtask(Translation::of<TranslationKey::ServerTaskExtractServerPack>());
    extraction.set_weight(3.0f);

    auto client = app->modplatforms_manager(app)->curseforge_client();
    if (!client.ok()) co_return std::move(client).error().context("Failed to fetch server pack file info");
    modplatforms::curseforge::ModFileParameters params{static_cast<std::int32_t>(project_id),
                                                       static_cast<std::int32_t>(server_pack_file_id)};
    auto fetching = client->get().get_mod_file(params);
    auto answer = co_await std::move(fetching);
    if (!answer.ok()) co_return std::move(answer).error().context("Failed to fetch server pack file info");
    const cf::File file = std::move(answer->data);
    if (!file.download_url) co_return Error::msg("Server pack file has no download URL");
    // Must come before the name is joined to the temporary folder below: a name with separators or
    // ".." would put the download somewhere else.
    CO_TRY_VOID(check_platform_file_name(file.file_name));
    // The display name is known only now, so the subtask made above gets its final title here.
    download.update([&](vtask::SubtaskData& d) { d.title = Translation::server_task_download_server_pack(file.display_name); });
    TLOG_INFO(kPacksLog, "Downloading CurseForge server pack from {}", *file.download_url);

    // `temp` has to stay in scope until the extraction is over, because `pack` lies below it.
    CO_TRY(auto temp, co_await make_temp_dir(app));
    const fs::path pack = temp.path() / file.file_name;
    std::vector<net::Downloadable> files{net::Downloadable(*file.download_url, pack)};
    if (auto checksum = curseforge_checksum(file.hashes)) files.front().with_checksum(std::move(*checksum));
    // A length of 0 counts as unknown and sets no expected size.
    if (file.file_length) files.front().with_size(file.file_length);
    auto downloading = download_with_progress(app, std::move(files), 1, &download, cancel);
    auto fetched = co_await std::move(downloading);
    if (!fetched.ok()) co_return std::move(fetched).error().context("Failed to download server pack");
    TLOG_INFO(kPacksLog, "Server pack downloaded ({} bytes), extracting...", file.file_length);

    extraction.update_progress(vtask::OpaqueProgress{false});
    const fs::path data_dir = server_root / "server";
    auto making = make_dirs(data_dir, "Failed to create server data directory");
    CO_TRY_VOID(co_await std::move(making));
    // The paths are captured by value because the job runs on another thread; extraction blocks
    // and would hold up the scheduler here.
    auto extract_job = [pack, data_dir] { return extract_zip_to_dir(pack, data_dir); };
    auto extracted = co_await rt::spawn_blocking(std::move(extract_job));
    if (!extracted.ok()) co_return std::move(extracted).error().context("Failed to extract server pack");
    extraction.update_progress(vtask::OpaqueProgress{true});

    ServerPackResult result{curseforge_pack_game_version(file.game_versions), std::nullopt, std::nullopt};
    // Has to follow the extraction, since it looks for the jars the pack has just put there.
    // Finding no loader is not an error: both loader fields stay empty.
    auto detect_job = [data_dir] { return detect_modloader_from_files(data_dir); };
    if (auto loader = co_await rt::spawn_blocking(std::move(detect_job))) {
        result.modloader_type = loader->type;
        result.modloader_version = loader->version;
    }
    TLOG_INFO(kPacksLog, "CurseForge server pack processed: game_version={}, modloader={}", result.game_version,
              loader_debug(result.modloader_type));
    co_return result;
}

// Like the CurseForge path, needs `task` to outlive it and hands `cancel` to its downloads only.
// The pack itself and the files its index lists are two separate downloads, each with its own
// subtask.
rt::Task<Result<ServerPackResult>> process_modrinth_server_pack(AppHandle app, fs::path server_root,
                                                                vtask::VisualTask* task, std::string version_id,
                                                                rt::CancellationToken cancel) {
    auto download = task->subtask(Translation::server_task_download_server_pack(""));
    download.set_weight(5.0f);
    download.update_progress(vtask::OpaqueProgress{false});
    auto files_progress = task->subtask(Translation::of<TranslationKey::ServerTaskDownloadModpackFiles>());
    files_progress.set_weight(10.0f);
    auto overrides = task->subtask(Translation::of<TranslationKey::ServerTaskExtractModpackOverrides>());

    auto client = app->modplatforms_manager(app)->modrinth_client();
    if (!client.ok()) co_return std::move(client).error().context("Failed to fetch Modrinth version info");
    auto fetching = client->get().get_version(mr::VersionID{version_id});
    auto answer = co_await std::move(fetching);
    if (!answer.ok()) co_return std::move(answer).error().context("Failed to fetch Modrinth version info");
    const mr::Version version = std::move(answer).value();
    // The fallback to front() below relies on this check.
    if (version.files.empty()) co_return Error::msg("Modrinth version has no files");
    auto primary = std::find_if(version.files.begin(), version.files.end(), [](const auto& f) { return f.primary; });
    // The file marked primary, or the first one if none is marked. `chosen` refers into `version`,
    // which therefore stays a local until the end.
    const mr::VersionFile& chosen = primary != version.files.end() ? *primary : version.files.front();
    CO_TRY_VOID(check_platform_file_name(chosen.filename));
    download.update([&](vtask::SubtaskData& d) { d.title = Translation::server_task_download_server_pack(version.name); });
    TLOG_INFO(kPacksLog, "Downloading Modrinth mrpack from {}", chosen.url);

    CO_TRY(auto temp, co_await make_temp_dir(app));
    const fs::path pack = temp.path() / chosen.filename;
    {
        std::vector<net::Downloadable> files{net::Downloadable(chosen.url, pack)};
        // The stronger hash wins, SHA-1 is the fallback, and with neither the file is fetched
        // without a checksum.
        if (!chosen.hashes.sha512.empty()) files.front().with_checksum(net::Checksum::sha512(chosen.hashes.sha512));
        else if (!chosen.hashes.sha1.empty()) files.front().with_checksum(net::Checksum::sha1(chosen.hashes.sha1));
        if (chosen.size) files.front().with_size(chosen.size);
        auto downloading = download_with_progress(app, std::move(files), 1, &download, cancel);
        auto fetched = co_await std::move(downloading);
        if (!fetched.ok()) co_return std::move(fetched).error().context("Failed to download mrpack");
    }
    TLOG_INFO(kPacksLog, "Mrpack downloaded ({} bytes), processing...", chosen.size);

    const fs::path data_dir = server_root / "server";
    auto making = make_dirs(data_dir, "Failed to create server data directory");
    CO_TRY_VOID(co_await std::move(making));
    // Reads the one entry straight from the archive, with a limit on its size, and parses it in
    // the same blocking job. Nothing is extracted yet, so a pack with a bad index fails before it
    // has put any files in the data folder.
    auto index_job = [pack]() -> Result<mr::ModpackIndex> {
        auto bytes =
            compression::ArchiveReader::read_named_entry(pack, "modrinth.index.json", mr::ModpackIndex::kMaxIndexBytes);
        if (!bytes.ok()) return std::move(bytes).error();
        return mr::ModpackIndex::from_bytes(*bytes);
    };
    auto index = co_await rt::spawn_blocking(std::move(index_job));
    if (!index.ok()) co_return std::move(index).error().context("Failed to read modrinth.index.json");

    std::vector<net::Downloadable> downloads;
    // Counts the entries meant for the server, not the downloads. Of 40 entries with 1 save path,
    // 9 unsupported on the server and 1 preserved config file, 30 are kept and 29 downloaded.
    std::size_t kept = 0;
    for (const auto& file : index->files) {
        const std::string path = with_slashes(file.path);
        // The cleaned form is for the two path rules below, so that they judge the place a path
        // leads to and not its spelling. The join further down gets the uncleaned `path`.
        const std::string normal = rt_path::path_clean(path).generic_string();
        if (is_save_path(normal)) {
            TLOG_WARN(kPacksLog, "Skipping save-path entry from mrpack index: {} (would overwrite user data)", file.path);
            continue;
        }
        // Only an explicit "unsupported" leaves a file out. Entries without an `env`, and those
        // optional on the server, are installed.
        if (file.env && file.env->server == mr::ModrinthEnvironmentSupport::Unsupported) continue;
        ++kept;
        // Checked after the filters, so a client-only entry without a URL does no harm, while one
        // the server needs ends the install.
        if (file.downloads.empty()) co_return Error::msg("Modpack file has no download URLs");
        // The path comes from the pack, and a plain `/` would let an absolute one replace
        // `data_dir` altogether. A path the join refuses ends the install.
        CO_TRY(auto target, rt_path::secure_path_join(data_dir, path));
        // The pack's copy is left out only if the server already has this file, so a first install
        // still gets it.
        if (is_preserved_config_file(normal) && exists_blocking(target)) {
            TLOG_WARN(kPacksLog, "Keeping the server's own {} over the mrpack index's file", normal);
            continue;
        }
        // The folder is made before the file is queued. Entries that share a parent repeat this
        // without harm.
        auto making_parent = make_dirs(target.parent_path(), "Failed to create " + text::utf8_lossy(target.parent_path().string()));
        CO_TRY_VOID(co_await std::move(making_parent));
        // Only the first URL is used; further ones in the entry are not tried here.
        net::Downloadable item(file.downloads.front(), target);
        if (!file.hashes.sha512.empty()) item.with_checksum(net::Checksum::sha512(file.hashes.sha512));
        else if (!file.hashes.sha1.empty()) item.with_checksum(net::Checksum::sha1(file.hashes.sha1));
        item.with_size(file.file_size);
        downloads.push_back(std::move(item));
    }
    TLOG_INFO(kPacksLog, "Filtered {} server-compatible files out of {} total", kept, index->files.size());

    auto settings_query = settings::read_settings(app->settings_manager(app));
    CO_TRY(auto settings, co_await std::move(settings_query));
    files_progress.update_progress(vtask::OpaqueProgress{false});
    // The setting is signed, so it is raised to at least 1 before the cast: -1 would otherwise
    // become a huge unsigned count.
    const auto concurrency = static_cast<std::size_t>(std::max(settings.concurrent_downloads, 1));
    auto downloading = download_with_progress(app, std::move(downloads), concurrency, &files_progress, cancel);
    auto fetched = co_await std::move(downloading);
    if (!fetched.ok()) co_return std::move(fetched).error().context("Failed to download modpack files");
    files_progress.update_progress(vtask::OpaqueProgress{true});

    overrides.update_progress(vtask::OpaqueProgress{false});
    // Runs after the indexed files are in place. In the other order, a downloaded file could land
    // on top of an override with the same path.
    auto extract_job = [pack, data_dir] { return extract_mrpack_overrides(pack, data_dir); };
    auto extracted = co_await rt::spawn_blocking(std::move(extract_job));
    if (!extracted.ok()) co_return std::move(extracted).error().context("Failed to extract overrides from mrpack");
    overrides.update_progress(vtask::OpaqueProgress{true});

    const auto& deps = index->dependencies;
    ServerPackResult result;
    // The index comes first as the pack's own statement; the first version the platform lists is
    // the next choice, then "unknown".
    result.game_version = deps.minecraft             ? *deps.minecraft
                          : !version.game_versions.empty() ? version.game_versions.front()
                                                           : std::string("unknown");
    // The first loader present wins, in this order, and each branch sets type and version
    // together. A pack with only a Fabric loader entry gives "fabric" with that entry's version;
    // one that names none of the four leaves both fields empty.
    if (deps.forge) result.modloader_type = "forge", result.modloader_version = deps.forge;
    else if (deps.neoforge) result.modloader_type = "neoforge", result.modloader_version = deps.neoforge;
    else if (deps.fabric_loader) result.modloader_type = "fabric", result.modloader_version = deps.fabric_loader;
    else if (deps.quilt_loader) result.modloader_type = "quilt", result.modloader_version = deps.quilt_loader;
    TLOG_INFO(kPacksLog, "Modrinth server pack processed: game_version={}, modloader={}", result.game_version,
              loader_debug(result.modloader_type));
    co_return result;
}

}  // namespace tarnel::server
