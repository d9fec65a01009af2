#pragma once
// Fetchers of the version-metadata documents. Each cached fetcher asks the
// service, stores the raw body in its cache table and returns the parsed
// document; the stored copy answers only when the network step fails (a game
// version can also be looked up cache first). Each kind of document is fetched
// one at a time: the fetcher holds the lock of its kind for the whole fetch.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "pelmora/modded/PartialVersionInfo.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::minecraft {

// What the cached fetchers share: a lock per kind of document, and what this
// process knows of the stored asset indexes.
struct FetchState {
    rt::AsyncMutex version, lwjgl, forge, neoforge, fabric, quilt, assets;
    // Under `assets`: the digest of each asset index row as this process last
    // wrote or read it, so that an unchanged answer is neither read back nor
    // written again. Shared with a write still running (`FetchedMeta::storing`).
    using AssetRows = std::unordered_map<std::string, std::vector<std::uint8_t>>;
    std::shared_ptr<AssetRows> asset_rows = std::make_shared<AssetRows>();
};

// Where the cached fetchers read, store and wait.
struct MetaSource {
    const repos::DbClient& db;
    const net::HttpClient& http;
    std::string base;  // the version-metadata service, ending with "/"
    FetchState& state;
};

enum class FetchOrder {
    NetworkFirst,  // the stored copy answers only when the service cannot
    CacheFirst,    // the service is asked only when no readable copy is stored
};

// The metadata format segment of every document path.
inline constexpr const char* kMetaFormat = "v2";

// `relative` resolved against `base` (an absolute URL ending with "/").
Result<std::string> join_url(const std::string& base, const std::string& relative);
// Refuses a key that would change a document path (`/`, `\`, `..`) and
// percent-encodes the characters a path segment cannot hold (`?`, `#`, ...).
Result<std::string> path_segment(std::string_view key, std::string_view what);

namespace minecraft {
rt::Task<Result<pelmora::VersionManifest>> get_manifest(const net::HttpClient& http, std::string meta_base_url);
rt::Task<Result<pelmora::VersionInfo>> get_version(const MetaSource& src, std::string version,
                                                   FetchOrder order = FetchOrder::NetworkFirst);
// The LWJGL group named by the first entry of the version's `requires`.
rt::Task<Result<pelmora::LibraryGroup>> get_lwjgl_meta(const MetaSource& src, const pelmora::VersionInfo& version);
}  // namespace minecraft

namespace forge {
rt::Task<Result<pelmora::modded::PartialVersionInfo>> get_version(const MetaSource& src, std::string version);
}
namespace neoforge {
rt::Task<Result<pelmora::modded::PartialVersionInfo>> get_version(const MetaSource& src, std::string version);
}
namespace fabric {
rt::Task<Result<pelmora::modded::PartialVersionInfo>> get_version(const MetaSource& src, std::string version);
}
namespace quilt {
rt::Task<Result<pelmora::modded::PartialVersionInfo>> get_version(const MetaSource& src, std::string version);
}

namespace assets {
// The asset index document and its bytes as received (or as cached).
struct AssetsMeta {
    pelmora::AssetsIndex index;
    // Shared: the index file's writer runs beside the launch that holds it.
    std::shared_ptr<const std::string> raw;
};
// The index, and the writing of its cache row when the service's answer
// differed from the row: it holds the assets lock until the row is written,
// and a failed write is a warning (the index in hand stays good). The write
// owns what it uses: dropping the handle cancels it, and it may still end
// after its fetcher's owner is gone.
struct FetchedMeta {
    AssetsMeta meta;
    std::optional<rt::JoinHandle<void>> storing;
};
// The index that `asset_index.url` (an absolute address) names; the stored
// copy answers only when the service cannot, and is rewritten only when the
// service's answer differs from it.
rt::Task<Result<FetchedMeta>> fetch_meta(const MetaSource& src, const pelmora::AssetIndex& asset_index);
// The same, with the row written before it returns.
rt::Task<Result<AssetsMeta>> get_meta_with_bytes(const MetaSource& src, const pelmora::AssetIndex& asset_index);
rt::Task<Result<pelmora::AssetsIndex>> get_meta(const MetaSource& src, const pelmora::VersionInfo& version);
}  // namespace assets

// The loader manifest of `loader` ("forge", "neoforge", "fabric", "quilt"); not cached,
// the status is not checked before decoding.
rt::Task<Result<pelmora::modded::Manifest>> get_loader_manifest(const net::HttpClient& http, std::string meta_base_url,
                                                                std::string loader);

}  // namespace tarnel::minecraft
