#pragma once
// The settings of the service: the single settings row of the database.

#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"

namespace tarnel::settings {

class SettingsManager {
public:
    SettingsManager(std::filesystem::path runtime_path, net::HttpClient web_client, std::string vxl_base_api,
                    std::optional<std::string> latest_consent_sha);

    const std::filesystem::path& runtime_path() const { return runtime_path_; }
    const std::optional<std::string>& latest_consent_sha() const { return latest_consent_sha_; }

private:
    std::filesystem::path runtime_path_;
    net::HttpClient web_client_;
    std::string vxl_base_api_;
    std::optional<std::string> latest_consent_sha_;
};

// The settings row; an error when the database fails or the row is missing.
rt::Task<Result<repos::db::app_configuration::Data>> get_settings(ManagerRef<SettingsManager> self);

}  // namespace tarnel::settings
