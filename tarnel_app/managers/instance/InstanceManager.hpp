#pragma once
// The instance registry's entries (one per loaded instance folder, keyed by
// id) and the operations other libraries reach the registry, its leases and
// its games through. The state itself, and the lock order of the whole
// service, are in internal/InstanceManager.hpp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/domain/LaunchState.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/instance/InstanceLeases.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_rt_path/FolderName.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"
#include "tarnel_scheduler/LivenessTracker.hpp"
#include "tarnel_scheduler/Task.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::instance {

class InstallsInFlight;
class Preparation;

using domain::GroupId;
using domain::InstanceId;

struct InstanceData {
    domain::info::Instance config;
    domain::LaunchState state = domain::LaunchState::inactive();
    std::optional<std::uint32_t> icon_revision;
    bool favorite = false;
    std::optional<bool> curseforge_update;  // absent: not checked since start-up
    std::optional<bool> modrinth_update;
    // When a check last stored one of the two flags.
    std::optional<std::chrono::steady_clock::time_point> pack_checked_at;
};

enum class ConfigurationParseErrorType { Syntax, Data, Eof, Unknown };
TARNEL_DESCRIBE_ENUM(ConfigurationParseErrorType, Syntax, Data, Eof, Unknown)

struct ConfigurationParseError {
    ConfigurationParseErrorType type_ = ConfigurationParseErrorType::Unknown;
    std::string message;
    std::uint32_t line = 0;  // 0: unknown
    std::string config_text;
    bool operator==(const ConfigurationParseError&) const = default;
};
TARNEL_DESCRIBE_STRUCT(ConfigurationParseError, (), (type_, message, line, config_text))

enum class InvalidConfigurationKind { JsonMissing, JsonError, Other };
TARNEL_DESCRIBE_ENUM(InvalidConfigurationKind, JsonMissing, JsonError, Other)
struct InvalidConfiguration
    : serde::Sum<InvalidConfigurationKind, serde::Unit, ConfigurationParseError, std::string> {
    using Sum::Sum;
};

// One registry entry.
struct Instance {
    rt_path::FolderName shortpath;  // folder name under `instances`
    std::variant<InstanceData, InvalidConfiguration> type_;

    InstanceData* data() { return std::get_if<InstanceData>(&type_); }
    const InstanceData* data() const { return std::get_if<InstanceData>(&type_); }
};

class InvalidInstanceIdError final : public ErrorValue {
public:
    explicit InvalidInstanceIdError(InstanceId id) : id(id) {}
    InstanceId id;
    std::string display() const override { return "attempted to use invalid InstanceId " + domain::to_string(id); }
    std::string debug() const override { return "InvalidInstanceIdError(" + domain::debug_string(id) + ")"; }
    std::string_view type_name() const override { return "InvalidInstanceIdError"; }
};

class InvalidInstanceDataError final : public ErrorValue {
public:
    std::string display() const override { return "attempted to get data of an invalid instance"; }
    std::string debug() const override { return "InvalidInstanceDataError"; }
    std::string_view type_name() const override { return "InvalidInstanceDataError"; }
};

using InstanceMap = std::unordered_map<InstanceId, Instance>;

// An icon staged for the next creation or update: (file name, bytes).
using StagedIcon = std::pair<std::string, std::vector<std::uint8_t>>;

// The registry, the leases and the locks: internal/InstanceManager.hpp, which
// only this library includes. Other libraries call the operations below and
// those of the library's other headers.
class InstanceManager;
using InstanceManagerRef = ManagerRef<InstanceManager>;

// Looks an id up: InvalidInstanceIdError when absent.
Result<Instance*> find_instance(InstanceMap& map, InstanceId id);
Result<const Instance*> find_instance(const InstanceMap& map, InstanceId id);
// Its data: also InvalidInstanceDataError when the entry is invalid.
Result<InstanceData*> find_instance_data(InstanceMap& map, InstanceId id);
Result<const InstanceData*> find_instance_data(const InstanceMap& map, InstanceId id);

// Where instance folders are: <runtime>/instances. The one spelling of the
// layout. Work on a registered instance gets its folder from its lease
// (hold_instance, change_instance), a reader from instance_folder; the root
// itself serves only names that no entry has yet (a creation, a scan, a
// rename's target).
std::filesystem::path instances_root(const InstanceManagerRef& self);
// The folder of a registry entry, read under the registry's lock by work that
// holds no lease (an icon, a listing, the details).
std::filesystem::path instance_folder(const InstanceManagerRef& self, const Instance& entry);

// Work on an instance and the folder its lease keeps in place.
struct HeldInstance {
    InstanceLeases::Lease lease;
    rt_path::FolderName shortpath;
    std::filesystem::path folder;  // <runtime>/instances/<shortpath>
};
// The lease (InstanceLeases::hold), then the folder name from the registry:
// InvalidInstanceIdError when the instance is not (or no longer) there.
rt::Task<Result<HeldInstance>> hold_instance(InstanceManagerRef self, InstanceId id, InstanceWork work);
// The change lease (InstanceLeases::change), then the folder name; refused
// as well while a game that an earlier start of the service launched still
// plays in the folder (check_no_earlier_game).
rt::Task<Result<HeldInstance>> change_instance(InstanceManagerRef self, InstanceId id, InstanceChange change);
// Fails, naming the process, while the instance folder `folder` holds the
// record of a game that still runs (one this service started before a restart).
rt::Task<Result<void>> check_no_earlier_game(std::filesystem::path folder);
// Starts the preparation after a change of version or pack of `id` (stored
// under the change lease, which no preparation holds beside): the visual
// task's id, or that of a preparation that began since the lease was
// released, which prepares the change too. NotAvailableError when no
// preparation is set.
rt::Task<Result<domain::VisualTaskId>> prepare_after_change(InstanceManagerRef self, InstanceId id);

}  // namespace tarnel::instance
