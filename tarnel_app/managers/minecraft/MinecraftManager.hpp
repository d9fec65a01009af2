#pragma once
// The version-metadata manager: the base address of the version-metadata
// service, the manifests, and a resolved version turned into its download list.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "pelmora/modded/PartialVersionInfo.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/minecraft/Fetchers.hpp"
#include "tarnel_app/managers/minecraft/LaunchLog.hpp"
#include "tarnel_app/managers/minecraft/ManifestKeeper.hpp"
#include "tarnel_app/managers/minecraft/VersionRules.hpp"
#include "tarnel_net/download/Downloadable.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"

namespace tarnel::domain {
enum class ModLoaderType;  // tarnel_app/domain/InstanceInfo.hpp
}  // namespace tarnel::domain

namespace tarnel::minecraft {

class MinecraftManager {
public:
    // The addresses from the build settings (VXL_META_BASE, MC_ASSETS_BASE).
    MinecraftManager(std::string meta_base_url, std::string asset_host);

    // Fails when the base address is no absolute URL ending with "/".
    Result<void> check() const;

    const std::string& meta_base_url() const { return meta_base_url_; }
    // The game vendor's asset object host, ending with "/".
    const std::string& asset_host() const { return asset_host_; }

    // The service's documents through the shared state's database and web client.
    MetaSource meta_source(const AppHandle& app);
    // Mod-loader install processors run one at a time in the whole service.
    rt::AsyncMutex& processors_lock() { return processors_lock_; }
    GameManifestKeeper& manifest_keeper() { return game_manifest_; }
    LoaderManifestKeeper& loader_manifest_keeper(domain::ModLoaderType loader);
    // Every fetch of a document from now on is a job of `jobs` (the shared
    // state's), which the service's stop ends.
    void track_fetches_with(rt::RunningJobs& jobs);

private:
    std::string meta_base_url_;
    std::string asset_host_;
    FetchState fetch_state_;
    GameManifestKeeper game_manifest_{game_manifest_document(), GameManifestKeeper::Timing{},
                                      fetch_state_.hosts};
    // Asked on every call, as the other documents are; their copies answer a stalled service.
    LoaderManifestKeeper forge_manifest_, neoforge_manifest_, fabric_manifest_, quilt_manifest_;
    rt::AsyncMutex processors_lock_;
};


// What the file list is built from, outside the shared state.
struct VersionFilesContext {
    MetaSource source;
    std::filesystem::path runtime_root;
    std::string asset_host;
};

struct VersionFiles {
    // The logging configuration (when any), the client jar, the libraries, the asset objects.
    std::vector<net::Downloadable> downloads;
    pelmora::LibraryGroup lwjgl;
    assets::AssetsMeta asset_index;  // as fetched for the object list
    // The index's cache row being written (see `assets::FetchedMeta`).
    std::optional<rt::JoinHandle<void>> index_storing;
};

rt::Task<Result<VersionFiles>> version_info_files(VersionFilesContext ctx, pelmora::VersionInfo version,
                                                  RuleContext rules,
                                                  std::optional<LaunchLog> launch_log);


// The game version manifest, as the manager keeps it (ManifestKeeper).
rt::Task<Result<pelmora::VersionManifest>> get_minecraft_manifest(ManagerRef<MinecraftManager> self);
// The same, never waiting past the keeper's patience (see ManifestKeeper::get_briefly).
rt::Task<GameManifestKeeper::Brief> get_minecraft_manifest_briefly(ManagerRef<MinecraftManager> self);
rt::Task<Result<pelmora::modded::Manifest>> get_forge_manifest(ManagerRef<MinecraftManager> self);
rt::Task<Result<pelmora::modded::Manifest>> get_neoforge_manifest(ManagerRef<MinecraftManager> self);
rt::Task<Result<pelmora::modded::Manifest>> get_fabric_manifest(ManagerRef<MinecraftManager> self);
rt::Task<Result<pelmora::modded::Manifest>> get_quilt_manifest(ManagerRef<MinecraftManager> self);

// The versions each manifest lists, as the UI reads them.
rt::Task<Result<std::vector<pelmora::minecraft::Version>>> get_minecraft_versions(ManagerRef<MinecraftManager> self);
rt::Task<Result<std::vector<pelmora::modded::Version>>> get_loader_versions(ManagerRef<MinecraftManager> self,
                                                                            domain::ModLoaderType loader);

// `version_info` is the game version, merged with its loader for a modded
// instance; `rules` carries the system member of the chosen Java runtime.
rt::Task<Result<VersionFiles>> get_all_version_info_files(ManagerRef<MinecraftManager> self,
                                                                          pelmora::VersionInfo version_info,
                                                                          RuleContext rules,
                                                                          std::optional<LaunchLog> launch_log);

}  // namespace tarnel::minecraft
