#pragma once
// The local scan of one instance's content: the five content folders of
// `instances/<shortpath>` are listed, entries that match their row (size,
// enabled flag, type) are left alone, rows of vanished files are deleted, and
// every new or changed entry is hashed, parsed and its icon scaled, one entry
// per logical processor at a time; meanwhile one writer links the prepared
// entries to their content's metadata rows and upserts them a batch at a
// time, each batch in one transaction where an entry whose rows fail is
// rolled back alone. Progress
// shows as a visual task; every batch that stored an entry notifies the
// refresh task.

#include <chrono>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/metadata/cache/UpdateNotifier.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::metadata_loops {

// An id that is not in the instance list is a success with nothing done; the
// only error is a failed delete of a vanished file's row.
rt::Task<Result<void>> scan_instance_content(AppHandle app, metadata::UpdateNotifier notifier, domain::InstanceId instance);

}  // namespace tarnel::metadata_loops
