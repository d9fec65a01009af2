#pragma once
// Entering instances into the library order and moving them within it.

#include <string>

#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::instance {

// Creates the instance's row first in `group` (and first at the library root
// for the default group), replacing a stale row that claims the same folder.
// The caller registers the entry and publishes the invalidations.
rt::Task<Result<InstanceId>> add_instance(InstanceManagerRef self, std::string name, std::string shortpath,
                                          GroupId group);

enum class MoveInstanceTargetKind { BeforeInstance, BeginningOfGroup, EndOfGroup, BeforeGroup };
BOOST_DESCRIBE_ENUM(MoveInstanceTargetKind, BeforeInstance, BeginningOfGroup, EndOfGroup, BeforeGroup)
struct MoveInstanceTarget : serde::Sum<MoveInstanceTargetKind, InstanceId, GroupId, GroupId, GroupId> {
    using Sum::Sum;
};

// Moves an instance to its new place, renumbering in one transaction; a
// folder left with one instance is dissolved, an empty one deleted.
rt::Task<Result<void>> move_instance(InstanceManagerRef self, InstanceId instance, MoveInstanceTarget target);

}  // namespace tarnel::instance
