#pragma once
// A manifest of the version-metadata service (the game version manifest, a
// mod loader's manifest) as the version-metadata manager keeps it.
//
// - Its fetches go through the web client with `net::KeepAnswer` and the
//   manifest's reading (`net::DocumentReading`): the response cache stores
//   each answer that reads as the manifest in the manifest's row whatever the
//   service's cache headers, and makes the next fetch conditional when the
//   service gave validators. That row is the stored copy; the first call of a
//   run reads it.
// - One copy in memory answers without asking the service while it is fresh
//   (`Timing::fresh` since the service last gave it; zero: every call asks).
// - Past that the service is asked again, one fetch at a time, through
//   shared fetches of the manager's FetchHosts: a caller with a copy waits
//   at most their patience for it (not at all while the service's host is
//   silent), and the fetch runs on in the background and replaces the copy
//   when it succeeds.
// - Without a copy, `get` waits for the service and gets its error;
//   `get_briefly` waits no longer than the patience then either, and hands
//   back the wait for the fetch that runs on.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "pelmora/modded/PartialVersionInfo.hpp"
#include "tarnel_app/managers/minecraft/FetchHosts.hpp"
#include "tarnel_app/managers/minecraft/Fetchers.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::minecraft {

template <class T>
class ManifestKeeper {
public:
    struct Timing {
        std::chrono::steady_clock::duration fresh = std::chrono::minutes(10);
    };
    // Where the manifest lives and how it reads.
    struct Document {
        std::string path;  // under the service's base address
        std::string what;  // "the game version manifest", in errors and logs
        Result<T> (*parse)(std::string_view);
    };
    // What `get_briefly` had within the patience.
    struct Brief {
        // None: no copy, and the service did not give one in time (or failed).
        std::optional<T> manifest;
        // Without a manifest, while the fetch runs on: completes once it has
        // ended, with whether a copy is kept now.
        std::optional<rt::Task<bool>> arrived;
    };

    explicit ManifestKeeper(Document document) : ManifestKeeper(std::move(document), Timing{}) {}
    ManifestKeeper(Document document, Timing timing,
                   std::shared_ptr<FetchHosts> hosts = std::make_shared<FetchHosts>());

    // The manifest of the service at `meta_base_url`; `db` holds the response cache.
    rt::Task<Result<T>> get(std::shared_ptr<repos::DbClient> db, net::HttpClient http, std::string meta_base_url);
    rt::Task<Brief> get_briefly(std::shared_ptr<repos::DbClient> db, net::HttpClient http,
                                std::string meta_base_url);

private:
    using Manifest = std::shared_ptr<const T>;
    struct Kept {
        Manifest manifest;
        // When the service last gave it; none: read from the response cache.
        std::optional<std::chrono::steady_clock::time_point> confirmed;
    };
    struct State {
        std::optional<Kept> kept;
        bool looked_up = false;  // the response cache was read for a first copy
    };
    // What a call found: the manifest or the error, or neither (past a brief wait).
    struct Found {
        std::optional<Result<T>> manifest;
        std::optional<typename SharedFetches<Manifest>::Joined> running;
    };

    rt::Task<Found> find(std::shared_ptr<repos::DbClient> db, net::HttpClient http, std::string meta_base_url,
                         bool briefly);
    static rt::Task<void> refresh(net::HttpClient http, std::string url, Document document,
                                  std::shared_ptr<rt::Locked<State>> state,
                                  typename SharedFetches<Manifest>::Publisher publisher);
    static rt::Task<bool> arrival(typename SharedFetches<Manifest>::Joined joined,
                                  std::shared_ptr<rt::Locked<State>> state);

    Document document_;
    Timing timing_;
    std::shared_ptr<rt::Locked<State>> state_ = std::make_shared<rt::Locked<State>>();
    SharedFetches<Manifest> fetches_;
};

using GameManifestKeeper = ManifestKeeper<pelmora::VersionManifest>;
using LoaderManifestKeeper = ManifestKeeper<pelmora::modded::Manifest>;
extern template class ManifestKeeper<pelmora::VersionManifest>;
extern template class ManifestKeeper<pelmora::modded::Manifest>;

// The game version manifest, and the manifest of `loader` ("forge",
// "neoforge", "fabric", "quilt"), under the service's base address.
GameManifestKeeper::Document game_manifest_document();
LoaderManifestKeeper::Document loader_manifest_document(const std::string& loader);

// The address of the game version manifest under the service's base address.
Result<std::string> manifest_url(const std::string& meta_base_url);

}  // namespace tarnel::minecraft
