#pragma once
// The game version manifest as the version-metadata manager keeps it.
//
// - One copy in memory answers without asking the service while it is fresh
//   (`Timing::fresh` since the service last gave it).
// - Past that the service is asked again; the copy still answers when the
//   service has not within `Timing::patience`, and the fetch runs on in the
//   background and replaces the copy when it succeeds. One fetch at a time.
// - The fetches go through the web client, whose response cache makes them
//   conditional on the manifest's row when the service gave validators. After
//   a start that row, when there is one, is the first copy (not fresh).
// - Without a copy the caller waits for the service and gets its error.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/managers/minecraft/Fetchers.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::minecraft {

class ManifestKeeper {
public:
    struct Timing {
        std::chrono::steady_clock::duration fresh = std::chrono::minutes(10);
        std::chrono::steady_clock::duration patience = kMetaPatience;
    };

    ManifestKeeper() : ManifestKeeper(Timing{}) {}
    explicit ManifestKeeper(Timing timing);

    // The manifest of the service at `meta_base_url`; `db` holds the response cache.
    rt::Task<Result<pelmora::VersionManifest>> get(std::shared_ptr<repos::DbClient> db, net::HttpClient http,
                                                   std::string meta_base_url);

private:
    using Manifest = std::shared_ptr<const pelmora::VersionManifest>;
    struct Kept {
        Manifest manifest;
        // When the service last gave it; none: read from the response cache.
        std::optional<std::chrono::steady_clock::time_point> confirmed;
    };
    struct State {
        std::optional<Kept> kept;
        bool looked_up = false;  // the response cache was read for a first copy
    };

    static rt::Task<void> refresh(net::HttpClient http, std::string meta_base_url, std::shared_ptr<rt::Locked<State>> state,
                                  SharedFetches<Manifest>::Publisher publisher);

    Timing timing_;
    std::shared_ptr<rt::Locked<State>> state_ = std::make_shared<rt::Locked<State>>();
    SharedFetches<Manifest> fetches_;
};

// The address of the game version manifest under the service's base address.
Result<std::string> manifest_url(const std::string& meta_base_url);

}  // namespace tarnel::minecraft
