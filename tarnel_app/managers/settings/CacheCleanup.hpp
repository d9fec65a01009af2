#pragma once
// The cache cleanup: empties the chosen groups as one visual task, one cleanup
// at a time.
//   vexlar:    prunes `__vxl_logs__` to its ten newest logs, empties `temp` and
//              the fourteen cache tables (200 rows per statement), then VACUUM;
//   minecraft: empties `assets`, `libraries` and `natives`.
// The folders stay, empty. Nothing below them is ever reached through a
// symbolic link, and a folder that is itself a link is left alone (warning).
//
// It refuses to start while work that uses those folders runs (RuntimeWork:
// exports, shares, running games; and any running visual task, installs among
// them), and holds off new reported work until it ends. Work that starts anyway
// (a game) stops it before the next folder: the task then fails.

#include <cstdint>
#include <string>

#include "tarnel_app/domain/Task.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::settings {

class SettingsManager;

class CacheCleanupRefusedError final : public ErrorValue {
public:
    explicit CacheCleanupRefusedError(std::string what) : what(std::move(what)) {}
    std::string what;
    std::string display() const override { return "A cache cleanup cannot run while " + what + " is running"; }
    std::string debug() const override { return "CacheCleanupRefusedError(" + what + ")"; }
    std::string_view type_name() const override { return "CacheCleanupRefusedError"; }
};

// Starts the cleanup in the background and returns its task id. Fails with
// "A cache cleanup is already in progress" or CacheCleanupRefusedError.
rt::Task<Result<domain::VisualTaskId>> cleanup_caches(ManagerRef<SettingsManager> self, CacheCleanupSelection selection);

}  // namespace tarnel::settings
