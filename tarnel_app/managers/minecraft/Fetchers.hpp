#pragma once
// Fetchers of the version-metadata documents. Each cached fetcher asks the
// service (naming the document to the response cache, which keeps only an
// answer that reads as it), stores the raw body in its cache table once it
// parsed and returns the parsed document; the stored copy answers when the
// network step fails (an answer that does not parse included), and also
// when the service has not answered within a short patience (or at once
// while its host is silent, FetchHosts.hpp): the fetch then runs on in
// the background and stores what it gets. One fetch per document runs at a
// time, shared by every caller of that document (SharedFetches). A game
// version can also be looked up cache first. The manifests, which the
// response cache stores, are kept by ManifestKeeper over the same fetches.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "pelmora/modded/PartialVersionInfo.hpp"
#include "tarnel_app/managers/minecraft/SharedFetches.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::minecraft {

namespace assets {
// The asset index document and its bytes as received (or as cached).
// Both are shared, never copied: the index file's writer runs beside the
// launch that holds them, and an unchanged index is the one parsed before.
struct AssetsMeta {
    std::shared_ptr<const pelmora::AssetsIndex> index;
    std::shared_ptr<const std::string> raw;
};
// What a fetch of the index answers: the document, and whether the fetch goes
// on to write its cache row.
struct FetchedIndex {
    AssetsMeta meta;
    bool storing = false;
};
}  // namespace assets

// What the cached fetchers share: the services they fetch from, the fetches
// running per document, and what this process knows of the stored asset
// indexes.
struct FetchState {
    FetchState() : FetchState(FetchHosts::Timing{}) {}
    explicit FetchState(FetchHosts::Timing timing) : hosts(std::make_shared<FetchHosts>(timing)) {}
    FetchState(const FetchState&) = delete;
    FetchState& operator=(const FetchState&) = delete;

    // The version-metadata service and the host of the asset indexes.
    std::shared_ptr<FetchHosts> hosts;
    // Cache-first game version lookups, one at a time.
    rt::AsyncMutex version;
    // Each asset index row as this process last wrote or read it: its digest,
    // so that an unchanged answer is neither read back nor written again, and
    // the document parsed, which an answer of the same bytes (a 304 answered
    // from the HTTP cache, or the same body) hands out without parsing again.
    // Held while a row is written; shared with the fetches that write.
    struct KnownIndex {
        std::vector<std::uint8_t> digest;
        std::shared_ptr<const pelmora::AssetsIndex> index;
    };
    using AssetRows = std::unordered_map<std::string, KnownIndex>;
    std::shared_ptr<rt::AsyncLocked<AssetRows>> asset_rows = std::make_shared<rt::AsyncLocked<AssetRows>>();
    // By address.
    SharedFetches<pelmora::VersionInfo> versions{hosts};
    SharedFetches<pelmora::modded::PartialVersionInfo> loaders{hosts};
    SharedFetches<pelmora::LibraryGroup> lwjgl{hosts};
    SharedFetches<assets::FetchedIndex> indexes{hosts};

    // The fetches still running, those that answered and still write their rows included.
    std::size_t running() { return versions.running() + loaders.running() + lwjgl.running() + indexes.running(); }
};

// Where the cached fetchers read, store and wait.
struct MetaSource {
    const repos::DbClient& db;
    const net::HttpClient& http;
    std::string base;  // the version-metadata service, ending with "/"
    FetchState& state;
};

enum class FetchOrder {
    NetworkFirst,  // the stored copy answers when the service cannot, or has not within its patience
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
// The index, and the writing of its cache row when the service's answer
// differed from the row: the handle completes once the row is written, and a
// failed write is a warning (the index in hand stays good). The write belongs
// to the fetch: dropping the handle stops only the wait for it.
struct FetchedMeta {
    AssetsMeta meta;
    std::optional<rt::JoinHandle<void>> storing;
};
// The index that `asset_index.url` (an absolute address) names; the stored
// copy answers when the service cannot, or has not within its patience, and
// is rewritten only when the service's answer differs from it.
rt::Task<Result<FetchedMeta>> fetch_meta(const MetaSource& src, const pelmora::AssetIndex& asset_index);
// The same, with the row written before it returns.
rt::Task<Result<AssetsMeta>> get_meta_with_bytes(const MetaSource& src, const pelmora::AssetIndex& asset_index);
rt::Task<Result<pelmora::AssetsIndex>> get_meta(const MetaSource& src, const pelmora::VersionInfo& version);
}  // namespace assets

}  // namespace tarnel::minecraft
