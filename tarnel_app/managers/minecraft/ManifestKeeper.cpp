/*
 * Answers manifest requests from a copy in memory, from the row a former run stored, or from a
 * shared fetch, in that order of preference. Both public calls go through `find`, which differs
 * for them only in how long it waits when there is no copy. A fetch runs `refresh`, which puts the
 * new copy into the shared state and then publishes it to the callers that joined. The state sits
 * behind a shared pointer, so a fetch or an arrival wait that runs on holds it without needing the
 * keeper itself.
 */
#include "tarnel_app/managers/minecraft/ManifestKeeper.hpp"

#include <algorithm>

#include "tarnel_app/managers/app/CacheMiddleware.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/http/CacheMiddleware.hpp"

namespace tarnel::minecraft {
namespace {

constexpr const char* kKeeperLog = "tarnel_app::managers::minecraft";

// An answer that does not carry the document: which service said what, and where.
Error unexpected_answer(const net::HttpResponse& response, const std::string& what, const std::string& url) {
    return Error::msg("The version-metadata service answered " + net::status_text(response.status) + " for " + what +
                      " at `" + url + "`");
}

// The manifest at `url` from the service, kept by the response cache whatever
// its headers once it reads.
template <class T>
rt::Task<Result<T>> fetch_manifest(net::HttpClient http, std::string url, std::string what,
                                   Result<T> (*parse)(std::string_view)) {
    const auto start = std::chrono::steady_clock::now();
    net::Extensions ext;
    ext.insert(net::KeepAnswer{});
    // Built before the request is sent, because it registers the parse function in `ext`, which
    // travels with the request; it then also does the reading of the body below.
    net::DocumentReading<T> reading(ext, parse);
    auto sending = http.send(net::HttpRequest::get(url), ext);
    auto response = co_await std::move(sending);
    if (!response.ok()) co_return std::move(response).error();
    // The status is tested before the body is read, so an error page is reported with its status
    // and address instead of as a manifest that fails to parse.
    if (!response->is_success()) co_return unexpected_answer(*response, what, url);
    auto parsed = reading.read(response->body);
    if (!parsed.ok()) co_return std::move(parsed).error().context("Failed to read " + what + " from `" + url + "`");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    TLOG_INFO(kKeeperLog, "Fetched {} in {}ms", what, std::max<std::int64_t>(0, ms.count()));
    co_return parsed;
}

}  // namespace

// Uses the same path and joining as a keeper built from `game_manifest_document`, so the result is
// also the key under which `find` looks up the stored row.
Result<std::string> manifest_url(const std::string& meta_base_url) {
    return join_url(meta_base_url, game_manifest_document().path);
}

GameManifestKeeper::Document game_manifest_document() {
    return {std::string("minecraft/") + kMetaFormat + "/manifest.json", "the game version manifest",
            &pelmora::read_version_manifest};
}

LoaderManifestKeeper::Document loader_manifest_document(const std::string& loader) {
    return {loader + "/" + kMetaFormat + "/manifest.json", "the " + loader + " manifest",
            &pelmora::modded::read_manifest};
}

template <class T>
ManifestKeeper<T>::ManifestKeeper(Document document, Timing timing, std::shared_ptr<FetchHosts> hosts)
    : document_(std::move(document)), timing_(timing), fetches_(std::move(hosts)) {}

// A failed fetch leaves the state alone, so an older copy goes on answering. `publish` is called
// on both paths, since callers without a copy wait for it.
template <class T>
rt::Task<void> ManifestKeeper<T>::refresh(net::HttpClient http, std::string url, Document document,
                                          std::shared_ptr<rt::Locked<State>> state,
                                          typename SharedFetches<Manifest>::Publisher publisher) {
    auto fetching = fetch_manifest<T>(std::move(http), std::move(url), document.what, document.parse);
    auto fetched = co_await std::move(fetching);
    if (!fetched.ok()) {
        publisher.publish(std::move(fetched).error());
        co_return;
    }
    auto manifest = std::make_shared<const T>(std::move(fetched).value());
    // The copy is stored before it is published: a caller woken by the publication, or by the end
    // of the fetch in `arrival`, then finds it in the state.
    state->lock()->kept = Kept{manifest, std::chrono::steady_clock::now()};
    publisher.publish(std::move(manifest));
}

// Completes with true when a copy is kept after the fetch has ended, and with false when the fetch
// failed and nothing else supplied one.
template <class T>
rt::Task<bool> ManifestKeeper<T>::arrival(typename SharedFetches<Manifest>::Joined joined,
                                          std::shared_ptr<rt::Locked<State>> state) {
    auto ending = joined.ended();
    co_await std::move(ending);
    co_return state->lock()->kept.has_value();
}

template <class T>
rt::Task<typename ManifestKeeper<T>::Found> ManifestKeeper<T>::find(std::shared_ptr<repos::DbClient> db,
                                                                    net::HttpClient http, std::string meta_base_url,
                                                                    bool briefly) {
    // Both values are copied out under the lock, so that it is not held across the awaits below.
    auto [kept, looked_up] = state_->with([](const State& s) { return std::pair(s.kept, s.looked_up); });
    // With ten minutes of freshness, a copy confirmed nine minutes ago answers here and one
    // confirmed exactly ten minutes ago does not. A copy from the response cache has no
    // confirmation time and therefore always leads to a question to the service.
    if (kept && kept->confirmed && std::chrono::steady_clock::now() - *kept->confirmed < timing_.fresh)
        co_return Found{Result<T>(*kept->manifest), std::nullopt};

    auto url = join_url(meta_base_url, document_.path);
    if (!url.ok()) co_return Found{Result<T>(std::move(url).error()), std::nullopt};
    if (!kept && !looked_up) {
        // The copy a former run left in the response cache.
        auto finding = app::DbHttpCacheStore(db).find(*url);
        auto row = co_await std::move(finding);
        Manifest stored;
        if (row.ok() && *row && (*row)->status >= 200 && (*row)->status < 300) {
            auto parsed = document_.parse((*row)->body);
            if (parsed.ok()) stored = std::make_shared<const T>(std::move(parsed).value());
            else
                TLOG_WARN(kKeeperLog, "The stored copy of {} no longer reads: {}", document_.what,
                          parsed.error().display());
        }
        // The lookup counts as done even if the row was missing or unreadable, so later calls skip
        // it. A fetch may have stored a newer copy while the row was being read; the second test
        // of `kept` keeps the old row from replacing it.
        kept = state_->with([&](State& s) {
            s.looked_up = true;
            if (!s.kept && stored) s.kept = Kept{stored, std::nullopt};
            return s.kept;
        });
    }

    // Captures copies and the shared state, not `this`, because the fetch may outlast both this
    // call and the keeper.
    typename SharedFetches<Manifest>::Start start = [http, url = *url, document = document_,
                                                     state = state_](auto publisher) {
        return refresh(http, url, document, state, std::move(publisher));
    };
    using Wait = typename SharedFetches<Manifest>::Wait;
    // Waiting without limit is reserved for a `get` that has nothing to fall back on.
    const Wait wait = kept || briefly ? Wait::AtMostPatience : Wait::UntilPublished;
    auto joining = fetches_.join(*url, std::move(start), wait);
    auto joined = co_await std::move(joining);
    // The published manifest is shared with the other callers that joined, so each gets its own
    // copy of the value.
    if (joined.outcome && joined.outcome->ok()) co_return Found{Result<T>(*joined.outcome->value()), std::nullopt};
    if (kept) {
        TLOG_DEBUG(kKeeperLog, "The kept copy of {} answers: {}", document_.what,
                   joined.outcome ? joined.outcome->error().display() : "the service has not answered yet");
        co_return Found{Result<T>(*kept->manifest), std::nullopt};
    }
    // Without a copy, an error is handed on as it is; no outcome at all means the wait ended
    // first, and the joined fetch goes back to the caller.
    if (joined.outcome) co_return Found{Result<T>(std::move(*joined.outcome).error()), std::nullopt};
    co_return Found{std::nullopt, std::move(joined)};
}

template <class T>
rt::Task<Result<T>> ManifestKeeper<T>::get(std::shared_ptr<repos::DbClient> db, net::HttpClient http,
                                           std::string meta_base_url) {
    auto finding = find(std::move(db), std::move(http), std::move(meta_base_url), false);
    auto found = co_await std::move(finding);
    if (!found.manifest) co_return Error::msg("The version-metadata service gave no answer for " + document_.what);
    co_return std::move(*found.manifest);
}

template <class T>
rt::Task<typename ManifestKeeper<T>::Brief> ManifestKeeper<T>::get_briefly(std::shared_ptr<repos::DbClient> db,
                                                                           net::HttpClient http,
                                                                           std::string meta_base_url) {
    auto finding = find(std::move(db), std::move(http), std::move(meta_base_url), true);
    auto found = co_await std::move(finding);
    Brief out;
    // An error is dropped here: the result then has neither a manifest nor `arrived`, which tells
    // the caller that there is nothing left to wait for.
    if (found.manifest && found.manifest->ok()) out.manifest = std::move(*found.manifest).value();
    if (found.running) out.arrived.emplace(arrival(std::move(*found.running), state_));
    co_return out;
}

// The member definitions live in this file, so a keeper for another manifest type needs its own
// line here and the matching extern declaration in the header.
template class ManifestKeeper<pelmora::VersionManifest>;
template class ManifestKeeper<pelmora::modded::Manifest>;

}  // namespace tarnel::minecraft
