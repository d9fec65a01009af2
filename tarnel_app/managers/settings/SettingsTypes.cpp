/*
 * Defines the special members of both settings records out of line.
 */
#include "tarnel_app/managers/settings/SettingsTypes.hpp"

namespace tarnel::settings {

TARNEL_DEFAULT_SPECIAL_MEMBERS(FESettings);
TARNEL_DEFAULT_SPECIAL_MEMBERS(FESettingsUpdate);

}  // namespace tarnel::settings
