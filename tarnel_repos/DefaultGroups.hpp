#pragma once
// The default groups of the library on a plain connection (the start-up
// repair runs before the query client exists): the instance group the
// settings record, and the server group new servers join. A group that is
// gone is made again; a settings row made again keeps the default group that
// is there (the oldest group of the default name).

#include <cstdint>
#include <optional>
#include <string_view>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::repos {

class Connection;

inline constexpr std::string_view kDefaultInstanceGroupName = "localize\xE2\x9E\xBD" "default";
inline constexpr std::string_view kDefaultServerGroupName = "Default";

// The oldest instance group of the default name; none when there is none.
Result<std::optional<std::int64_t>> named_default_instance_group(Connection& c);
// The default instance group: the one the settings row records when it
// exists, else the oldest of the default name, else a new one (after the
// others); recorded in the settings row (when there is one) if it was not.
Result<std::int64_t> ensure_default_instance_group(Connection& c);
// The server group new servers join: the recorded one when it exists, else
// the first in the library's order, else a new one of the default name.
Result<std::int64_t> ensure_default_server_group(Connection& c);

}  // namespace tarnel::repos
