#pragma once
// What keeps an instance's folder and version in place while work uses them.
//
// Work that uses an instance's folder holds a lease on the instance for its
// whole run. An operation that moves, renames or deletes the folder, or
// changes the game version or the pack, holds a change lease, the only kind
// that excludes every other. Asked for while others are held (R refused,
// W waits, - allowed):
//
//   held \ asked       change  launch  pack install  content install  export  duplication  brief
//   a change           W       W       W             W                W       W            W
//   launch             R       -       -             -                -       R            -
//   pack install       R       -       -             R                R       R            -
//   content install    R       -       R             -                -       R            -
//   export             R       -       R             -                -       -            -
//   duplication        R       R       R             R                -       -            -
//   brief work         W       -       -             -                -       -            -
//
// Refused means InstanceBusyError at once: the work the user started runs on
// and is never cut short. A change that waits for brief work holds back every
// lease asked for after it, so brief work arriving meanwhile cannot starve it.
//
// What keeps every wait finite, for the holders of one instance's leases:
//   - brief work ends by itself and asks for no further lease of the instance;
//   - a change holder asks for no further lease of the instance (it releases
//     its change first, as a change of version does before its preparation);
//   - the instance's operation lock (InstanceManager::op_lock) is taken before
//     a change, never under one; a holder of other work may take it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/LeaseTable.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::instance {

// Work that uses an instance's folder while it runs.
enum class InstanceWork {
    Launch,          // queued, preparing or running: a preparation and its game
    PackInstall,     // the same, for a preparation that installs a pack and so writes the pack's game version
    ContentInstall,  // a content install or update run, until its last file is in place or rolled back
    Export,          // an export's or a share's reading of the folder
    Duplication,     // a copy of the folder being made
    Brief,           // the service's own short work: the content cache's scan, one content or log file changed, a folder opened
};
inline constexpr std::size_t kInstanceWorkKinds = 6;

// What changes an instance's folder, version or pack.
enum class InstanceChange {
    Rename,         // the folder moves to a new name
    GameVersion,    // the game version or the mod loader changes
    Pack,           // another pack version, or the pack set up again
    Deletion,       // the folder and the record go
};

// A change or a lease refused because of work that runs on the instance.
class InstanceBusyError final : public ErrorValue {
public:
    using Asked = std::variant<InstanceChange, InstanceWork>;
    InstanceBusyError(domain::InstanceId id, Asked asked, InstanceWork running)
        : id(id), asked(asked), running(running) {}
    domain::InstanceId id;
    Asked asked;
    InstanceWork running;

    std::string display() const override;
    std::string debug() const override;
    std::string_view type_name() const override { return "InstanceBusyError"; }
};

// The table above, through the generic one (tarnel_scheduler/LeaseTable.hpp).
class InstanceLeases {
public:
    // Held work or a held change, released when destroyed or on release().
    using Lease = rt::LeaseCore::Lease;

    InstanceLeases();
    ~InstanceLeases();
    InstanceLeases(const InstanceLeases&) = delete;
    InstanceLeases& operator=(const InstanceLeases&) = delete;

    // Work on `id`: waits while a change holds or waits for the instance; then
    // granted, or refused by conflicting work (see the table above).
    rt::Task<Result<Lease>> hold(domain::InstanceId id, InstanceWork work);
    // A change of `id`: waits while another change runs and while brief work
    // runs; refused while any other work is held.
    rt::Task<Result<Lease>> change(domain::InstanceId id, InstanceChange change);

    // Nothing is held on `id` and no change waits for it.
    bool idle(domain::InstanceId id) const;

private:
    std::unique_ptr<rt::LeaseTable<domain::InstanceId, InstanceWork, InstanceChange>> table_;
};

}  // namespace tarnel::instance
