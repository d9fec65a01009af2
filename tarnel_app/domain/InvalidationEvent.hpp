#pragma once
// Tells the UI to query a key again; `args` names the argument whose answer changed.

#include <optional>
#include <string>
#include <string_view>

#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel {

struct InvalidationEvent {
    std::string key;
    std::optional<Json> args;
};
BOOST_DESCRIBE_STRUCT(InvalidationEvent, (), (key, args))

// A procedure key as its short and full texts ("getGroups", "instance.getGroups").
struct QueryKey {
    std::string_view short_key;
    std::string_view full_key;
};

}  // namespace tarnel
