/*
 * Searches a captured game log, deletes a finished one and finds the log file that belongs to one.
 * Each operation looks the id up in the shared `game_logs` map under that map's lock, exclusive
 * for the deletion and shared otherwise, and answers InvalidGameLogIdError for an id that is not
 * there. What the search and the disk lookup need is copied out in a short scope first, so both
 * run with no lock held.
 */
#include "tarnel_app/managers/instance/run/logs/LogOperations.hpp"

#include <algorithm>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::instance::run {
namespace {

namespace fs = std::filesystem;

}  // namespace

rt::Task<Result<std::vector<LogSearchMatch>>> search_in_log(InstanceManagerRef self, GameLogId id, std::string query,
                                                            LogSearchOptions options) {
    std::optional<GameLogChannel::Receiver> log;
    {
        auto guard = co_await self->game_logs->lock.read();
        auto found = self->game_logs->logs.find(id);
        if (found == self->game_logs->logs.end()) co_return InvalidGameLogIdError();
        log.emplace(found->second.log);
    }
    // A copy of the log as it is now: the capture's appends never wait for the search.
    const GameLog snapshot = log->borrow();
    log.reset();
    auto out = search_log(snapshot, query, options);
    co_return out;
}

rt::Task<Result<void>> delete_log(InstanceManagerRef self, GameLogId id) {
    auto logs = self->game_logs;
    auto guard = co_await logs->lock.write();
    auto found = logs->logs.find(id);
    if (found == logs->logs.end()) co_return InvalidGameLogIdError();
    if (found->second.active()) co_return Error::msg("cannot delete active log");
    // Comes before the erase, because `found` and the entry behind it are gone afterwards.
    logs->deleted_files[found->second.instance].insert(found->second.start.log_file_name());
    logs->logs.erase(found);
    self.app->invalidate(keys::kGetLogs);
    co_return ok();
}

rt::Task<Result<std::string>> get_log_file_path(InstanceManagerRef self, InstanceId instance, GameLogId id) {
    LocalTime start;
    {
        auto guard = co_await self->game_logs->lock.read();
        auto found = self->game_logs->logs.find(id);
        if (found == self->game_logs->logs.end()) co_return InvalidGameLogIdError();
        start = found->second.start;
    }
    std::string shortpath;
    {
        // The log map's lock was given up with the block above, so the two locks are never held
        // together here.
        auto registry = co_await self->instances_lock.read();
        auto found = self->instances.find(instance);
        if (found == self->instances.end()) co_return Error::msg("Instance not found");
        shortpath = found->second.shortpath;
    }
    const fs::path folder =
        rt_path::RuntimePath(self.app->runtime_path).get_instances().get_instance_path(shortpath).get_vxl_logs_path();
    const fs::path file = folder / start.log_file_name();
    // With an error code the status call does not throw; a failure counts as an absent file, and
    // the folder is returned instead.
    std::error_code ec;
    const auto status = fs::status(file, ec);
    const bool present = !ec && fs::exists(status);
    co_return text::utf8_lossy((present ? file : folder).string());
}

}  // namespace tarnel::instance::run
