#pragma once
// Entering instances into the library order and moving them within it.

#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/domain/InvalidationEvent.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::repos {
class Connection;
class DbClient;
}  // namespace tarnel::repos

namespace tarnel::instance {

// Creates the instance's row first in `group` (and first at the library root
// for the default group), replacing a stale row that claims the same folder.
// The caller registers the entry and publishes the invalidations.
rt::Task<Result<InstanceId>> add_instance(InstanceManagerRef self, std::string name, rt_path::FolderName shortpath,
                                          GroupId group);

// The row part of add_instance, for a caller that holds `index_lock` and
// registers the entry itself: the new id and the stale row's id, if any.
struct AddedRow {
    InstanceId id;
    std::optional<InstanceId> stale;
};
rt::Task<Result<AddedRow>> add_instance_row(InstanceManagerRef self, std::string name, rt_path::FolderName shortpath,
                                            GroupId group, GroupId default_group);
// Drops the stale row's registry entry if it still names `shortpath`.
void forget_stale_entry(InstanceMap& registry, InstanceId stale, const rt_path::FolderName& shortpath);

enum class MoveInstanceTargetKind { BeforeInstance, BeginningOfGroup, EndOfGroup, BeforeGroup };
BOOST_DESCRIBE_ENUM(MoveInstanceTargetKind, BeforeInstance, BeginningOfGroup, EndOfGroup, BeforeGroup)
struct MoveInstanceTarget : serde::Sum<MoveInstanceTargetKind, InstanceId, GroupId, GroupId, GroupId> {
    using Sum::Sum;
};

// Moves an instance to its new place, renumbering in one transaction; a
// folder left with one instance is dissolved, an empty one deleted, in the
// same transaction.
rt::Task<Result<void>> move_instance(InstanceManagerRef self, InstanceId instance, MoveInstanceTarget target);
// The same on the database thread inside the caller's transaction, for a
// caller that holds `index_lock`: the answers the move touched.
Result<std::vector<QueryKey>> move_instance_on(repos::Connection& c, const repos::DbClient& client,
                                               GroupId default_group, InstanceId instance,
                                               const MoveInstanceTarget& target);

}  // namespace tarnel::instance
