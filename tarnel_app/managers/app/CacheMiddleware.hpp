#pragma once
// The response cache of the web clients, kept in the database's HTTPCache
// table and reached through a weak handle of the shared state.

#include <memory>
#include <optional>
#include <string>

#include "tarnel_net/http/CacheMiddleware.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/Locked.hpp"

namespace tarnel {
struct AppInner;
}

namespace tarnel::app {

// A weak handle of the shared state that exists before the state does: the
// clients built for the state take it, and it is bound once the state is
// complete.
class WeakApp {
public:
    void bind(const std::shared_ptr<AppInner>& app);
    // None before `bind` and after the state is gone.
    std::shared_ptr<AppInner> lock() const;

private:
    rt::Locked<std::weak_ptr<AppInner>> app_;
};

// The answers of the response cache as rows of the HTTPCache table: a lookup
// is a find-first on the URL; a store replaces the URL's row in one batch.
class DbHttpCacheStore final : public net::HttpCacheStore {
public:
    explicit DbHttpCacheStore(std::shared_ptr<repos::DbClient> db) : db_(std::move(db)) {}

    rt::Task<Result<std::optional<net::CachedResponse>>> find(std::string url) override;
    rt::Task<Result<void>> store(std::string url, net::CachedResponse response) override;
    // Updates the row's expiry and validators in place; replaces it when the
    // URL has no row.
    rt::Task<Result<void>> renew(std::string url, net::CachedResponse response) override;
    rt::Task<Result<void>> drop(std::string url) override;

private:
    std::shared_ptr<repos::DbClient> db_;
};

namespace cache_middleware {

// Appends the response cache as the last layer and builds the client. A
// request through it after the state is gone (or before it is bound) is
// fatal: "App was dropped before its final usage".
net::HttpClient new_client(std::shared_ptr<WeakApp> app, net::HttpClientBuilder builder);

}  // namespace cache_middleware
}  // namespace tarnel::app
