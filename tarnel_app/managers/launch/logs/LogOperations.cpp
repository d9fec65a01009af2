#include "tarnel_app/managers/launch/logs/LogOperations.hpp"

#include <algorithm>
#include <thread>

#include "platform/Trash.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/InstancePath.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_scheduler/Offload.hpp"

namespace tarnel::launch {

using instance::InstanceWork;

namespace keys = instance::keys;

namespace {

namespace fs = std::filesystem;

// A file that is already gone has nothing left to remove.
Result<void> remove_log_file(const fs::path& file, bool to_trash) {
    std::error_code probe;
    if (fs::symlink_status(file, probe).type() == fs::file_type::not_found) return ok();
    if (to_trash) {
        auto trashed = platform::move_to_trash(file);
        if (!trashed.ok()) return std::move(trashed).error();
        return ok();
    }
    if (auto removed = rt_path::remove_entry(file); !removed.ok())
        return std::move(removed).error().context("failed to remove " + file.string());
    return ok();
}

}  // namespace

rt::Task<Result<std::vector<LogSearchMatch>>> search_in_log(LaunchManagerRef self, GameLogId id, std::string query,
                                                            LogSearchOptions options) {
    auto logs = self->game_logs();
    std::optional<GameLog> log;
    {
        auto guard = co_await logs->logs.read();
        auto found = guard->find(id);
        if (found == guard->end()) co_return InvalidGameLogIdError();
        log = found->second.log.borrow();
    }
    // On a thread of its own: the search reads the disk and may take a while,
    // and the capture's appends never wait for it. Not on the blocking pool,
    // whose threads do bulk work and give way to every other program: the user
    // waits for this answer, and a game or a build keeping the processors busy
    // would hold it up many times over. One search at a time: the turn goes
    // with the job, so it ends with the search's thread, even when the caller
    // has gone meanwhile.
    auto turn = co_await logs->search_lock.lock();
    auto job = [log = std::move(*log), query = std::move(query), options, turn = std::move(turn)] {
        return search_log(log, query, options);
    };
    auto on_own_thread = [](rt::Job run) { std::thread(std::move(run)).detach(); };
    auto searching = rt::offload(std::move(job), std::move(on_own_thread));
    auto found = co_await std::move(searching);
    co_return found;
}

rt::Task<Result<void>> delete_log(LaunchManagerRef self, GameLogId id) {
    GameLogs& logs = *self->game_logs();
    // No listing loads stored files meanwhile: the file is gone before its log.
    auto loading = co_await logs.load_lock.lock();
    InstanceId instance;
    LocalTime start;
    {
        auto guard = co_await logs.logs.read();
        auto found = guard->find(id);
        if (found == guard->end()) co_return InvalidGameLogIdError();
        if (found->second.active()) co_return Error::msg("cannot delete active log");
        instance = found->second.instance;
        start = found->second.start;
    }
    // Held as brief work: a rename of the instance waits, so the file is
    // removed where it is rather than missed where it was. An instance that is
    // gone has taken its files with it.
    auto holding = hold_instance(self.app->instance_manager(self.app), instance, InstanceWork::Brief);
    auto held = co_await std::move(holding);
    // The file goes too (to the trash when the settings say so), or it would
    // come back as a stored log after a restart.
    if (held.ok()) {
        const fs::path file = rt_path::InstancePath(held->folder).get_vxl_logs_path() / start.log_file_name();
        CO_TRY(auto settings, co_await settings::get_settings(self.app->settings_manager(self.app)));
        auto removal = [file, to_trash = settings.deletion_through_recycle_bin] {
            return remove_log_file(file, to_trash);
        };
        CO_TRY_VOID((co_await rt::spawn_blocking(std::move(removal))).context("Failed to delete the log file"));
    }
    auto guard = co_await logs.logs.write();
    guard->erase(id);
    self.app->invalidate(keys::kGetLogs);
    co_return ok();
}

rt::Task<Result<std::string>> get_log_file_path(LaunchManagerRef self, InstanceId instance, GameLogId id) {
    LocalTime start;
    {
        auto guard = co_await self->game_logs()->logs.read();
        auto found = guard->find(id);
        if (found == guard->end()) co_return InvalidGameLogIdError();
        start = found->second.start;
    }
    fs::path folder;
    {
        auto instances = self.app->instance_manager(self.app);
        auto reading = instance::read_instance(instances, instance);
        auto entry = co_await std::move(reading);
        if (!entry.ok()) co_return Error::msg("Instance not found");
        folder = rt_path::InstancePath(instance::instance_folder(instances, *entry)).get_vxl_logs_path();
    }
    const fs::path file = folder / start.log_file_name();
    std::error_code ec;
    const auto status = fs::status(file, ec);
    const bool present = !ec && fs::exists(status);
    co_return text::utf8_lossy((present ? file : folder).string());
}

}  // namespace tarnel::launch
