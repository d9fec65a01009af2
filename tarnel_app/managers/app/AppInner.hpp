#pragma once
// The one shared state of the service: every manager, the invalidation sender,
// the web client of the product's web services and the database client.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tarnel_app/domain/InvalidationEvent.hpp"
#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_app/managers/account/AccountManager.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/Broadcast.hpp"

namespace tarnel {

using InvalidationSender = rt::Broadcast<InvalidationEvent>::Sender;

struct AppInner {
    AppInner(SettingsManager settings, InvalidationSender sender, net::HttpClient web_client,
             std::shared_ptr<repos::DbClient> db_client)
        : settings_manager_(std::move(settings)),
          invalidation_channel(std::move(sender)),
          web_client(std::move(web_client)),
          db_client(std::move(db_client)),
          account_manager_(this->web_client, "") {}

private:
    // Managers in their fixed order (settings, Java, version metadata, accounts,
    // ...); each joins as its subsystem becomes part of the service.
    SettingsManager settings_manager_;
    JavaManager java_manager_;
    MinecraftManager minecraft_manager_;

public:
    InvalidationSender invalidation_channel;
    net::HttpClient web_client;
    std::shared_ptr<repos::DbClient> db_client;

    std::filesystem::path runtime_path;
    std::string vxl_base_api;

    // Publishes an invalidation of `key`'s answers (all of them when `args` is absent).
    void invalidate(QueryKey key, std::optional<Json> args = std::nullopt) const;

    ManagerRef<SettingsManager> settings_manager(const AppHandle& self) { return {settings_manager_, self}; }
    ManagerRef<JavaManager> java_manager(const AppHandle& self) { return {java_manager_, self}; }
    ManagerRef<MinecraftManager> minecraft_manager(const AppHandle& self) { return {minecraft_manager_, self}; }
    // The visual task registry; `self` is this state's own handle.
    ManagerRef<VisualTaskManager> visual_task_manager(const AppHandle& self) { return {visual_task_manager_, self}; }
    ManagerRef<account::AccountManager> account_manager(const AppHandle& self) { return {account_manager_, self}; }
    ManagerRef<InstanceManager> instance_manager(const AppHandle& self) { return {instance_manager_, self}; }

    // Builds the state and runs the start-up steps that must precede serving.
    static rt::Task<AppHandle> create(std::filesystem::path runtime_path, std::string vxl_base_api,
                                      InvalidationSender invalidation_channel);

private:
    VisualTaskManager visual_task_manager_;
    account::AccountManager account_manager_;
    InstanceManager instance_manager_;
};

}  // namespace tarnel
