#include "tarnel_app/managers/minecraft/Fetchers.hpp"

#include <chrono>
#include <functional>
#include <optional>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "tarnel_app/managers/minecraft/VersionCache.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_net/http/CacheMiddleware.hpp"

namespace tarnel::minecraft {
namespace {

constexpr const char* kFetchersLog = "tarnel_app::managers::minecraft";

// One document kind of the cached family: where it lives and what it says.
template <class T>
struct Kind {
    CacheTable table;
    std::string row_id;
    std::string url;           // the document address (already built)
    std::string fetch_text;    // "Failed to fetch minecraft version from `{url}`" (": {status}" follows)
    std::string parse_text;    // "Failed to parse minecraft version from `{url}`"
    std::string found_text;    // trace, when the cached copy answers
    std::string deser_text;    // warn, when the cached copy no longer reads
    std::function<Error(Error network)> final_error;
    Result<T> (*parse)(std::string_view);
};

// The document from the service, parsed, with its body for the cache.
template <class T>
struct Fetched {
    T value;
    ReadBody body;
};

// The document's body from the service, and its reading when the response
// cache made one (the cache keeps the body only once it reads as the document).
template <class T>
struct Answer {
    std::string body;
    std::optional<Result<T>> read;
};

template <class T>
rt::Task<Result<Answer<T>>> fetch_body(const net::HttpClient& http, const Kind<T>& kind) {
    net::Extensions ext;
    net::DocumentReading<T> reading(ext, kind.parse);
    auto sending = http.send(net::HttpRequest::get(kind.url), ext);
    auto response = co_await std::move(sending);
    if (!response.ok()) co_return std::move(response).error();
    if (!response->is_success()) co_return Error::msg(kind.fetch_text + ": " + net::status_text(response->status));
    co_return Answer<T>{std::move(response->body), reading.take()};
}

// The answer as the document: the cache's reading of it, or a reading now.
template <class T>
Result<T> parse_answer(const Kind<T>& kind, Answer<T>& answer) {
    auto parsed = answer.read ? std::move(*answer.read) : kind.parse(answer.body);
    answer.read.reset();
    if (!parsed.ok()) return std::move(parsed).error().context(kind.parse_text);
    return parsed;
}

template <class T>
rt::Task<Result<Fetched<T>>> fetch_and_parse(const net::HttpClient& http, const Kind<T>& kind) {
    auto fetching = fetch_body(http, kind);
    CO_TRY(auto answer, co_await std::move(fetching));
    auto parsed = parse_answer(kind, answer);
    auto body = ReadBody::of(std::move(answer.body), parsed);
    if (!body) co_return std::move(parsed).error();
    co_return Fetched<T>{std::move(parsed).value(), std::move(*body)};
}

// The stored copy, when it still reads.
template <class T>
std::optional<T> read_cached(const Kind<T>& kind, std::string_view stored) {
    auto parsed = kind.parse(stored);
    if (parsed.ok()) {
        TLOG_TRACE(kFetchersLog, "{}", kind.found_text);
        return std::move(parsed).value();
    }
    TLOG_WARN(kFetchersLog, "{}", kind.deser_text);
    return std::nullopt;
}

// The network step of a cached kind, run as a shared fetch: the document is
// handed over once its row is stored. A row that already holds the answer's
// bytes (`before`, as the caller read it) is not written again.
template <class T>
rt::Task<void> refresh_row(repos::DbClient db, net::HttpClient http, Kind<T> kind,
                           std::shared_ptr<const std::optional<std::string>> before,
                           typename SharedFetches<T>::Publisher publisher) {
    auto fetching = fetch_and_parse(http, kind);
    auto fetched = co_await std::move(fetching);
    if (!fetched.ok()) {
        publisher.publish(std::move(fetched).error());
        co_return;
    }
    if (*before && **before == fetched->body.bytes()) {
        publisher.publish(std::move(fetched->value));
        co_return;
    }
    auto storing = cache_upsert(db, kind.table, kind.row_id, std::move(fetched->body));
    auto stored = co_await std::move(storing);
    if (!stored.ok()) {
        publisher.publish(std::move(stored).error());
        co_return;
    }
    publisher.publish(std::move(fetched->value));
}

// Network first. A readable stored copy answers when the network step fails,
// or when it has not ended within the service's patience (it goes on in the
// background and stores its answer).
template <class T>
rt::Task<Result<T>> cached_fetch(const MetaSource& src, Kind<T> kind, SharedFetches<T>& fetches) {
    auto finding = cache_find(src.db, kind.table, kind.row_id);
    auto cached = co_await std::move(finding);
    std::optional<Result<T>> copy;  // the stored copy, read
    if (cached.ok() && *cached) copy = kind.parse(**cached);
    const bool readable = copy && copy->ok();

    auto stored = std::make_shared<const std::optional<std::string>>(
        cached.ok() ? std::move(*cached) : std::optional<std::string>{});
    typename SharedFetches<T>::Start start = [db = src.db, http = src.http, kind, stored](auto publisher) {
        return refresh_row<T>(db, http, kind, stored, std::move(publisher));
    };
    using Wait = typename SharedFetches<T>::Wait;
    auto joining = fetches.join(kind.url, std::move(start), readable ? Wait::AtMostPatience : Wait::UntilPublished);
    auto joined = co_await std::move(joining);
    if (joined.outcome && joined.outcome->ok()) co_return std::move(*joined.outcome).value();

    if (readable) {
        TLOG_TRACE(kFetchersLog, "{}", kind.found_text);
        co_return std::move(*copy).value();
    }
    if (!cached.ok()) co_return cached.error().context("Failed to query db: " + cached.error().display());
    if (copy) TLOG_WARN(kFetchersLog, "{}", kind.deser_text);
    if (!joined.outcome) co_return kind.final_error(Error::msg("no answer"));
    co_return kind.final_error(std::move(*joined.outcome).error());
}

// Cache first: the service is asked only when no readable copy is stored. The
// document in hand is answered even when storing it fails (that only costs a
// later fetch).
template <class T>
rt::Task<Result<T>> cache_first_fetch(const MetaSource& src, Kind<T> kind, rt::AsyncMutex& lock) {
    auto guard = co_await lock.lock();
    auto cached = co_await cache_find(src.db, kind.table, kind.row_id);
    if (!cached.ok()) co_return cached.error().context("Failed to query db: " + cached.error().display());
    if (*cached) {
        if (auto value = read_cached(kind, **cached)) co_return std::move(*value);
    }
    auto fetched = co_await fetch_and_parse(src.http, kind);
    if (!fetched.ok()) co_return std::move(fetched).error();
    auto stored = co_await cache_upsert(src.db, kind.table, kind.row_id, std::move(fetched->body));
    if (!stored.ok())
        TLOG_WARN(kFetchersLog, "Failed to cache {}: {}", kind.row_id, stored.error().display_chain());
    co_return std::move(fetched->value);
}

Result<pelmora::modded::PartialVersionInfo> parse_partial(std::string_view body) {
    return pelmora::modded::read_partial_version_info(body);
}

// The four loaders share everything but their names and texts.
struct LoaderNames {
    const char* folder;       // "forge"
    const char* found_name;   // "Forge"
    const char* prefix;       // row id prefix "forge-"
    bool url_in_texts;        // the deserialisation and final texts name the address
};

rt::Task<Result<pelmora::modded::PartialVersionInfo>> get_loader_version(const MetaSource& src, std::string version,
                                                                         LoaderNames names) {
    auto segment = path_segment(version, std::string(names.folder) + " version");
    if (!segment.ok()) co_return std::move(segment).error();
    auto url = join_url(src.base, std::string(names.folder) + "/" + kMetaFormat + "/versions/" + *segment + ".json");
    if (!url.ok()) co_return std::move(url).error();
    const std::string folder = names.folder;
    Kind<pelmora::modded::PartialVersionInfo> kind;
    kind.table = CacheTable::PartialVersionInfo;
    kind.row_id = names.prefix + version;
    kind.url = *url;
    kind.fetch_text = "Failed to fetch " + folder + " version from `" + *url + "`";
    kind.parse_text = "Failed to parse " + folder + " version from `" + *url + "`";
    kind.found_text = std::string(names.found_name) + " version " + version + " found in cache";
    kind.deser_text = "Failed to deserialize " + folder + " version for " + version + " from cache, re-fetching";
    if (names.url_in_texts) {
        kind.deser_text += " from " + *url;
        kind.final_error = [text = "Failed to fetch " + folder + " version from `" + *url + "`: "](Error e) {
            return e.context(text + e.display());
        };
    } else {
        kind.final_error = [text = "Failed to fetch " + folder + " version: "](Error e) {
            return e.context(text + e.display());
        };
    }
    kind.parse = &parse_partial;
    co_return co_await cached_fetch(src, std::move(kind), src.state.loaders);
}

// The network step of the asset index, run as a shared fetch: the answer is
// handed over first; its row is written afterwards, and only when it differs
// from the stored one. `stored`: the row's bytes as the caller read them, when
// this process did not know the row.
rt::Task<void> refresh_index(repos::DbClient db, net::HttpClient http, Kind<pelmora::AssetsIndex> kind,
                             std::shared_ptr<rt::AsyncLocked<FetchState::AssetRows>> rows,
                             std::shared_ptr<const std::optional<std::string>> stored,
                             SharedFetches<assets::FetchedIndex>::Publisher publisher) {
    auto fetching = fetch_body(http, kind);
    auto network = co_await std::move(fetching);
    if (!network.ok()) {
        publisher.publish(std::move(network).error());
        co_return;
    }
    const std::string& id = kind.row_id;
    auto digest = digest::digest_of(digest::Algorithm::Sha1, network->body);
    auto locking = rows->lock();
    auto known_rows = co_await std::move(locking);
    const auto known = known_rows->find(id);
    const bool same = known != known_rows->end() ? known->second.digest == digest
                                                 : (stored->has_value() && **stored == network->body);
    // The same bytes as the row this process knows read as the document it
    // parsed then, unless the response cache read them already.
    std::shared_ptr<const pelmora::AssetsIndex> index;
    if (same && known != known_rows->end() && !network->read) index = known->second.index;
    std::optional<ReadBody> row;  // what is written when the answer differs from the row
    if (!index) {
        auto parsed = parse_answer(kind, *network);
        if (!parsed.ok()) {
            publisher.publish(std::move(parsed).error());
            co_return;
        }
        if (!same) row = ReadBody::of(network->body, parsed);
        index = std::make_shared<const pelmora::AssetsIndex>(std::move(parsed).value());
    }
    auto raw = std::make_shared<const std::string>(std::move(network->body));
    publisher.publish(assets::FetchedIndex{assets::AssetsMeta{index, raw}, !same});
    if (same) {
        (*known_rows)[id] = FetchState::KnownIndex{std::move(digest), std::move(index)};
        co_return;
    }
    // Until the write has ended the row is not known.
    known_rows->erase(id);
    if (!row) co_return;
    auto writing = cache_upsert(db, CacheTable::AssetsMeta, id, std::move(*row));
    auto kept = co_await std::move(writing);
    if (kept.ok()) {
        (*known_rows)[id] = FetchState::KnownIndex{std::move(digest), std::move(index)};
    } else {
        TLOG_WARN(kFetchersLog, "Failed to cache asset index {}: {}", id, kept.error().display_chain());
    }
}

// The fetched index as the caller's, with the wait for its row when it is written.
Result<assets::FetchedMeta> fetched_meta(SharedFetches<assets::FetchedIndex>::Joined& joined) {
    auto& answer = joined.outcome->value();
    assets::FetchedMeta out{std::move(answer.meta), std::nullopt};
    if (answer.storing) out.storing.emplace(joined.ended(), "asset index row");
    return out;
}

}  // namespace

Result<std::string> join_url(const std::string& base, const std::string& relative) {
    auto b = boost::urls::parse_absolute_uri(base);
    if (!b) return Error::msg("invalid base address `" + base + "`: " + b.error().message());
    auto r = boost::urls::parse_relative_ref(relative);
    if (!r) return Error::msg("invalid document path `" + relative + "`: " + r.error().message());
    boost::urls::url out;
    if (auto done = boost::urls::resolve(*b, *r, out); !done)
        return Error::msg("cannot join `" + relative + "` to `" + base + "`: " + done.error().message());
    return std::string(out.buffer());
}

Result<std::string> path_segment(std::string_view key, std::string_view what) {
    if (key.empty() || key.find_first_of("/\\") != std::string_view::npos || key.find("..") != std::string_view::npos)
        return Error::msg("Refusing " + std::string(what) + " `" + std::string(key) +
                          "`: empty, or holds `/`, `\\` or `..`");
    // One path segment: RFC 3986 pchar kept, the rest encoded.
    return text::percent_encode(key, "!$&'()*+,;=:@");
}

namespace minecraft {

rt::Task<Result<pelmora::VersionInfo>> get_version(const MetaSource& src, std::string version, FetchOrder order) {
    auto segment = path_segment(version, "minecraft version");
    if (!segment.ok()) co_return std::move(segment).error();
    auto url = join_url(src.base, std::string("minecraft/") + kMetaFormat + "/versions/" + *segment + ".json");
    if (!url.ok()) co_return std::move(url).error();
    Kind<pelmora::VersionInfo> kind;
    kind.table = CacheTable::VersionInfo;
    kind.row_id = version;
    kind.url = *url;
    kind.fetch_text = "Failed to fetch minecraft version from `" + *url + "`";
    kind.parse_text = "Failed to parse minecraft version from `" + *url + "`";
    kind.found_text = "Minecraft version " + version + " found in cache";
    kind.deser_text = "Failed to deserialize minecraft version for " + version + " from cache, re-fetching from " + *url;
    kind.final_error = [text = kind.fetch_text + ": "](Error e) { return e.context(text + e.display()); };
    kind.parse = &pelmora::read_version_info;
    if (order == FetchOrder::CacheFirst) co_return co_await cache_first_fetch(src, std::move(kind), src.state.version);
    co_return co_await cached_fetch(src, std::move(kind), src.state.versions);
}

rt::Task<Result<pelmora::LibraryGroup>> get_lwjgl_meta(const MetaSource& src, const pelmora::VersionInfo& version) {
    if (!version.requires_) co_return Error::msg("Version info requires not provided.");
    if (version.requires_->empty()) co_return Error::msg("Version info requires has no elements.");
    const auto& first = version.requires_->front();
    if (!first.rule_version()) co_return Error::msg("Can't find lwjgl version.");
    const std::string uid = first.uid;
    const std::string lwjgl = *first.rule_version();
    auto uid_segment = path_segment(uid, "LWJGL uid");
    if (!uid_segment.ok()) co_return std::move(uid_segment).error();
    auto version_segment = path_segment(lwjgl, "LWJGL version");
    if (!version_segment.ok()) co_return std::move(version_segment).error();
    auto url = join_url(src.base, std::string("minecraft/") + kMetaFormat + "/libraries/" + *uid_segment + "/" +
                                           *version_segment + ".json");
    if (!url.ok()) co_return std::move(url).error();
    TLOG_TRACE(kFetchersLog, "LWJGL JSON URL: {}", *url);
    Kind<pelmora::LibraryGroup> kind;
    kind.table = CacheTable::LwjglMeta;
    kind.row_id = uid + "-" + lwjgl;
    kind.url = *url;
    kind.fetch_text = "Failed to fetch lwjgl from `" + *url + "`";
    kind.parse_text = "Failed to parse LWJGL metadata from `" + *url + "`";
    kind.found_text = "LWJGL version " + lwjgl + " found in cache";
    kind.deser_text = "Failed to deserialize lwjgl version for " + lwjgl + " from cache, re-fetching";
    kind.final_error = [text = "Failed to fetch lwjgl from `" + lwjgl + "`: "](Error e) {
        return e.context(text + e.display());
    };
    kind.parse = &pelmora::read_library_group;
    co_return co_await cached_fetch(src, std::move(kind), src.state.lwjgl);
}

}  // namespace minecraft

namespace forge {
rt::Task<Result<pelmora::modded::PartialVersionInfo>> get_version(const MetaSource& src, std::string version) {
    const LoaderNames names{"forge", "Forge", "forge-", true};
    co_return co_await get_loader_version(src, std::move(version), names);
}
}  // namespace forge
namespace neoforge {
rt::Task<Result<pelmora::modded::PartialVersionInfo>> get_version(const MetaSource& src, std::string version) {
    const LoaderNames names{"neoforge", "NeoForge", "neoforge-", false};
    co_return co_await get_loader_version(src, std::move(version), names);
}
}  // namespace neoforge
namespace fabric {
rt::Task<Result<pelmora::modded::PartialVersionInfo>> get_version(const MetaSource& src, std::string version) {
    const LoaderNames names{"fabric", "Fabric", "fabric-", true};
    co_return co_await get_loader_version(src, std::move(version), names);
}
}  // namespace fabric
namespace quilt {
rt::Task<Result<pelmora::modded::PartialVersionInfo>> get_version(const MetaSource& src, std::string version) {
    const LoaderNames names{"quilt", "Quilt", "quilt-", false};
    co_return co_await get_loader_version(src, std::move(version), names);
}
}  // namespace quilt

namespace assets {

rt::Task<Result<FetchedMeta>> fetch_meta(const MetaSource& src, const pelmora::AssetIndex& asset_index) {
    const std::string id = asset_index.id;
    const std::string url = asset_index.url;
    Kind<pelmora::AssetsIndex> kind;
    kind.table = CacheTable::AssetsMeta;
    kind.row_id = id;
    kind.url = url;
    kind.fetch_text = "Failed to fetch asset index from `" + url + "`";
    kind.parse_text = "Failed to parse asset index from `" + url + "`";
    kind.found_text = "Asset index " + id + " found in cache";
    kind.deser_text = "Failed to deserialize asset index for " + id + " from cache, re-fetching: " + id + " from " + url;
    kind.parse = &pelmora::read_assets_index;

    // An index is large and seldom changes: a row this process knows is not
    // read unless it has to answer.
    bool known = false;
    {
        auto locking = src.state.asset_rows->lock();
        auto rows = co_await std::move(locking);
        known = rows->contains(id);
    }
    std::optional<std::string> stored;
    std::optional<Error> lookup;  // a failed read of the row
    if (!known) {
        auto finding = cache_find(src.db, CacheTable::AssetsMeta, id);
        auto found = co_await std::move(finding);
        if (found.ok()) stored = std::move(*found);
        else lookup = std::move(found).error();
    }
    const bool has_copy = known || stored;

    SharedFetches<FetchedIndex>::Start start = [db = src.db, http = src.http, kind, rows = src.state.asset_rows,
                                                before = std::make_shared<const std::optional<std::string>>(stored)](
                                                   SharedFetches<FetchedIndex>::Publisher publisher) {
        return refresh_index(db, http, kind, rows, before, std::move(publisher));
    };
    using Wait = SharedFetches<FetchedIndex>::Wait;
    auto joining = src.state.indexes.join(url, start, has_copy ? Wait::AtMostPatience : Wait::UntilPublished);
    auto joined = co_await std::move(joining);
    if (joined.outcome && joined.outcome->ok()) co_return fetched_meta(joined);

    if (has_copy) {
        if (!stored) {
            auto finding = cache_find(src.db, CacheTable::AssetsMeta, id);
            auto found = co_await std::move(finding);
            if (found.ok()) stored = std::move(*found);
            else lookup = std::move(found).error();
        }
        if (stored) {
            if (auto index = read_cached(kind, *stored))
                co_return FetchedMeta{AssetsMeta{std::make_shared<const pelmora::AssetsIndex>(std::move(*index)), std::make_shared<const std::string>(std::move(*stored))},
                                      std::nullopt};
        }
        if (!joined.outcome) {
            // No copy after all: the service is waited for.
            auto waiting = src.state.indexes.join(url, start);
            joined = co_await std::move(waiting);
            if (joined.outcome && joined.outcome->ok()) co_return fetched_meta(joined);
        }
    }
    if (lookup) co_return std::move(*lookup);
    if (!joined.outcome) co_return Error::msg(kind.fetch_text + ": no answer");
    co_return std::move(*joined.outcome).error();
}

rt::Task<Result<AssetsMeta>> get_meta_with_bytes(const MetaSource& src, const pelmora::AssetIndex& asset_index) {
    auto fetched = co_await fetch_meta(src, asset_index);
    if (!fetched.ok()) co_return std::move(fetched).error();
    if (fetched->storing) co_await fetched->storing->join();
    co_return std::move(fetched->meta);
}

rt::Task<Result<pelmora::AssetsIndex>> get_meta(const MetaSource& src, const pelmora::VersionInfo& version) {
    auto meta = co_await get_meta_with_bytes(src, version.assetIndex);
    if (!meta.ok()) co_return std::move(meta).error();
    co_return *meta->index;
}

}  // namespace assets

}  // namespace tarnel::minecraft
