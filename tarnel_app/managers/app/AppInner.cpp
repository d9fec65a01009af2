#include "tarnel_app/managers/app/AppInner.hpp"

#include <cstdio>
#include <cstdlib>

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel {

AppInner::AppInner(InvalidationSender sender, net::HttpClient web_client, std::shared_ptr<repos::DbClient> db_client)
    : AppInner(std::move(sender), std::move(web_client), std::move(db_client), net::Downloader()) {}

AppInner::AppInner(InvalidationSender sender, net::HttpClient web_client, std::shared_ptr<repos::DbClient> db_client,
                   net::Downloader downloader)
    : invalidation_channel(std::move(sender)),
      db_client(std::move(db_client)),
      web_client_(std::make_unique<net::HttpClient>(std::move(web_client))),
      downloader_(std::make_unique<net::Downloader>(std::move(downloader))),
      jobs_(std::make_unique<rt::RunningJobs>()) {}

AppInner::~AppInner() = default;

void AppInner::invalidate(QueryKey key, std::optional<Json> args) const {
    auto sent = invalidation_channel.send(InvalidationEvent{std::string(key.full_key), std::move(args)});
    // No stream connected (the UI not there yet, or gone): nobody needed the event.
    if (!sent.ok())
        TLOG_DEBUG("tarnel_app::managers::app", "Error sending invalidation request: {}", sent.error().display());
}

namespace detail {
void missing_manager(const char* name) {
    std::fprintf(stderr, "the %s manager is not installed in the shared state\n", name);
    std::abort();
}
}  // namespace detail

}  // namespace tarnel
