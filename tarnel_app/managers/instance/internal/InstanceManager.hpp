#pragma once
// The instance manager's guarded state: the registry, the leases, the order,
// path and operation locks and the staged icon. Only this library includes
// this header (scripts/check_edges.py refuses it elsewhere); other libraries
// reach the state through the operations of InstanceManager.hpp and of the
// library's other headers.
//
// Lock order, one for the whole service: an instance's operation lock, then
// its change lease (`leases`, InstanceLeases.hpp), then `default_group_lock`,
// then `index_lock`, then `instances`. So a task holding
// `instances` never waits for an order lock (it reads the default group and
// anything order-related first), and a task holding `index_lock` never asks
// for the default group (whose creation takes both order locks). The default
// group is made before the service serves and can never be deleted.

#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "tarnel_app/managers/instance/InstanceLeases.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"
#include "tarnel_scheduler/LivenessTracker.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::instance {

using DetailsAwaitingManifest = rt::Locked<std::set<InstanceId>>;

class InstanceManager {
public:
    InstanceManager();
    InstanceManager(const InstanceManager&) = delete;
    InstanceManager& operator=(const InstanceManager&) = delete;

    // The registry.
    rt::RwLocked<InstanceMap> instances;

    // Per-instance operation locks, made on first use, dropped when the instance is deleted:
    // held by every write of an instance's instance.json and by its rename and deletion.
    std::shared_ptr<rt::AsyncMutex> op_lock(InstanceId id);
    void remove_op_lock(InstanceId id);
    bool has_op_lock(InstanceId id) const;

    // What keeps each instance's folder and version in place while work uses them.
    InstanceLeases leases;

    rt::AsyncLocked<std::optional<StagedIcon>> loaded_icon;

    rt::AsyncMutex default_group_lock;  // finding or creating the default group
    rt::AsyncMutex index_lock;         // library order
    rt::AsyncMutex path_lock;          // choosing and moving instance folders
    rt::AsyncMutex modpack_info_lock;  // modpack metadata lookups

    // Counts running games; `games_running` is true while any runs.
    std::shared_ptr<rt::LivenessTracker> game_liveness;
    rt::Watch<bool>::Receiver games_running;
    // Content files being installed right now, across install runs.
    std::shared_ptr<InstallsInFlight> installs_in_flight;

    // The instances whose details answered while the version manifest was on
    // its way, announced again once it is kept (InstanceDetails.cpp).
    std::shared_ptr<DetailsAwaitingManifest> details_awaiting_manifest = std::make_shared<DetailsAwaitingManifest>();

    void set_preparation(std::shared_ptr<const Preparation> preparation) { preparation_ = std::move(preparation); }
    const std::shared_ptr<const Preparation>& preparation() const { return preparation_; }

private:
    explicit InstanceManager(std::pair<std::shared_ptr<rt::LivenessTracker>, rt::Watch<bool>::Receiver> liveness);

    using OpLocks = rt::Locked<std::unordered_map<InstanceId, std::shared_ptr<rt::AsyncMutex>>>;
    std::shared_ptr<OpLocks> op_locks_;
    std::shared_ptr<const Preparation> preparation_;
};

}  // namespace tarnel::instance
