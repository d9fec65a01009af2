#pragma once
// The tasks that finish the start-up work which must not delay serving and
// tell the parent process a few facts on standard output; each is detached,
// holds its own handle of the shared state and runs once:
//   1. the background launch (instance and server libraries, metadata cache),
//      then "_STATUS_:LaunchBackgroundTasks": started once the service is ready,
//      with the library held for its scan from before the service served;
//   2. "_SHOW_APP_CLOSE_WARNING_:" and "_POTATO_PC_MODE_:" from the settings;
//   3. "_VXL_ACCOUNT_EMAIL_:" with the linked product account's e-mail (or nothing);
//   4. "_DRPC_:INIT" when presence integration is on;
//   5. the announcement request, then the launcher-started metrics event.
// The waits on the product's web services in task 5 are bounded.

#include <chrono>
#include <optional>
#include <string>

#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/managers/instance/Scan.hpp"
#include "tarnel_scheduler/Task.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel {

struct BackgroundTaskLimits {
    std::chrono::milliseconds announcement{30000};  // the "/v1/announcement" request
    std::chrono::milliseconds metrics{30000};       // the launcher-started event
};

// Spawns tasks 2 to 5 in their fixed order; returns at once.
void spawn_background_tasks(const AppHandle& app, BackgroundTaskLimits limits = {});

// The tasks themselves (tests run them one by one).
rt::Task<void> background_launch(AppHandle app, instance::ScanHold library);
rt::Task<void> settings_flag_lines(AppHandle app);
rt::Task<void> vxl_account_email_line(AppHandle app);
rt::Task<void> presence_start_line(AppHandle app);
rt::Task<void> announcement_and_launch_event(AppHandle app, std::string vxl_base_api, BackgroundTaskLimits limits);

}  // namespace tarnel
