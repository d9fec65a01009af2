/*
 * Keeps the web clients' cached answers in a database table keyed by URL and reaches that database
 * through a weak handle. new_client gives the cache layer a function that locks the handle when
 * the store is asked for, so a client can be built before the shared state exists and does not
 * keep it alive. Each store operation awaits its query and passes a database error on as its own
 * result.
 */
#include "tarnel_app/managers/app/CacheMiddleware.hpp"

#include "tarnel_app/fatal.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_repos/db/HttpCache.hpp"

namespace tarnel::app {

namespace hc = repos::db::http_cache;

void WeakApp::bind(const std::shared_ptr<AppInner>& app) {
    *app_.lock() = app;
}

std::shared_ptr<AppInner> WeakApp::lock() const {
    // The first lock() guards the handle against a concurrent bind; the second turns the weak
    // pointer into an owner, or null when there is none.
    return app_.lock()->lock();
}

rt::Task<Result<std::optional<net::CachedResponse>>> DbHttpCacheStore::find(std::string url) {
    auto query = db_->http_cache().find_first({hc::url.equals(std::move(url))});
    auto row = co_await query.exec();
    if (!row.ok()) co_return std::move(row).error();
    // A miss is a successful empty result, so callers can tell it from a failed query.
    if (!*row) co_return std::optional<net::CachedResponse>();
    hc::Data& d = **row;
    net::CachedResponse out;
    out.status = d.status_code;
    out.body.assign(d.data.begin(), d.data.end());
    out.expires_at = d.expires_at;
    out.last_modified = std::move(d.last_modified);
    out.etag = std::move(d.etag);
    co_return std::optional<net::CachedResponse>(std::move(out));
}

rt::Task<Result<void>> DbHttpCacheStore::store(std::string url, net::CachedResponse response) {
    auto table = db_->http_cache();
    // The URL is still needed for the new row, so it is moved only in create below.
    auto remove = table.delete_many({hc::url.equals(url)});
    std::vector<hc::SetParam> further{hc::expires_at.set(response.expires_at),
                                      hc::last_modified.set(std::move(response.last_modified)),
                                      hc::etag.set(std::move(response.etag))};
    // Only last_modified and etag have been moved out of response, so status and body are still
    // whole here.
    auto create = table.create(std::move(url), response.status,
                               repos::Bytes(response.body.begin(), response.body.end()), std::move(further));
    auto batch = db_->_batch(std::move(remove), std::move(create));
    auto done = co_await std::move(batch);
    if (!done.ok()) co_return std::move(done).error();
    co_return ok();
}

rt::Task<Result<void>> DbHttpCacheStore::renew(std::string url, net::CachedResponse response) {
    // The validators are copied, not moved: when no row matches, store below needs the whole
    // response.
    std::vector<hc::SetParam> set{hc::expires_at.set(response.expires_at), hc::last_modified.set(response.last_modified),
                                  hc::etag.set(response.etag)};
    auto update = db_->http_cache().update_many({hc::url.equals(url)}, std::move(set));
    auto updated = co_await update.exec();
    if (!updated.ok()) co_return std::move(updated).error();
    if (*updated > 0) co_return ok();
    auto replace = store(std::move(url), std::move(response));
    co_return co_await std::move(replace);
}

rt::Task<Result<void>> DbHttpCacheStore::drop(std::string url) {
    auto remove = db_->http_cache().delete_many({hc::url.equals(std::move(url))});
    auto removed = co_await remove.exec();
    if (!removed.ok()) co_return std::move(removed).error();
    co_return ok();
}

namespace cache_middleware {

net::HttpClient new_client(std::shared_ptr<WeakApp> app, net::HttpClientBuilder builder) {
    auto store = [app = std::move(app)]() -> std::shared_ptr<net::HttpCacheStore> {
        auto state = app->lock();
        if (!state) fatal("App was dropped before its final usage");
        // The state is owned only until this function returns; the store holds on to the database
        // client alone.
        return std::make_shared<DbHttpCacheStore>(state->db_client);
    };
    builder.with(std::make_shared<net::CacheMiddleware>(std::move(store)));
    return builder.build();
}

}  // namespace cache_middleware
}  // namespace tarnel::app
