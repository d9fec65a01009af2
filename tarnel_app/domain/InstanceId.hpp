#pragma once
// Ids of instances and instance groups: the row ids of their database rows.

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

#include "tarnel_core/serde/Config.hpp"

namespace tarnel::domain {

struct InstanceId {
    std::int32_t value = 0;
    auto operator<=>(const InstanceId&) const = default;
};
BOOST_DESCRIBE_STRUCT(InstanceId, (), (value))
// Named as the procedures name it, so their log lines read "FEInstanceId(12)".
TARNEL_SERDE_CONFIG(InstanceId, c) { c.transparent().name("FEInstanceId"); }

struct GroupId {
    std::int32_t value = 0;
    auto operator<=>(const GroupId&) const = default;
};
BOOST_DESCRIBE_STRUCT(GroupId, (), (value))
TARNEL_SERDE_CONFIG(GroupId, c) { c.transparent().name("FEGroupId"); }

// The bare number.
inline std::string to_string(InstanceId id) { return std::to_string(id.value); }
// InstanceId(42)
inline std::string debug_string(InstanceId id) { return "InstanceId(" + std::to_string(id.value) + ")"; }

}  // namespace tarnel::domain

template <>
struct std::hash<tarnel::domain::InstanceId> {
    std::size_t operator()(tarnel::domain::InstanceId id) const noexcept { return std::hash<std::int32_t>{}(id.value); }
};
template <>
struct std::hash<tarnel::domain::GroupId> {
    std::size_t operator()(tarnel::domain::GroupId id) const noexcept { return std::hash<std::int32_t>{}(id.value); }
};
