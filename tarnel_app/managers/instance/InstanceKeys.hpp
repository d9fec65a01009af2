#pragma once
// Procedure keys the instance manager invalidates.

#include "tarnel_app/domain/InvalidationEvent.hpp"

namespace tarnel::instance::keys {

inline constexpr QueryKey kGetGroups{"getGroups", "instance.getGroups"};
inline constexpr QueryKey kGetAllInstances{"getAllInstances", "instance.getAllInstances"};
inline constexpr QueryKey kGetInstanceDetails{"getInstanceDetails", "instance.getInstanceDetails"};
inline constexpr QueryKey kDeleteInstanceFailed{"deleteInstanceFailed", "instance.deleteInstanceFailed"};
inline constexpr QueryKey kGetLogs{"getLogs", "instance.getLogs"};
inline constexpr QueryKey kGetInstanceMods{"getInstanceMods", "instance.getInstanceMods"};
inline constexpr QueryKey kGetModpackInfo{"getModpackInfo", "instance.getModpackInfo"};

}  // namespace tarnel::instance::keys
