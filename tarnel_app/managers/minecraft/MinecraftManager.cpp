/*
 * Turns the metadata of one game version into the list of files its launch needs, and serves the
 * game and loader manifests. The main path is `version_info_files`: it starts the asset index
 * fetch, gets the LWJGL group meanwhile, gathers libraries and client jar, then joins the index
 * and appends the asset downloads. Manifest requests pass to the manager's keepers, whose loader
 * variants share one set of fetch hosts with the document fetchers. The manager's fetch state is
 * lent by reference through `MetaSource`, so the manager must outlive the work done with it.
 */
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/minecraft/Fetchers.hpp"
#include "tarnel_app/managers/minecraft/InstallManager.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::minecraft {

namespace {

// A zero span makes the age test in `ManifestKeeper::find` fail even for a copy confirmed an
// instant ago. The kept copy still answers when the service fails or is slow.
LoaderManifestKeeper::Timing asked_every_call() { return {.fresh = std::chrono::steady_clock::duration::zero()}; }

}  // namespace

// The loader keepers take `fetch_state_.hosts` while they are built, so `fetch_state_` has to be
// declared before them in the class: members are initialized in declaration order, not in the
// order of this list.
MinecraftManager::MinecraftManager(std::string meta_base_url, std::string asset_host)
    : meta_base_url_(std::move(meta_base_url)),
      asset_host_(std::move(asset_host)),
      forge_manifest_(loader_manifest_document("forge"), asked_every_call(), fetch_state_.hosts),
      neoforge_manifest_(loader_manifest_document("neoforge"), asked_every_call(), fetch_state_.hosts),
      fabric_manifest_(loader_manifest_document("fabric"), asked_every_call(), fetch_state_.hosts),
      quilt_manifest_(loader_manifest_document("quilt"), asked_every_call(), fetch_state_.hosts) {}

LoaderManifestKeeper& MinecraftManager::loader_manifest_keeper(domain::ModLoaderType loader) {
    switch (loader) {
        case domain::ModLoaderType::Forge: return forge_manifest_;
        case domain::ModLoaderType::Neoforge: return neoforge_manifest_;
        case domain::ModLoaderType::Fabric: return fabric_manifest_;
        // Quilt leaves the switch for the final return, which also gives the function a result for
        // a value outside the enumeration. A new loader needs its own case, or it would get the
        // Quilt manifest.
        case domain::ModLoaderType::Quilt: break;
    }
    return quilt_manifest_;
}

void MinecraftManager::track_fetches_with(rt::RunningJobs& jobs) {
    fetch_state_.hosts->track_with(jobs);
}

// The result borrows the database client and `fetch_state_`, so it may be used only while the app
// state and this manager exist.
MetaSource MinecraftManager::meta_source(const AppHandle& app) {
    return MetaSource{*app->db_client, app->web_client(), meta_base_url_, fetch_state_};
}

Result<void> MinecraftManager::check() const {
    // The closing slash matters because standard URL resolution replaces the last segment of a
    // base without one: `minecraft/v2/manifest.json` against the path `/meta` gives
    // `/minecraft/v2/manifest.json`, against `/meta/` it gives `/meta/minecraft/v2/manifest.json`.
    if (!text::parse_url(meta_base_url_) || !meta_base_url_.ends_with('/'))
        return Error::msg("The version-metadata base address `" + meta_base_url_ +
                          "` is no absolute URL ending with `/`");
    return {};
}

namespace {

// An id serves as a single file name, so `a/b` is refused by the slash test even though it would
// stay below the folder.
Result<void> check_file_id(const std::string& id, std::string_view what) {
    if (!is_contained_relative(id) || id.find('/') != std::string::npos)
        return Error::msg("Refusing " + std::string(what) + " `" + id + "`: it would leave its folder");
    return {};
}

// Owns its arguments: it may outlive the caller's frame when the caller fails first.
rt::Task<Result<assets::FetchedMeta>> fetch_asset_index(MetaSource src, pelmora::AssetIndex index) {
    co_return co_await assets::fetch_meta(src, index);
}

}  // namespace

rt::Task<Result<VersionFiles>> version_info_files(VersionFilesContext ctx, pelmora::VersionInfo version,
                                                  RuleContext rules,
                                                  std::optional<LaunchLog> launch_log) {
    // Points into this coroutine's own parameter, so it stays valid across the awaits; when null,
    // the `record` calls succeed without doing anything.
    const LaunchLog* log = launch_log ? &*launch_log : nullptr;
    const rt_path::RuntimePath root(ctx.runtime_root);
    // A version that inherits from another uses the parent's client jar: one with id `x-loader`
    // and inheritsFrom `1.20.1` gets the jar named by `1.20.1`. The id is checked before a path is
    // built from it.
    const std::string client_id = version.inheritsFrom ? *version.inheritsFrom : version.id;
    CO_TRY_VOID(check_file_id(client_id, "client version id"));

    // The asset index is fetched while the LWJGL group is.
    rt::JoinHandle<Result<assets::FetchedMeta>> index_fetch(fetch_asset_index(ctx.source, version.assetIndex),
                                                           "asset index");
    CO_TRY(auto lwjgl, co_await minecraft::get_lwjgl_meta(ctx.source, version));
    // A launch log that cannot be written ends the preparation here, as at the other `record`
    // calls.
    CO_TRY_VOID(record(log, "LWJGL Meta " + lwjgl.uid + " - " + lwjgl.version));

    std::vector<pelmora::Library> libraries = version.libraries;
    libraries.insert(libraries.end(), lwjgl.libraries.begin(), lwjgl.libraries.end());
    const auto libraries_dir = root.get_libraries().to_path();
    auto library_downloads = libraries_into_vec_downloadable(libraries, libraries_dir, rules);
    {
        const std::string prefix = libraries_dir.string();
        std::string message = "Libraries (" + std::to_string(library_downloads.size()) + "): \n\t-> ";
        bool first = true;
        for (const auto& d : library_downloads) {
            if (!first) message += "\n\t-> ";
            first = false;
            std::string path = d.path.string();
            // With the prefix `/data/libraries`, the path `/data/libraries/org/a.jar` is listed as
            // `/org/a.jar`; the leading separator stays. This shortens the log text, not the
            // download path.
            if (path.starts_with(prefix)) path.erase(0, prefix.size());
            message += path;
        }
        CO_TRY_VOID(record(log, message));
    }

    auto client = version.downloads.find("client");
    if (client == version.downloads.end())
        co_return Error::msg("Version " + version.id + " has no `client` entry in its downloads");
    auto client_jar = version_download_into_downloadable(client->second, client_id, ctx.runtime_root);
    CO_TRY_VOID(record(log, "Client Main Jar: " + client_jar.path.string()));

    // An index error surfaces here, after any failure of the LWJGL group, the log or the client
    // entry, which return first.
    CO_TRY(auto fetched_index, co_await index_fetch.join());

    // The asset downloads are appended in place: the list is large.
    std::vector<net::Downloadable> out;
    // The extra two are the client jar and the logging configuration: 60 libraries and 4000
    // objects reserve 4062 places. The number is a capacity, so an unused place does no harm.
    out.reserve(library_downloads.size() + fetched_index.meta.index->objects.size() + 2);
    // The logging configuration is optional: a version without the section, or without a `client`
    // entry in it, adds no download and no error.
    if (version.logging) {
        if (auto it = version.logging->find("client"); it != version.logging->end()) {
            const auto& file = it->second.file;
            CO_TRY_VOID(check_file_id(file.id, "logging configuration id"));
            out.push_back(net::Downloadable(file.url, root.get_logging_configs().get_client_path(file.id))
                              .with_checksum(net::Checksum::sha1(file.sha1))
                              .with_size(file.size));
        }
    }
    out.push_back(std::move(client_jar));
    // The elements are moved out, so `library_downloads` must not be read after this loop; its
    // size has already gone into the log and the reservation.
    for (auto& d : library_downloads) out.push_back(std::move(d));
    append_asset_downloads(out, *fetched_index.meta.index, root.get_assets().to_path(),
                                              ctx.asset_host);
    // The index row may still be in the middle of its write; the handle goes to the caller, who
    // can wait for it.
    co_return VersionFiles{std::move(out), std::move(lwjgl), std::move(fetched_index.meta),
                           std::move(fetched_index.storing)};
}


// `self` is a parameter by value and so stays in the coroutine frame until the keeper has
// answered.
rt::Task<Result<pelmora::VersionManifest>> get_minecraft_manifest(ManagerRef<MinecraftManager> self) {
    auto getting = self->manifest_keeper().get(self.app->db_client, self.app->web_client(), self->meta_base_url());
    co_return co_await std::move(getting);
}

rt::Task<GameManifestKeeper::Brief> get_minecraft_manifest_briefly(ManagerRef<MinecraftManager> self) {
    auto getting =
        self->manifest_keeper().get_briefly(self.app->db_client, self.app->web_client(), self->meta_base_url());
    co_return co_await std::move(getting);
}

namespace {

rt::Task<Result<pelmora::modded::Manifest>> get_loader_manifest(ManagerRef<MinecraftManager> self,
                                                                domain::ModLoaderType loader) {
    auto getting = self->loader_manifest_keeper(loader).get(self.app->db_client, self.app->web_client(),
                                                            self->meta_base_url());
    co_return co_await std::move(getting);
}

}  // namespace

rt::Task<Result<std::vector<pelmora::minecraft::Version>>> get_minecraft_versions(ManagerRef<MinecraftManager> self) {
    CO_TRY(auto manifest, co_await get_minecraft_manifest(std::move(self)));
    // The keeper hands out a copy of its manifest, so moving the list out leaves the kept one
    // intact.
    co_return std::move(manifest.versions);
}

rt::Task<Result<std::vector<pelmora::modded::Version>>> get_loader_versions(ManagerRef<MinecraftManager> self,
                                                                            domain::ModLoaderType loader) {
    auto fetching = get_loader_manifest(std::move(self), loader);
    CO_TRY(auto manifest, co_await std::move(fetching));
    co_return std::move(manifest.gameVersions);
}

rt::Task<Result<pelmora::modded::Manifest>> get_forge_manifest(ManagerRef<MinecraftManager> self) {
    auto getting = get_loader_manifest(std::move(self), domain::ModLoaderType::Forge);
    co_return co_await std::move(getting);
}
rt::Task<Result<pelmora::modded::Manifest>> get_neoforge_manifest(ManagerRef<MinecraftManager> self) {
    auto getting = get_loader_manifest(std::move(self), domain::ModLoaderType::Neoforge);
    co_return co_await std::move(getting);
}
rt::Task<Result<pelmora::modded::Manifest>> get_fabric_manifest(ManagerRef<MinecraftManager> self) {
    auto getting = get_loader_manifest(std::move(self), domain::ModLoaderType::Fabric);
    co_return co_await std::move(getting);
}
rt::Task<Result<pelmora::modded::Manifest>> get_quilt_manifest(ManagerRef<MinecraftManager> self) {
    auto getting = get_loader_manifest(std::move(self), domain::ModLoaderType::Quilt);
    co_return co_await std::move(getting);
}

rt::Task<Result<VersionFiles>> get_all_version_info_files(
    ManagerRef<MinecraftManager> self, pelmora::VersionInfo version_info, RuleContext rules,
    std::optional<LaunchLog> launch_log) {
    // The context refers to the manager's fetch state, which is why `self` is not moved away: it
    // remains in this frame until the awaited work is done.
    VersionFilesContext ctx{self->meta_source(self.app), self.app->runtime_path, self->asset_host()};
    co_return co_await version_info_files(std::move(ctx), std::move(version_info), std::move(rules),
                                                          std::move(launch_log));
}

void install_manager(const AppHandle& app) {
    const auto& services = app->web_clients->config().services;
    auto manager = std::make_shared<MinecraftManager>(services.vxl_meta_base, services.mc_assets_base);
    // Tracking is set up before the manager is placed in the state, so a caller that finds it
    // there cannot start a fetch ahead of it.
    manager->track_fetches_with(app->jobs());
    app->install(std::move(manager));
}

}  // namespace tarnel::minecraft
