#pragma once
// The response cache of the web clients: GET answers kept per URL in a store
// (the database's HTTP cache table), served while fresh and revalidated with
// their validators otherwise.
//
// - A request with the header "avoid-caching" (any value) has it removed and
//   goes to the network; nothing is looked up or stored for it.
// - Other methods, GETs whose body goes to a sink, and GETs carrying
//   credentials (an "Authorization" header) pass through untouched: the
//   store is keyed by URL alone.
// - A GET is answered from the store while its row's expiry lies ahead. A row
//   past it (or without one) that has an etag or last-modified value makes the
//   request conditional; a 304 is answered with the stored status and body.
// - A 2xx answer of at most 1 MiB is stored unless "cache-control" says
//   "no-store", and only when it can be reused: with "max-age" it is fresh
//   until then ("no-cache" makes it due at once), without it it is kept only
//   with an etag or last-modified to revalidate (due at once; no expiry when
//   the server confirmed the validators the row already had).
// - A GET whose extensions hold `KeepAnswer` has its 2xx answer stored
//   whatever its headers say (no "max-age", no validators, "no-store"), up to
//   the size it names: a document its caller keeps as its own copy. Without a
//   "max-age" that allows it, such a row is never served unasked.
// - An answer whose row would be the one already kept is not written again.
// - Only a document that reads is kept, and only a kept one that reads is
//   used. A GET whose extensions hold `ReadsAs` names the document its answer
//   must read as. Without it, a request whose Accept names JSON types only
//   must get JSON, and a web page (an HTML Content-Type, or a body that begins
//   as one) stands in for what was asked unless the Accept names HTML by its
//   type: a captive portal's sign-in page. A 2xx answer that does not read so,
//   whose Content-Type the Accept does not name, or that claims JSON and does
//   not parse, is not stored (nor its validators; a row kept before stays).
//   A row is served fresh, or made the copy a 304 confirms, only once its
//   body reads so (a body this cache has read for that URL before is not read
//   again: the caller reads it); one that does not is dropped and the request
//   asked without conditions.
// A lookup failure fails the request; a store failure is logged and dropped.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpMiddleware.hpp"

namespace tarnel::net {

inline constexpr std::string_view kAvoidCachingHeader = "avoid-caching";
inline constexpr std::size_t kMaxCachedBody = 1 << 20;

// In a request's extensions: its answer is kept as described above.
struct KeepAnswer {
    std::size_t max_bytes = std::size_t{64} << 20;
};

// In a request's extensions: the document its answer must read as (see
// above). `read` is given every 2xx body of the network and a kept one before
// it is used, unless the cache has read that kept body before; when it was
// given any, the last body it was given is the one handed back.
// DocumentReading is the caller's side.
struct ReadsAs {
    std::function<Result<void>(std::string_view body)> read;
};

// Names in `ext` the document that `parse` reads, and gives the caller the
// document an answer reads as, parsed once: by the cache, or here when the
// cache did not read it (a client without the cache, a request it passed).
template <class T>
class DocumentReading {
public:
    using Parse = Result<T> (*)(std::string_view);

    DocumentReading(Extensions& ext, Parse parse) : parse_(parse) {
        ext.insert(ReadsAs{[parse, slot = slot_](std::string_view body) -> Result<void> {
            slot->emplace(parse(body));
            if (!(*slot)->ok()) return (*slot)->error();
            return ok();
        }});
    }

    // The cache's reading of the 2xx body it handed back, if it made one.
    std::optional<Result<T>> take() {
        std::optional<Result<T>> out = std::move(*slot_);
        slot_->reset();
        return out;
    }
    // What `body`, a 2xx body handed back for the request, reads as.
    Result<T> read(std::string_view body) {
        if (auto read = take()) return std::move(*read);
        return parse_(body);
    }

private:
    Parse parse_;
    std::shared_ptr<std::optional<Result<T>>> slot_ = std::make_shared<std::optional<Result<T>>>();
};

// One kept answer.
struct CachedResponse {
    int status = 0;
    std::string body;
    // Served without asking the server until then; none: always revalidated.
    std::optional<std::chrono::system_clock::time_point> expires_at;
    std::optional<std::string> last_modified;
    std::optional<std::string> etag;

    bool operator==(const CachedResponse&) const = default;
};

// Where the answers are kept, one per URL.
class HttpCacheStore {
public:
    virtual ~HttpCacheStore() = default;
    virtual rt::Task<Result<std::optional<CachedResponse>>> find(std::string url) = 0;
    // Replaces whatever was kept for `url`.
    virtual rt::Task<Result<void>> store(std::string url, CachedResponse response) = 0;
    // The server confirmed `url`'s kept answer: keeps its new expiry and
    // validators. `response` is the whole answer, for a store that can only
    // replace, or that no longer holds the row.
    virtual rt::Task<Result<void>> renew(std::string url, CachedResponse response) {
        return store(std::move(url), std::move(response));
    }
    // Forgets what was kept for `url`.
    virtual rt::Task<Result<void>> drop(std::string url) = 0;
};

class CacheMiddleware final : public HttpMiddleware {
public:
    // Asked for the store on each request that uses it, so the store's owner
    // may be completed after the client is built.
    using StoreProvider = std::function<std::shared_ptr<HttpCacheStore>()>;

    explicit CacheMiddleware(StoreProvider store);

    rt::Task<Result<HttpResponse>> handle(HttpRequest& req, Extensions& ext, Next next) override;

private:
    class ReadRows;

    StoreProvider store_;
    std::shared_ptr<ReadRows> read_rows_;
};

// Cache-control directives of an answer that the cache obeys.
struct CacheDirectives {
    bool no_store = false;
    bool no_cache = false;
    std::optional<std::chrono::seconds> max_age;
};
CacheDirectives parse_cache_control(std::string_view value);

}  // namespace tarnel::net
