#include "tarnel_app/managers/minecraft/ManifestKeeper.hpp"

#include "tarnel_app/managers/app/CacheMiddleware.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::minecraft {
namespace {

constexpr const char* kKeeperLog = "tarnel_app::managers::minecraft";

}  // namespace

Result<std::string> manifest_url(const std::string& meta_base_url) {
    return join_url(meta_base_url, std::string("minecraft/") + kMetaFormat + "/manifest.json");
}

ManifestKeeper::ManifestKeeper(Timing timing) : timing_(timing) {}

rt::Task<void> ManifestKeeper::refresh(net::HttpClient http, std::string meta_base_url,
                                       std::shared_ptr<rt::Locked<State>> state,
                                       SharedFetches<Manifest>::Publisher publisher) {
    auto fetching = minecraft::get_manifest(http, std::move(meta_base_url));
    auto fetched = co_await std::move(fetching);
    if (!fetched.ok()) {
        publisher.publish(std::move(fetched).error());
        co_return;
    }
    auto manifest = std::make_shared<const pelmora::VersionManifest>(std::move(fetched).value());
    state->lock()->kept = Kept{manifest, std::chrono::steady_clock::now()};
    publisher.publish(std::move(manifest));
}

rt::Task<Result<pelmora::VersionManifest>> ManifestKeeper::get(std::shared_ptr<repos::DbClient> db,
                                                               net::HttpClient http, std::string meta_base_url) {
    auto [kept, looked_up] = state_->with([](const State& s) { return std::pair(s.kept, s.looked_up); });
    if (kept && kept->confirmed && std::chrono::steady_clock::now() - *kept->confirmed < timing_.fresh)
        co_return *kept->manifest;

    if (!kept && !looked_up) {
        // The copy a former run left in the response cache.
        CO_TRY(auto url, manifest_url(meta_base_url));
        auto finding = app::DbHttpCacheStore(db).find(url);
        auto row = co_await std::move(finding);
        Manifest stored;
        if (row.ok() && *row && (*row)->status >= 200 && (*row)->status < 300) {
            auto parsed = pelmora::read_version_manifest((*row)->body);
            if (parsed.ok()) stored = std::make_shared<const pelmora::VersionManifest>(std::move(parsed).value());
        }
        kept = state_->with([&](State& s) {
            s.looked_up = true;
            if (!s.kept && stored) s.kept = Kept{stored, std::nullopt};
            return s.kept;
        });
    }

    SharedFetches<Manifest>::Start start = [http, meta_base_url, state = state_](auto publisher) {
        return refresh(http, meta_base_url, state, std::move(publisher));
    };
    std::optional<std::chrono::steady_clock::duration> patience;
    if (kept) patience = timing_.patience;
    auto joining = fetches_.join("manifest", std::move(start), patience);
    auto joined = co_await std::move(joining);
    if (joined.outcome && joined.outcome->ok()) co_return *joined.outcome->value();
    if (kept) {
        TLOG_DEBUG(kKeeperLog, "The kept version manifest answers: {}",
                   joined.outcome ? joined.outcome->error().display() : "the service has not answered yet");
        co_return *kept->manifest;
    }
    if (!joined.outcome) co_return Error::msg("The version manifest was not fetched");
    co_return std::move(*joined.outcome).error();
}

}  // namespace tarnel::minecraft
