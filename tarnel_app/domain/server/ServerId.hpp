#pragma once
// The ids of a dedicated server and of a server group: the row ids of their
// database rows; on the wire bare numbers.

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

#include "tarnel_core/serde/Config.hpp"

namespace tarnel::domain::server {

struct ServerId {
    std::int32_t value = 0;
    auto operator<=>(const ServerId&) const = default;
};
BOOST_DESCRIBE_STRUCT(ServerId, (), (value))
// Named as the procedures name it, so their log lines read "FEServerId(7)".
TARNEL_SERDE_CONFIG(ServerId, c) { c.transparent().name("FEServerId"); }

// The bare number.
inline std::string to_string(ServerId id) { return std::to_string(id.value); }

struct ServerGroupId {
    std::int32_t value = 0;
    auto operator<=>(const ServerGroupId&) const = default;
};
BOOST_DESCRIBE_STRUCT(ServerGroupId, (), (value))
TARNEL_SERDE_CONFIG(ServerGroupId, c) { c.transparent().name("FEServerGroupId"); }

}  // namespace tarnel::domain::server

template <>
struct std::hash<tarnel::domain::server::ServerId> {
    std::size_t operator()(tarnel::domain::server::ServerId id) const noexcept {
        return std::hash<std::int32_t>{}(id.value);
    }
};
