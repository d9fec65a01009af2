#pragma once
// Writes of single columns of the settings row, for the code that owns a column
// that is no setting; apart from SettingsManager.hpp because a column write is a
// query parameter, which brings the table's queries.

#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_repos/db/AppConfiguration.hpp"

namespace tarnel::settings {

// Writes one column of the settings row; publishes nothing.
rt::Task<Result<void>> set(ManagerRef<SettingsManager> self, repos::db::app_configuration::SetParam value);

}  // namespace tarnel::settings
