/*
 * Add-on work here pairs a database row with a file on disk. Enabling and deleting take the
 * server's lease, let find_addon turn the row into a path, and tie the file change to the row
 * change with a Rollback. Installs narrow down in steps: the "latest" variants pick a file or
 * version and call the exact variants, which build a checked Downloadable for start_mod_download.
 * That function moves its lease into the background server_mod_download. No install writes an
 * add-on row itself; the finished download queues the server with the metadata cache instead.
 */
#include "tarnel_app/managers/server/Addons.hpp"

#include <algorithm>

#include "platform/Rename.hpp"
#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/ServerKeys.hpp"
#include "tarnel_app/managers/server/ServerPacks.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_repos/db/CurseForgeModCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/db/ModrinthModCache.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerModFileCache.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/ServerPath.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::server {
namespace {

namespace fs = std::filesystem;
namespace db = repos::db;
namespace sf = repos::db::server_mod_file_cache;
namespace mm = repos::db::mod_metadata;
namespace cfc = repos::db::curse_forge_mod_cache;
namespace mrc = repos::db::modrinth_mod_cache;
namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;

constexpr std::string_view kAddonsLog = "tarnel_app::managers::server";
// Marks a disabled add-on on disk and goes after the whole file name, so "x.jar" becomes
// "x.jar.disabled". Lookups by row therefore have to try both forms of the name.
constexpr std::string_view kDisabled = ".disabled";

// Gives a readable name for an add-on whose metadata has none. The .jar endings go first, then the
// .zip endings, each repeatedly: "x.zip.jar" becomes "x.zip" and then "x", and "x.jar.jar" becomes
// "x". Names without these endings come back unchanged.
std::string strip_suffixes(std::string name) {
    while (name.ends_with(".jar")) name.resize(name.size() - 4);
    while (name.ends_with(".zip")) name.resize(name.size() - 4);
    return name;
}

// Turns a missing row into an error, so that callers can use CO_TRY and go on with a row that
// surely exists. The installs call it before they ask the platform anything, so an unknown server
// costs no request.
rt::Task<Result<db::server::Data>> find_server_row(const AppHandle& app, ServerId id) {
    auto query = app->db_client->server().find_unique(db::server::id.equals(id.value));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return Error::msg("Server not found");
    co_return std::move(*row);
}

// The addon's row (checked to be the server's) and the addon's file.
struct FoundAddon {
    sf::Data addon;
    // The path that was found to exist. It may end in ".disabled" where addon.filename does not,
    // so renames and deletions must start from this path and not from the row's name.
    fs::path file;
};

// The addon of `id` in `paths`, the server's folder its lease keeps in place.
rt::Task<Result<FoundAddon>> find_addon(const AppHandle& app, rt_path::ServerPath paths, ServerId id,
                                        const std::string& addon_id) {
    auto query = app->db_client->server_mod_file_cache().find_unique(sf::id.equals(addon_id));
    CO_TRY(auto addon, co_await query.exec());
    if (!addon) co_return Error::msg("Addon cache entry not found: " + addon_id);
    // The lookup above is by add-on id alone and can return a row of any server. Without this
    // test, the id of another server's add-on would be resolved against this server's folder and
    // could hit a file of the same name.
    if (addon->server_id != id.value)
        co_return Error::msg("Addon " + addon_id + " does not belong to server " + std::to_string(id.value));
    // The row's name is a base name from a folder listing; anything else is no file of this server.
    if (!check_platform_file_name(addon->filename).ok()) co_return Error::msg("Addon file not found: " + addon->filename);
    const std::string disabled = addon->filename + std::string(kDisabled);
    // The order decides when several exist: mods before data packs, and the plain name before the
    // disabled one. With both x.jar and x.jar.disabled in the mods folder, the result is x.jar,
    // whatever the row's enabled flag says.
    const fs::path candidates[] = {paths.get_mods_path() / addon->filename, paths.get_mods_path() / disabled,
                                   paths.get_datapacks_path() / addon->filename, paths.get_datapacks_path() / disabled};
    for (const auto& candidate : candidates)
        if (exists_blocking(candidate)) co_return FoundAddon{std::move(*addon), candidate};
    co_return Error::msg("Addon file not found: " + addon->filename);
}

// Everything the background download owns. It is passed by value into the coroutine, since the
// function that starts the download returns long before the download ends.
struct ModDownload {
    AppHandle app;
    ServerId id;
    // The path is already the full one inside the server's mods folder, set by start_mod_download.
    net::Downloadable file;
    ServerLeases::Lease lease;  // released once the file is fetched; a deletion cancels it
    rt::RunningJobs::Ticket job;  // the service's stop waits for the download (the downloader's stop ends it)
};

// Fetches the file, then has the metadata cache look at the server again.
rt::Task<void> server_mod_download(ModDownload job, vtask::VisualTask task) {
    const AppHandle app = job.app;
    std::vector<net::Downloadable> files{job.file};
    // The token comes from the lease, which is how a deletion of the server reaches a download
    // that is already running.
    auto options = net::DownloadOptionsBuilder().concurrency(1).cancellation_token(job.lease.token()).build();
    Result<bool> fetched = false;
    // No exception may leave this block: the caller already has its task id, and the steps below
    // must still release the lease, refresh the cache and settle the visual task. Without the
    // catch, the task would be neither completed nor failed.
    try {
        auto downloading = app->downloader().download_multiple(files, std::move(options));
        fetched = co_await std::move(downloading);
    } catch (const std::exception& e) {
        fetched = Error::msg(e.what());
    }
    // Released before the cache work below, so that a deletion waiting for this server waits for
    // the transfer only.
    job.lease.release();
    // Queued whether the download succeeded or not. The cache is told only which server to look
    // at, not which file arrived.
    auto queueing = app->meta_cache_manager(app)->queue_entity(metadata::CacheEntityId::server(job.id.value));
    co_await std::move(queueing);
    app->invalidate(keys::kGetServerAddons);
    if (!fetched.ok()) {
        // The log line has to come first, because the next statement moves the error out of
        // `fetched`.
        TLOG_ERROR(kAddonsLog, "Failed to download server mod: {}", fetched.error().display());
        std::move(task).fail(std::move(fetched).error().context("Failed to download server mod"));
    } else {
        std::move(task).complete();
    }
}

// The download of `file` (its path a name in the server's mods folder) under
// a lease on the server: refused while it installs or is being deleted.
rt::Task<Result<VisualTaskId>> start_mod_download(ServerManagerRef self, ServerId id, net::Downloadable file,
                                                  std::string mod_name, std::string server_name) {
    const AppHandle app = self.app;
    // The lease comes before anything touches the disk, because the folder used below is the one
    // it holds in place. A refusal returns here, before a directory or a visual task exists.
    auto holding = hold_server(self, id, ServerWork::AddonDownload);
    CO_TRY(auto held, co_await std::move(holding));
    // On entry the path is only a file name; "x.jar" becomes the mods folder's path followed by
    // "x.jar". The callers check the name before they build the Downloadable.
    file.path = held.folder.get_mods_path() / file.path.to_path();
    // Copies just the parent folder into the job, as `file` itself is moved into the download
    // later. create_directories reports no error when the folder already exists, so a repeated
    // install passes. The work runs through spawn_blocking because it waits on the disk.
    auto make_job = [mods = file.path.to_path().parent_path()]() -> Result<void> {
        std::error_code ec;
        fs::create_directories(mods, ec);
        if (ec) return Error::msg(ec.message());
        return ok();
    };
    auto made = co_await rt::spawn_blocking(std::move(make_job));
    CO_TRY_VOID(std::move(made));
    // Created only after the lease and the folder are secured. Earlier failures thus reach the
    // caller as a plain error, and later ones reach the user through this task.
    vtask::VisualTask task(domain::Translation::server_task_install_mod(std::move(mod_name), std::move(server_name)));
    auto registering = vtask::spawn_task(app->visual_task_manager(app), task);
    const VisualTaskId task_id = co_await std::move(registering);
    // The lambda is not a coroutine itself: it moves the locals it captured by reference into the
    // by-value parameters of server_mod_download. The coroutine then owns the lease, the ticket
    // and the file, and depends on nothing in this function's frame.
    app->jobs().spawn("a server mod download", [&](rt::RunningJobs::Ticket job) {
        ModDownload download{app, id, std::move(file), std::move(held.lease), std::move(job)};
        return server_mod_download(std::move(download), std::move(task));
    });
    co_return task_id;
}

}  // namespace

rt::Task<Result<std::vector<ServerAddon>>> list_server_addons(ServerManagerRef self, ServerId id) {
    const AppHandle app = self.app;
    // Read only to tell an unknown server from one without add-ons: the first gives an error, the
    // second an empty list.
    CO_TRY(auto server, co_await find_server_row(app, id));
    (void)server;
    auto query = app->db_client->server_mod_file_cache().find_many({sf::server_id.equals(id.value)});
    // Loads the metadata, both platform entries and all three possible logos with the rows, so the
    // loop below needs no further query per add-on.
    query.with(sf::metadata.fetch({mm::logo_image.fetch(), mm::curseforge.fetch({cfc::logo_image.fetch()}),
                                   mm::modrinth.fetch({mrc::logo_image.fetch()})}));
    CO_TRY(auto rows, co_await query.exec());
    std::vector<ServerAddon> out;
    for (auto& row : rows) {
        // Both levels have to be set before the double dereference below. One row without metadata
        // is logged and left out, and the rest of the list is still returned.
        if (!row.metadata || !*row.metadata) {
            TLOG_WARN(kAddonsLog, "ServerModFileCache entry {} has no metadata, skipping", row.id);
            continue;
        }
        const auto& meta = **row.metadata;
        const auto* curseforge = meta.curseforge && *meta.curseforge ? &**meta.curseforge : nullptr;
        const auto* modrinth = meta.modrinth && *meta.modrinth ? &**meta.modrinth : nullptr;
        // True when at least one of the three sources has a logo: the metadata itself, its
        // CurseForge entry or its Modrinth entry. The list carries only this flag and no image
        // data.
        const bool has_image = (meta.logo_image && *meta.logo_image) ||
                               (curseforge && curseforge->logo_image && *curseforge->logo_image) ||
                               (modrinth && modrinth->logo_image && *modrinth->logo_image);
        ServerAddon addon;
        addon.id = row.id;
        addon.filename = row.filename;
        addon.display_name = meta.name ? *meta.name : strip_suffixes(row.filename);
        addon.enabled = row.enabled;
        addon.addon_type = row.addon_type;
        // The row holds 64 bits and the result 32, so the size is clamped before the cast:
        // 3000000000 bytes are shown as 2147483647, and a negative value as 0.
        addon.file_size = static_cast<std::int32_t>(std::clamp<std::int64_t>(row.filesize, 0, INT32_MAX));
        addon.has_image = has_image;
        if (curseforge) addon.curseforge_project_id = static_cast<std::uint32_t>(curseforge->project_id);
        if (modrinth) addon.modrinth_project_id = modrinth->project_id;
        out.push_back(std::move(addon));
    }
    // Compares bytes, not letters of a language, so "Zeta.jar" comes before "alpha.jar".
    std::sort(out.begin(), out.end(), [](const ServerAddon& a, const ServerAddon& b) { return a.filename < b.filename; });
    co_return out;
}

rt::Task<Result<void>> enable_server_addon(ServerManagerRef self, ServerId id, std::string addon_id, bool enabled) {
    const AppHandle app = self.app;
    {
        // `held` lives to the end of this block, so the lease covers the lookup, the rename and
        // the row update, and is gone before the query is invalidated.
        auto holding = hold_server(self, id, ServerWork::FileEdit);
        CO_TRY(const auto held, co_await std::move(holding));
        auto finding = find_addon(app, held.folder, id, addon_id);
        CO_TRY(auto found, co_await std::move(finding));
        // The new name is built from the file that was found. Enabling strips every ".disabled"
        // ending, so "x.jar.disabled.disabled" becomes "x.jar"; disabling adds one only if none is
        // there.
        std::string target = found.file.string();
        if (enabled) {
            while (target.ends_with(kDisabled)) target.resize(target.size() - kDisabled.size());
        } else if (!target.ends_with(kDisabled)) {
            target += kDisabled;
        }
        // The file's name and its row, or neither (domain/Rollback.hpp).
        domain::Rollback rollback(app->runtime_path, "renaming the server add-on " + found.file.filename().string());
        // Equal names mean the file is already in the wanted state. The rename is skipped, but the
        // row is still updated below, which brings a stale flag back in line with the disk.
        if (target != found.file.string()) {
            // Both names may be taken (x.jar beside x.jar.disabled): the other file is never replaced.
            auto job = [&rollback, from = found.file, to = fs::path(target)]() -> Result<void> {
                auto renamed = domain::move_entry(rollback, from, to);
                if (renamed.ok()) return ok();
                // Only the name clash gets its own message; other failures pass through unchanged.
                // The job may hold `rollback` by reference because this coroutine awaits it before
                // the block ends.
                const auto* io = renamed.error().find<rt_path::IoError>();
                if (io && io->code() == std::errc::file_exists)
                    return Error::msg("Cannot rename " + from.filename().string() + " to " + to.filename().string() +
                                      ": " + to.filename().string() + " already exists");
                return std::move(renamed).error();
            };
            auto renamed = co_await rt::spawn_blocking(std::move(job));
            CO_TRY_VOID(std::move(renamed));
        }
        // Only the flag changes; the row's filename stays as it is, and find_addon finds the file
        // under either name.
        auto update = app->db_client->server_mod_file_cache().update(sf::id.equals(addon_id), {sf::enabled.set(enabled)});
        auto updated = co_await update.exec();
        // The update's result is handed to the rollback and not returned directly, so that a
        // failed update also takes back the rename.
        auto settling = rollback.settle(std::move(updated));
        auto settled = co_await std::move(settling);
        if (!settled.ok()) co_return std::move(settled).error().context("Failed to record the addon's state");
    }
    app->invalidate(keys::kGetServerAddons);
    co_return ok();
}

rt::Task<Result<void>> delete_server_addon(ServerManagerRef self, ServerId id, std::string addon_id) {
    const AppHandle app = self.app;
    {
        auto holding = hold_server(self, id, ServerWork::FileEdit);
        CO_TRY(const auto held, co_await std::move(holding));
        auto finding = find_addon(app, held.folder, id, addon_id);
        CO_TRY(auto found, co_await std::move(finding));
        // The file and its row, or neither: the file is set aside until the row is gone.
        domain::Rollback rollback(app->runtime_path, "deleting the server add-on " + found.file.filename().string());
        auto job = [&rollback, file = found.file]() -> Result<void> {
            std::error_code ec;
            // symlink_status does not follow links, so a link to a folder is not refused here,
            // while a real folder is. If the status cannot be read, the test is false and
            // set_aside meets the problem itself.
            if (fs::is_directory(fs::symlink_status(file, ec))) return Error::msg("Is a directory");
            auto removed = domain::set_aside(rollback, file);
            if (!removed.ok()) {
                const auto* io = removed.error().find<rt_path::IoError>();
                // Prefers the bare system message of an I/O error and falls back to the full error
                // text for any other kind.
                return Error::msg(io ? io->code().message() : removed.error().display());
            }
            return ok();
        };
        auto removed = co_await rt::spawn_blocking(std::move(job));
        CO_TRY_VOID(std::move(removed));
        auto deleting = app->db_client->server_mod_file_cache().delete_(sf::id.equals(addon_id));
        auto deleted = co_await deleting.exec();
        auto settling = rollback.settle(std::move(deleted));
        auto settled = co_await std::move(settling);
        if (!settled.ok()) co_return std::move(settled).error().context("Failed to forget the deleted addon");
    }
    // Runs after the row's removal has settled and the lease is gone, so the collection sees the
    // database without this add-on.
    auto gc = app->meta_cache_manager(app)->gc_mod_metadata(app);
    co_await std::move(gc);
    app->invalidate(keys::kGetServerAddons);
    co_return ok();
}

rt::Task<Result<VisualTaskId>> install_curseforge_mod(ServerManagerRef self, ServerId id, std::uint32_t project_id,
                                                      std::uint32_t file_id) {
    const AppHandle app = self.app;
    CO_TRY(auto server, co_await find_server_row(app, id));
    CO_TRY(auto client, app->modplatforms_manager(app)->curseforge_client());
    modplatforms::curseforge::ModFileParameters params{static_cast<std::int32_t>(project_id),
                                                       static_cast<std::int32_t>(file_id)};
    auto fetching = client.get().get_mod_file(params);
    CO_TRY(auto answer, co_await std::move(fetching));
    const cf::File& file = answer.data;
    // The platform may list a file without a download URL. That is reported here, before a lease
    // is taken or a task is shown.
    if (!file.download_url) co_return Error::msg("Mod cannot be downloaded without privileged API key");
    // The name comes from the platform and is later joined to the mods folder, where something
    // like "../x.jar" would point outside it. The check therefore has to come before the
    // Downloadable is built.
    CO_TRY_VOID(check_platform_file_name(file.file_name));
    net::Downloadable item(*file.download_url, file.file_name);
    // Only the first listed hash is used: SHA-1 if it is marked so, otherwise it is taken as MD5.
    // Without hashes, the item carries the size alone.
    if (!file.hashes.empty()) {
        const auto& first = file.hashes.front();
        item.with_checksum(first.algo == cf::HashAlgo::Sha1 ? net::Checksum::sha1(first.value)
                                                            : net::Checksum::md5(first.value));
    }
    item.with_size(file.file_length);
    auto starting = start_mod_download(self, id, std::move(item), file.display_name, server.name);
    co_return co_await std::move(starting);
}

rt::Task<Result<VisualTaskId>> install_modrinth_mod(ServerManagerRef self, ServerId id, std::string project_id,
                                                    std::string version_id) {
    const AppHandle app = self.app;
    CO_TRY(auto server, co_await find_server_row(app, id));
    CO_TRY(auto client, app->modplatforms_manager(app)->modrinth_client());
    auto fetching = client.get().get_version(mr::VersionID{version_id});
    CO_TRY(auto version, co_await std::move(fetching));
    if (version.files.empty()) co_return Error::msg("Modrinth version has no files");
    // Starts with the first file and moves on to one marked primary: for a.jar and b.jar with
    // b.jar primary, b.jar is chosen. With no mark at all, the first file stays.
    const mr::VersionFile* chosen = &version.files.front();
    for (std::size_t i = 1; i < version.files.size(); ++i)
        if (version.files[i].primary) chosen = &version.files[i];
    CO_TRY_VOID(check_platform_file_name(chosen->filename));
    net::Downloadable item(chosen->url, chosen->filename);
    // One checksum is enough, so SHA-512 is used only when SHA-1 is empty.
    if (!chosen->hashes.sha1.empty()) item.with_checksum(net::Checksum::sha1(chosen->hashes.sha1));
    else if (!chosen->hashes.sha512.empty()) item.with_checksum(net::Checksum::sha512(chosen->hashes.sha512));
    item.with_size(chosen->size);
    auto starting = start_mod_download(self, id, std::move(item), chosen->filename, server.name);
    co_return co_await std::move(starting);
}

rt::Task<Result<VisualTaskId>> install_latest_curseforge_mod(ServerManagerRef self, ServerId id,
                                                             std::uint32_t project_id) {
    const AppHandle app = self.app;
    CO_TRY(auto server, co_await find_server_row(app, id));
    CO_TRY(auto client, app->modplatforms_manager(app)->curseforge_client());
    modplatforms::curseforge::ModFilesParameters params;
    params.mod_id = static_cast<std::int32_t>(project_id);
    params.query.game_version = server.game_version;
    params.query.page_size = 200;
    // A server without a loader, or with a name not listed here, leaves the loader filter unset
    // and gets files for any loader.
    const std::string loader = server.modloader_type.value_or("");
    if (loader == "forge") params.query.mod_loader_type = cf::ModLoaderType::Forge;
    else if (loader == "fabric") params.query.mod_loader_type = cf::ModLoaderType::Fabric;
    else if (loader == "quilt") params.query.mod_loader_type = cf::ModLoaderType::Quilt;
    else if (loader == "neoforge") params.query.mod_loader_type = cf::ModLoaderType::NeoForge;
    auto fetching = client.get().get_mod_files(std::move(params));
    CO_TRY(auto answer, co_await std::move(fetching));
    const auto& files = answer.data;
    // Takes the first file in the platform's order that names exactly the server's game version,
    // so the request's filter is not relied on alone.
    auto fits = std::find_if(files.begin(), files.end(), [&](const cf::File& f) {
        return std::find(f.game_versions.begin(), f.game_versions.end(), server.game_version) != f.game_versions.end();
    });
    if (fits == files.end()) co_return Error::msg("Can't find a compatible version for this server");
    // Checked before the cast below, which would turn -1 into 4294967295 and ask for a different
    // file.
    if (fits->id < 0) co_return Error::msg("The platform gave a negative file id");
    auto installing = install_curseforge_mod(self, id, project_id, static_cast<std::uint32_t>(fits->id));
    co_return co_await std::move(installing);
}

rt::Task<Result<VisualTaskId>> install_latest_modrinth_mod(ServerManagerRef self, ServerId id, std::string project_id) {
    const AppHandle app = self.app;
    CO_TRY(auto server, co_await find_server_row(app, id));
    CO_TRY(auto client, app->modplatforms_manager(app)->modrinth_client());
    platforms::modrinth::ProjectVersionsFilters filters;
    filters.project_id = project_id;
    filters.game_versions = std::vector<std::string>{server.game_version};
    // The loader's name goes to Modrinth as stored, with no mapping to an enum. A server without a
    // loader is filtered by game version only.
    if (server.modloader_type) filters.loaders = std::vector<std::string>{*server.modloader_type};
    auto fetching = client.get().get_project_versions(std::move(filters));
    CO_TRY(auto versions, co_await std::move(fetching));
    if (versions.empty()) co_return Error::msg("Can't find a compatible version for this server");
    // The first version in the platform's order wins. Only its id is passed on; the exact install
    // fetches the version again and picks the file.
    auto installing = install_modrinth_mod(self, id, std::move(project_id), versions.front().id);
    co_return co_await std::move(installing);
}

rt::Task<Result<VisualTaskId>> install_mod(ServerManagerRef self, ServerId id, ModSource source) {
    // With two platforms in the sum, whatever is not CurseForge must be Modrinth, so the plain get
    // below is valid. A third platform would need its own branch here and in install_latest_mod.
    if (const auto* cf = source.get_if<ModPlatform::Curseforge>()) {
        auto installing = install_curseforge_mod(std::move(self), id, cf->project_id, cf->file_id);
        co_return co_await std::move(installing);
    }
    auto& mr = source.get<ModPlatform::Modrinth>();
    auto installing = install_modrinth_mod(std::move(self), id, std::move(mr.project_id), std::move(mr.version_id));
    co_return co_await std::move(installing);
}

rt::Task<Result<VisualTaskId>> install_latest_mod(ServerManagerRef self, ServerId id, LatestModSource source) {
    if (const auto* project = source.get_if<ModPlatform::Curseforge>()) {
        auto installing = install_latest_curseforge_mod(std::move(self), id, *project);
        co_return co_await std::move(installing);
    }
    auto installing = install_latest_modrinth_mod(std::move(self), id, std::move(source.get<ModPlatform::Modrinth>()));
    co_return co_await std::move(installing);
}

}  // namespace tarnel::server
