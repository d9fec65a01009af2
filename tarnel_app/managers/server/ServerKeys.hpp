/*
 * Pairs each query's short name with its full procedure path, so that code changing servers marks
 * stale queries through shared constants instead of repeated strings.
 */
#pragma once
// Procedure keys the server manager invalidates.

#include "tarnel_app/domain/InvalidationEvent.hpp"

namespace tarnel::server::keys {

inline constexpr QueryKey kGetAllServers{"getAllServers", "server.getAllServers"};
inline constexpr QueryKey kGetServerDetails{"getServerDetails", "server.getServerDetails"};
inline constexpr QueryKey kGetGroups{"getGroups", "server.getGroups"};
inline constexpr QueryKey kGetServerAddons{"getServerAddons", "server.getServerAddons"};

}  // namespace tarnel::server::keys
