#pragma once
// The one shared state of the service: every manager, the invalidation sender,
// the web client of the product's web services and the database client.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tarnel_app/domain/InvalidationEvent.hpp"
#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_scheduler/Broadcast.hpp"

namespace tarnel {

using InvalidationSender = rt::Broadcast<InvalidationEvent>::Sender;

struct AppInner {
    explicit AppInner(InvalidationSender sender) : invalidation_channel(std::move(sender)) {}

    // Managers join here in their fixed order (settings, Java, version metadata,
    // accounts, ...) as their subsystems become part of the service.
    InvalidationSender invalidation_channel;
    net::HttpClient web_client;

    std::filesystem::path runtime_path;
    std::string vxl_base_api;

    // Publishes an invalidation of `key`'s answers (all of them when `args` is absent).
    void invalidate(QueryKey key, std::optional<Json> args = std::nullopt) const;

    // Builds the state and runs the start-up steps that must precede serving.
    static rt::Task<AppHandle> create(std::filesystem::path runtime_path, std::string vxl_base_api,
                                      InvalidationSender invalidation_channel);
};

}  // namespace tarnel
