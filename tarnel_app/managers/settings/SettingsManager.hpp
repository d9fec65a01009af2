#pragma once
// The settings of the service: the single settings row of the database (the
// `AppConfiguration` row with id 0), which every subsystem reads as the
// settings record through `read_settings` and only this manager writes: whole patches from the UI
// through `set_settings`, single columns from the account code through `set` (SettingsColumn.hpp).
// The manager also holds what the storage and terms operations need: the
// runtime root, the client and address of the product's web services, the
// consent checksum fetched at start-up and the cleanup admission.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/settings/JavaProfileSync.hpp"
#include "tarnel_app/managers/settings/RuntimeWork.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/db/Records.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"

namespace tarnel::settings {

struct FESettings;
struct FESettingsUpdate;

class SettingsManager {
public:
    SettingsManager(std::filesystem::path runtime_path, net::HttpClient api_client, std::string base_api,
                    std::optional<std::string> latest_consent_sha);

    const std::filesystem::path& runtime_path() const { return runtime_path_; }
    const net::HttpClient& api_client() const { return api_client_; }
    const std::string& base_api() const { return base_api_; }
    const std::optional<std::string>& latest_consent_sha() const { return latest_consent_sha_; }

    // The system profile sync a patch runs; set with the other seams
    // (startup/AppBuilder.cpp install_managers).
    void set_java_profile_sync(std::shared_ptr<const JavaProfileSync> sync) { java_profile_sync_ = std::move(sync); }
    const std::shared_ptr<const JavaProfileSync>& java_profile_sync() const { return java_profile_sync_; }
    // Work the cache cleanup must not run under.
    RuntimeWork runtime_work;
    // True while a cache cleanup runs.
    std::atomic<bool> cache_cleanup_in_progress{false};
    // Serialises the read-modify-write of the seen onboarding tips.
    rt::AsyncMutex onboarding_tips_lock;
    // Held by a patch that sets xmx or xms from the check of the pair to its
    // write, so that two patches setting one each never store xms above xmx.
    rt::AsyncMutex memory_lock;

private:
    std::filesystem::path runtime_path_;
    net::HttpClient api_client_;
    std::string base_api_;
    std::optional<std::string> latest_consent_sha_;
    std::shared_ptr<const JavaProfileSync> java_profile_sync_;
};

// Longest free-text value a setting takes: a name picked in the UI (theme,
// language, an onboarding tip), and a command line (Java arguments, launch
// hooks, wrapper). Longer input is refused, so that no setting grows every
// answer that carries it.
inline constexpr std::size_t kMaxNameSettingBytes = 256;
inline constexpr std::size_t kMaxCommandSettingBytes = 16 * 1024;
// "the setting theme is longer than 256 bytes" when `value` is past `limit`.
Result<void> check_setting_length(std::string_view setting, std::string_view value, std::size_t limit);

// The settings row; "Can't find this key" when it is missing. Only for the
// columns that are no setting (the active account, the default groups) and the
// start-up's fatal path: settings are read through `read_settings`.
rt::Task<Result<repos::db::app_configuration::Data>> get_settings(ManagerRef<SettingsManager> self);

// The settings record, as the UI reads it: the settings row through `settings_from_row`.
rt::Task<Result<FESettings>> read_settings(ManagerRef<SettingsManager> self);

// Writes every field the patch carries in one transaction (the mod sources,
// the lengths of free-text values and the memory are checked first: a bad
// channel list, an over-long value, an xmx or xms that is not a positive
// number of MiB, or an xms above the xmx it would be stored with (the stored
// one when the patch sets only one of them) writes nothing), with the
// synchronisation of the system Java profiles when it turns their management
// on (a sync that fails writes nothing either), then publishes
// "settings.getSettings" and prints the close-warning line when the patch set it.
rt::Task<Result<void>> set_settings(ManagerRef<SettingsManager> self, FESettingsUpdate incoming_settings);

}  // namespace tarnel::settings
