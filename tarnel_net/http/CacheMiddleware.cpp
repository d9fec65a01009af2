#include "tarnel_net/http/CacheMiddleware.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <unordered_map>

#include "tarnel_core/Json.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Trim.hpp"
#include "tarnel_scheduler/Locked.hpp"

namespace tarnel::net {
namespace {

using SysClock = std::chrono::system_clock;

std::string joined(const HttpHeaders& headers, std::string_view name) {
    std::string out;
    for (const auto& v : headers.get_all(name)) {
        if (!out.empty()) out += ',';
        out += v;
    }
    return out;
}

// The stored answer as the caller's response.
HttpResponse rebuild(const CachedResponse& cached, std::string url, HttpHeaders headers = {}) {
    HttpResponse res;
    res.status = cached.status;
    res.body = cached.body;
    res.url = std::move(url);
    res.headers = std::move(headers);
    res.headers.remove("content-length");
    res.headers.remove("content-encoding");
    res.headers.remove("transfer-encoding");
    return res;
}

// What to keep of a 2xx answer; none when it is not worth keeping (and its
// caller did not ask to keep it).
std::optional<CachedResponse> keepable(const HttpResponse& res, const KeepAnswer* asked) {
    const CacheDirectives cc = parse_cache_control(joined(res.headers, "cache-control"));
    if (res.body.size() > (asked ? asked->max_bytes : kMaxCachedBody)) return std::nullopt;
    if (cc.no_store && !asked) return std::nullopt;
    CachedResponse out;
    out.status = res.status;
    out.etag = res.headers.get("etag");
    out.last_modified = res.headers.get("last-modified");
    // Without a lifetime the answer is revalidated at each use, and has no
    // expiry: a renewal by an unchanged 304 then writes nothing, where a row
    // whose expiry changes is written whole, body and all.
    if (cc.max_age && !cc.no_cache && !cc.no_store) {
        out.expires_at = SysClock::now() + *cc.max_age;
    } else if (!out.etag && !out.last_modified) {
        if (!asked) return std::nullopt;  // could never be reused
        // Kept for its caller, asked for again every time.
    }
    out.body = res.body;
    return out;
}

// The media type of a Content-Type or an Accept item, lower case, without parameters.
std::string media_type(std::string_view value) {
    std::string out(text::trim_ascii(value.substr(0, value.find(';'))));
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool claims_json(std::string_view type) { return type == "application/json" || type.ends_with("+json"); }
bool claims_html(std::string_view type) { return type == "text/html" || type == "application/xhtml+xml"; }

// How an Accept names a type: through "*/*" (or no Accept at all), or by the
// type itself or its family ("text/*").
enum class Naming { Any, ByName };

// Whether the request's Accept names `type`, and how.
std::optional<Naming> accepted(const HttpRequest& req, const std::string& type) {
    const std::string accept = joined(req.headers, "accept");
    if (text::trim_ascii(accept).empty()) return Naming::Any;
    const std::string family = type.substr(0, type.find('/')) + "/*";
    std::optional<Naming> out;
    std::string_view rest = accept;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string item = media_type(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (item == type || item == family) return Naming::ByName;
        if (item == "*/*") out = Naming::Any;
    }
    return out;
}

// Whether the request's Accept names JSON types only.
bool accepts_json_only(const HttpRequest& req) {
    const std::string accept = joined(req.headers, "accept");
    std::string_view rest = accept;
    bool any = false;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string item = media_type(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (item.empty()) continue;
        if (!claims_json(item)) return false;
        any = true;
    }
    return any;
}

// Whether `body` begins as a web page does.
bool looks_like_a_page(std::string_view body) {
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    body = text::trim_ascii(body.substr(0, 256));
    std::string head(body.substr(0, 14));
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    return head.starts_with("<!doctype html") || head.starts_with("<html");
}

// Whether a body, kept or from the network, reads as the document its request
// names; without one, what can be told from the request alone: a request that
// accepts JSON only gets JSON, and a web page stands in for what was asked (a
// captive portal's sign-in page, a proxy's notice) unless the request asked
// for a page by its type.
Result<void> reads_as_asked(const HttpRequest& req, const ReadsAs* reads, std::string_view body) {
    if (reads) return reads->read(body);
    if (accepts_json_only(req) && !nlohmann::json::accept(body))
        return Error::msg("the body does not parse as JSON, the only type the request accepts");
    if (looks_like_a_page(body) && accepted(req, "text/html") != Naming::ByName)
        return Error::msg("a web page, which the request did not ask for");
    return ok();
}

// Whether a 2xx body reads as what it is: as asked (above), and as what its
// Content-Type claims, among what the request accepts.
Result<void> reads_as_claimed(const HttpRequest& req, const ReadsAs* reads, const HttpResponse& res) {
    if (auto asked = reads_as_asked(req, reads, res.body); !asked.ok() || reads) return asked;
    const auto content_type = res.headers.get("content-type");
    if (!content_type) return ok();
    const std::string type = media_type(*content_type);
    const auto naming = accepted(req, type);
    if (!naming) return Error::msg("answered " + type + ", which the request does not accept");
    if (claims_html(type) && naming != Naming::ByName) return Error::msg("answered a web page, which the request did not ask for");
    if (claims_json(type) && !nlohmann::json::accept(res.body)) return Error::msg("the body does not parse as JSON");
    return ok();
}

enum class Keep { Replace, Renew };

rt::Task<void> keep(std::shared_ptr<HttpCacheStore> store, std::string url, CachedResponse response,
                    Keep how = Keep::Replace) {
    auto write = how == Keep::Renew ? store->renew(url, std::move(response)) : store->store(url, std::move(response));
    auto stored = co_await std::move(write);
    if (!stored.ok())
        TLOG_WARN("tarnel_net::http::cache", "Failed to cache the response of {}: {}", url,
                  stored.error().display_chain());
}

}  // namespace

// The kept rows this cache has read, by URL: the hash of the body it read, and
// whether it read it as a named document. A row found with that body again is
// not read again (an asset index is large) for a request that names no
// document, or for one that does once it was read as one; any other body is.
// At most kMax URLs.
class CacheMiddleware::ReadRows {
public:
    enum class As { Asked, Document };

    bool holds(const std::string& url, std::string_view body, As as) {
        auto rows = rows_.lock();
        auto it = rows->find(url);
        return it != rows->end() && it->second.hash == std::hash<std::string_view>{}(body) &&
               (as == As::Asked || it->second.as == As::Document);
    }
    void add(const std::string& url, std::string_view body, As as) {
        const std::size_t hash = std::hash<std::string_view>{}(body);
        auto rows = rows_.lock();
        if (rows->size() >= kMax && !rows->contains(url)) rows->clear();
        auto& row = (*rows)[url];
        if (row.hash != hash) row.as = As::Asked;
        row.hash = hash;
        if (as == As::Document) row.as = As::Document;
    }
    void forget(const std::string& url) { rows_.lock()->erase(url); }

private:
    struct Read {
        std::size_t hash = 0;
        As as = As::Asked;
    };
    static constexpr std::size_t kMax = 4096;
    rt::Locked<std::unordered_map<std::string, Read>> rows_;
};

CacheMiddleware::CacheMiddleware(StoreProvider store)
    : store_(std::move(store)), read_rows_(std::make_shared<ReadRows>()) {}

CacheDirectives parse_cache_control(std::string_view value) {
    CacheDirectives out;
    while (!value.empty()) {
        const auto comma = value.find(',');
        std::string_view item = text::trim_ascii(value.substr(0, comma));
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        const auto eq = item.find('=');
        std::string name(text::trim_ascii(item.substr(0, eq)));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string_view arg =
            eq == std::string_view::npos ? std::string_view() : text::trim_ascii(item.substr(eq + 1));
        if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') arg = arg.substr(1, arg.size() - 2);
        if (name == "no-store") {
            out.no_store = true;
        } else if (name == "no-cache") {
            out.no_cache = true;
        } else if (name == "max-age") {
            std::int64_t secs = 0;
            auto [p, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), secs);
            if (ec == std::errc::result_out_of_range) secs = std::int64_t{1} << 31;
            else if (ec != std::errc() || p != arg.data() + arg.size() || secs < 0) continue;
            // An invalid or repeated max-age makes the answer due at once.
            if (out.max_age) out.max_age = std::chrono::seconds(0);
            else out.max_age = std::chrono::seconds(std::min<std::int64_t>(secs, std::int64_t{1} << 31));
        }
    }
    return out;
}

rt::Task<Result<HttpResponse>> CacheMiddleware::handle(HttpRequest& req, Extensions& ext, Next next) {
    if (req.headers.remove(kAvoidCachingHeader) > 0) co_return co_await next(req, ext);
    if (req.method != HttpMethod::Get || req.sink) co_return co_await next(req, ext);
    // An answer for one credential is nobody else's: the store is keyed by URL alone.
    if (req.headers.contains("Authorization")) co_return co_await next(req, ext);

    std::shared_ptr<HttpCacheStore> store = store_();
    const std::string url = req.url;
    auto found = co_await store->find(url);
    if (!found.ok()) co_return std::move(found).error().context("Failed to read the HTTP cache");
    std::optional<CachedResponse> row = std::move(found).value();
    const ReadsAs* reads = ext.get<ReadsAs>();

    const bool fresh = row && row->expires_at && *row->expires_at > SysClock::now();
    // The caller's own conditions stay untouched.
    const bool own = req.headers.contains("if-none-match") || req.headers.contains("if-modified-since");
    const auto as = reads ? ReadRows::As::Document : ReadRows::As::Asked;
    if (row && (fresh || (!own && (row->etag || row->last_modified))) && !read_rows_->holds(url, row->body, as)) {
        // Only a kept document that reads is served or revalidated.
        if (auto read = reads_as_asked(req, reads, row->body); read.ok()) {
            read_rows_->add(url, row->body, as);
        } else {
            TLOG_WARN("tarnel_net::http::cache", "The kept answer of {} does not read, dropping it: {}", url,
                      read.error().display());
            read_rows_->forget(url);
            auto dropping = store->drop(url);
            if (auto dropped = co_await std::move(dropping); !dropped.ok())
                TLOG_WARN("tarnel_net::http::cache", "Failed to drop the kept answer of {}: {}", url,
                          dropped.error().display_chain());
            row.reset();
        }
    }

    bool conditional = false;
    if (row) {
        if (fresh) co_return rebuild(*row, url);
        if (!own && row->etag) {
            req.headers.set("If-None-Match", *row->etag);
            conditional = true;
        }
        if (!own && row->last_modified) {
            req.headers.set("If-Modified-Since", *row->last_modified);
            conditional = true;
        }
    }

    auto sent = co_await next(req, ext);
    if (!sent.ok()) co_return sent;
    HttpResponse& res = *sent;

    if (res.status == 304 && conditional) {
        // Still valid: the kept answer, with the server's new freshness. Only
        // that is written back, not the body.
        const CacheDirectives cc = parse_cache_control(joined(res.headers, "cache-control"));
        std::optional<std::string> etag = res.headers.get("etag");
        std::optional<std::string> last_modified = res.headers.get("last-modified");
        HttpResponse answer = rebuild(*row, res.url.empty() ? url : res.url, std::move(res.headers));
        auto expires_at = cc.max_age && !cc.no_cache ? std::optional(SysClock::now() + *cc.max_age) : std::nullopt;
        const bool changed = expires_at || row->expires_at || (etag && etag != row->etag) ||
                             (last_modified && last_modified != row->last_modified);
        CachedResponse renewed = std::move(*row);
        if (etag) renewed.etag = std::move(etag);
        if (last_modified) renewed.last_modified = std::move(last_modified);
        renewed.expires_at = expires_at;
        if (changed && !cc.no_store) co_await keep(store, answer.url, std::move(renewed), Keep::Renew);
        co_return answer;
    }

    if (res.is_success()) {
        const std::string where = res.url.empty() ? url : res.url;
        if (auto read = reads_as_claimed(req, reads, res); !read.ok()) {
            TLOG_WARN("tarnel_net::http::cache", "Not keeping the answer of {}: {}", where, read.error().display());
            co_return sent;
        }
        auto kept = keepable(res, ext.get<KeepAnswer>());
        if (!kept) co_return sent;
        read_rows_->add(where, kept->body, as);
        if (!(row && where == url && *row == *kept)) co_await keep(store, where, std::move(*kept));
    }
    co_return sent;
}

}  // namespace tarnel::net
