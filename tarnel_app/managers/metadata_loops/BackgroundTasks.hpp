#pragma once
// The five long-lived tasks of the metadata cache, started once at start-up:
// the pause task (caching pauses while any game runs), the refresh task (the
// content list the user looks at is invalidated after cached data changed, at
// most every 2 seconds), the local caching loop and the CurseForge and
// Modrinth pipelines. Entities queued before the start are seen at once.

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/metadata/cache/CacheTargets.hpp"
#include "tarnel_app/managers/metadata/cache/UpdateNotifier.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::metadata_loops {

// Starts the tasks detached and returns.
void launch_background_tasks(const AppHandle& app);

// The local caching loop: scans the selected instance or server, then queues it
// on both platform pipelines (unless it was an override or priority selection).
rt::Task<void> cache_local(AppHandle app, metadata::UpdateNotifier notifier, metadata::TargetsNotify targets);

}  // namespace tarnel::metadata_loops
