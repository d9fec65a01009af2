#pragma once
// The Java of a server's start.

#include <string>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_repos/db/Records.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::server {

// The Java for the server of `row`, raced against `cancel` (then "The
// server's start was cancelled"); while a managed Java downloads for it, a
// visual task titled with the UI's key of a Java download shows the download.
rt::Task<Result<std::string>> choose_java(AppHandle app, repos::db::server::Data row, rt::CancellationToken cancel);

// The failure of a start that a kill, a stop or a deletion cancelled.
Error start_cancelled();

}  // namespace tarnel::server
