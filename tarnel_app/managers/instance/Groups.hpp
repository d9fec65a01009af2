#pragma once
// The library: groups (folders) with their instances ordered by `index`; the
// default group's instances and the folders share the root order
// `libraryPosition`.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_repos/DefaultGroups.hpp"

namespace tarnel::instance {

// The name of the default group.
inline constexpr std::string_view kDefaultGroupName = repos::kDefaultInstanceGroupName;

struct ListInstanceValid {
    std::optional<std::string> mc_version;
    std::optional<domain::ModLoaderType> modloader;
    std::optional<std::string> modloader_version;
    std::optional<domain::Modpack> modpack;
    domain::LaunchState state;
};
BOOST_DESCRIBE_STRUCT(ListInstanceValid, (), (mc_version, modloader, modloader_version, modpack, state))

struct ListInstance {
    InstanceId id;
    GroupId group_id;
    std::int32_t index = 0;
    std::optional<std::int32_t> library_position;
    std::string name;
    bool favorite = false;
    std::variant<ListInstanceValid, InvalidConfiguration> status;
    std::optional<std::uint32_t> icon_revision;
    std::chrono::system_clock::time_point date_created{};
    std::chrono::system_clock::time_point date_updated{};
    std::optional<std::chrono::system_clock::time_point> last_played;
    std::uint32_t seconds_played = 0;
    bool locked = false;
};
BOOST_DESCRIBE_STRUCT(ListInstance, (), (id, group_id, index, library_position, name, favorite, status, icon_revision,
                                         date_created, date_updated, last_played, seconds_played, locked))

struct ListGroup {
    GroupId id;
    std::string name;
    std::optional<std::int32_t> library_position;
    std::vector<ListInstance> instances;
};
BOOST_DESCRIBE_STRUCT(ListGroup, (), (id, name, library_position, instances))

// Every group in `groupIndex` order with its registered instances in `index` order.
rt::Task<Result<std::vector<ListGroup>>> list_groups(InstanceManagerRef self);

// Every registered instance: the instances of `list_groups`, group after group.
rt::Task<Result<std::vector<ListInstance>>> list_instances(InstanceManagerRef self);

// The default group's id; created (with the setting that names it) on first use.
rt::Task<Result<GroupId>> get_default_group(InstanceManagerRef self);

// Holds `index_lock` and yields the `groupIndex` for a new group (the number of groups).
rt::Task<Result<std::pair<rt::AsyncMutex::Guard, std::int32_t>>> next_group_index(InstanceManagerRef self);

}  // namespace tarnel::instance
