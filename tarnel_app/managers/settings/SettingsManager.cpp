#include "tarnel_app/managers/settings/SettingsManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_repos/DbClient.hpp"

namespace tarnel::settings {

SettingsManager::SettingsManager(std::filesystem::path runtime_path, net::HttpClient web_client,
                                 std::string vxl_base_api, std::optional<std::string> latest_consent_sha)
    : runtime_path_(std::move(runtime_path)),
      web_client_(std::move(web_client)),
      vxl_base_api_(std::move(vxl_base_api)),
      latest_consent_sha_(std::move(latest_consent_sha)) {}

rt::Task<Result<repos::db::app_configuration::Data>> get_settings(ManagerRef<SettingsManager> self) {
    auto query = self.app->db_client->app_configuration().find_first({});
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return Error::msg("the settings row is missing");
    co_return std::move(*row);
}

}  // namespace tarnel::settings
