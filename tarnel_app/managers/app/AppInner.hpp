#pragma once
// The one shared state of the service: every manager, the invalidation sender,
// the web client of the product's web services and the database client.
//
// The managers, the web client, the downloader and the running jobs are held
// through forward declarations, so this header stays light: a caller includes
// the header of what it uses (tarnel_net/http/HttpClient.hpp,
// tarnel_net/download/Downloader.hpp, tarnel_scheduler/RunningJobs.hpp, the
// manager's own). The managers are installed once while the state is built
// (tests install only those they use); reaching a manager that was never
// installed is a programming fault.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tarnel_app/domain/InvalidationEvent.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_scheduler/Broadcast.hpp"

namespace tarnel {

namespace net {
class Downloader;
class HttpClient;
}  // namespace net
namespace rt {
class RunningJobs;
}

namespace repos {
class DbClient;
}
namespace app {
class WebClients;
}
namespace settings {
class SettingsManager;
}
namespace java {
class JavaManager;
}
namespace minecraft {
class MinecraftManager;
}
namespace account {
class AccountManager;
}
namespace instance {
class InstanceManager;
}
namespace launch {
class LaunchManager;
}
namespace importer {
class InstanceImportManager;
}
namespace exports {
class InstanceExportManager;
}
namespace server {
class ServerManager;
}
namespace metadata {
class MetaCacheManager;
}
namespace metrics {
class MetricsManager;
}
namespace system_info {
class SystemInfoManager;
}
namespace modplatforms {
class ModplatformsManager;
}
namespace vtask {
class VisualTaskManager;
}

using InvalidationSender = rt::Broadcast<InvalidationEvent>::Sender;

namespace detail {
[[noreturn]] void missing_manager(const char* name);

template <class M>
M& installed(const std::shared_ptr<M>& slot, const char* name) {
    if (!slot) missing_manager(name);
    return *slot;
}
}  // namespace detail

struct AppInner {
    // Without a downloader: one with the default settings.
    AppInner(InvalidationSender sender, net::HttpClient web_client, std::shared_ptr<repos::DbClient> db_client);
    AppInner(InvalidationSender sender, net::HttpClient web_client, std::shared_ptr<repos::DbClient> db_client,
             net::Downloader downloader);
    ~AppInner();
    AppInner(const AppInner&) = delete;
    AppInner& operator=(const AppInner&) = delete;

    InvalidationSender invalidation_channel;
    net::HttpClient& web_client() { return *web_client_; }
    // What every other web client is built from (CorvaneClient.hpp); set
    // while the state is built.
    std::shared_ptr<const app::WebClients> web_clients;
    std::shared_ptr<repos::DbClient> db_client;
    // Every file download of the service (copies share its connections, host
    // pauses and the CurseForge key).
    net::Downloader& downloader() { return *downloader_; }

    std::filesystem::path runtime_path;
    std::string vxl_base_api;

    // The long jobs (installs, imports, exports, preparations, shares, cache
    // cleanups, deletions): the service's stop cancels and awaits them all.
    rt::RunningJobs& jobs() { return *jobs_; }

    // Publishes an invalidation of `key`'s answers (all of them when `args` is absent).
    void invalidate(QueryKey key, std::optional<Json> args = std::nullopt) const;

    // Installs a manager (once, while the state is built).
    void install(std::shared_ptr<settings::SettingsManager> m) { settings_ = std::move(m); }
    void install(std::shared_ptr<java::JavaManager> m) { java_ = std::move(m); }
    void install(std::shared_ptr<minecraft::MinecraftManager> m) { minecraft_ = std::move(m); }
    void install(std::shared_ptr<account::AccountManager> m) { account_ = std::move(m); }
    void install(std::shared_ptr<instance::InstanceManager> m) { instance_ = std::move(m); }
    void install(std::shared_ptr<server::ServerManager> m) { server_ = std::move(m); }
    void install(std::shared_ptr<metadata::MetaCacheManager> m) { meta_cache_ = std::move(m); }
    void install(std::shared_ptr<metrics::MetricsManager> m) { metrics_ = std::move(m); }
    void install(std::shared_ptr<system_info::SystemInfoManager> m) { system_info_ = std::move(m); }
    void install(std::shared_ptr<modplatforms::ModplatformsManager> m) { modplatforms_ = std::move(m); }
    void install(std::shared_ptr<vtask::VisualTaskManager> m) { visual_tasks_ = std::move(m); }
    void install(std::shared_ptr<launch::LaunchManager> m) { launch_ = std::move(m); }
    void install(std::shared_ptr<importer::InstanceImportManager> m) { instance_import_ = std::move(m); }
    void install(std::shared_ptr<exports::InstanceExportManager> m) { instance_export_ = std::move(m); }

    // The managers, each bound to `self` (this state's own handle).
    ManagerRef<settings::SettingsManager> settings_manager(const AppHandle& self) {
        return {detail::installed(settings_, "settings"), self};
    }
    ManagerRef<java::JavaManager> java_manager(const AppHandle& self) {
        return {detail::installed(java_, "java"), self};
    }
    ManagerRef<minecraft::MinecraftManager> minecraft_manager(const AppHandle& self) {
        return {detail::installed(minecraft_, "minecraft"), self};
    }
    ManagerRef<account::AccountManager> account_manager(const AppHandle& self) {
        return {detail::installed(account_, "account"), self};
    }
    ManagerRef<instance::InstanceManager> instance_manager(const AppHandle& self) {
        return {detail::installed(instance_, "instance"), self};
    }
    ManagerRef<server::ServerManager> server_manager(const AppHandle& self) {
        return {detail::installed(server_, "server"), self};
    }
    ManagerRef<metadata::MetaCacheManager> meta_cache_manager(const AppHandle& self) {
        return {detail::installed(meta_cache_, "metadata cache"), self};
    }
    ManagerRef<metrics::MetricsManager> metrics_manager(const AppHandle& self) {
        return {detail::installed(metrics_, "metrics"), self};
    }
    ManagerRef<system_info::SystemInfoManager> system_info_manager(const AppHandle& self) {
        return {detail::installed(system_info_, "system information"), self};
    }
    ManagerRef<modplatforms::ModplatformsManager> modplatforms_manager(const AppHandle& self) {
        return {detail::installed(modplatforms_, "mod platforms"), self};
    }
    ManagerRef<vtask::VisualTaskManager> visual_task_manager(const AppHandle& self) {
        return {detail::installed(visual_tasks_, "visual tasks"), self};
    }
    ManagerRef<launch::LaunchManager> launch_manager(const AppHandle& self) {
        return {detail::installed(launch_, "launch"), self};
    }
    ManagerRef<importer::InstanceImportManager> instance_import_manager(const AppHandle& self) {
        return {detail::installed(instance_import_, "import"), self};
    }
    ManagerRef<exports::InstanceExportManager> instance_export_manager(const AppHandle& self) {
        return {detail::installed(instance_export_, "instance export"), self};
    }

private:
    // Destroyed after the managers, before the other members.
    std::unique_ptr<net::HttpClient> web_client_;
    std::unique_ptr<net::Downloader> downloader_;
    std::unique_ptr<rt::RunningJobs> jobs_;

    // In the order the state holds them.
    std::shared_ptr<settings::SettingsManager> settings_;
    std::shared_ptr<java::JavaManager> java_;
    std::shared_ptr<minecraft::MinecraftManager> minecraft_;
    std::shared_ptr<account::AccountManager> account_;
    std::shared_ptr<instance::InstanceManager> instance_;
    std::shared_ptr<server::ServerManager> server_;
    std::shared_ptr<metadata::MetaCacheManager> meta_cache_;
    std::shared_ptr<metrics::MetricsManager> metrics_;
    std::shared_ptr<system_info::SystemInfoManager> system_info_;
    std::shared_ptr<modplatforms::ModplatformsManager> modplatforms_;
    std::shared_ptr<vtask::VisualTaskManager> visual_tasks_;
    std::shared_ptr<launch::LaunchManager> launch_;
    std::shared_ptr<importer::InstanceImportManager> instance_import_;
    std::shared_ptr<exports::InstanceExportManager> instance_export_;
};

}  // namespace tarnel
