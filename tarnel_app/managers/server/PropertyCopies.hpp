#pragma once
// A server's row holds copies of values of its server.properties (the port,
// the MOTD, the player limit, the online mode), which is their one truth: the
// file is what the server runs with. A start makes each row agree with its
// file before the servers are listed, so that a change cut short between the
// file and its row (the service killed), or a file edited while the service
// was stopped, never leaves the listing behind the file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/server/Properties.hpp"
#include "tarnel_app/managers/server/ServerManager.hpp"
#include "tarnel_repos/db/Server.hpp"

namespace tarnel::server {

// The values of server.properties a row keeps copies of: each one none when
// the file does not hold it or it does not read as its column (a port out of
// range, a MOTD longer than kMaxServerTextBytes or not UTF-8). The one reading
// of those keys, for a load, a folder listed again and an edit.
struct PropertyValues {
    std::optional<std::int32_t> port;
    std::optional<std::string> motd;
    std::optional<std::int32_t> max_players;
    std::optional<bool> online_mode;
};
PropertyValues property_values(const PropertyMap& properties);
// The columns that set what `values` holds.
std::vector<repos::db::server::SetParam> property_columns(const PropertyValues& values);

// The columns of `row` that differ from what `properties` holds (a value
// the file does not hold, or cannot be read as the column, leaves its column).
std::vector<repos::db::server::SetParam> property_copy_changes(const repos::db::server::Data& row,
                                                               const PropertyMap& properties);

// Updates each row of `rows` whose copies differ from its server.properties
// (read as the server's own file, a missing or unreadable one changes
// nothing); each change is logged.
rt::Task<void> copy_properties_to_rows(AppHandle app, std::vector<repos::db::server::Data> rows);

}  // namespace tarnel::server
