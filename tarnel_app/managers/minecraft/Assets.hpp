#pragma once
// The asset layout of a version: its index written under `assets/indexes`,
// and for the layouts that need readable names, the downloaded objects copied
// under their names (the `virtual` folder of the index, or the instance's
// `resources` folder). Also which folder the game is given as its assets.

#include <filesystem>
#include <memory>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/managers/minecraft/Fetchers.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::minecraft::assets {

enum class AssetsDirKind { Root, Virtual, Resources };

struct AssetsDir {
    AssetsDirKind kind = AssetsDirKind::Root;
    std::filesystem::path path;

    std::filesystem::path to_path_buf() const { return path; }
    bool operator==(const AssetsDir&) const = default;
};

// Writes the index (unless a file of its declared size is there) and copies
// the missing objects into the layout's target; a `virtual` layout loses the
// entries that are no objects of the index. Names and ids that would leave
// their folder are refused.
rt::Task<Result<void>> reconstruct_assets(const MetaSource& src, std::filesystem::path assets_dir,
                                          std::filesystem::path resources_dir, const pelmora::VersionInfo& version);

rt::Task<Result<AssetsDir>> get_assets_dir(const MetaSource& src, std::filesystem::path assets_dir,
                                           std::filesystem::path resources_dir, const pelmora::VersionInfo& version);

// Writes the index file named by `asset_index` (unless a file of its declared
// size is there), on the blocking pool.
rt::Task<Result<void>> write_index_file(std::filesystem::path assets_dir, pelmora::AssetIndex asset_index,
                                        std::shared_ptr<const std::string> raw);

// The same two with the index already fetched for `version` (one fetch serves a launch).
rt::Task<Result<void>> reconstruct_assets(std::filesystem::path assets_dir, std::filesystem::path resources_dir,
                                          const pelmora::VersionInfo& version, AssetsMeta meta);
Result<AssetsDir> get_assets_dir(std::filesystem::path assets_dir, std::filesystem::path resources_dir,
                                 const pelmora::VersionInfo& version, const AssetsMeta& meta);

}  // namespace tarnel::minecraft::assets
