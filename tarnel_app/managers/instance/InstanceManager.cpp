#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"

#include <utility>

#include "tarnel_app/domain/ProcessRecord.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/NotAvailable.hpp"
#include "tarnel_app/managers/instance/InstallManager.hpp"
#include "tarnel_app/managers/instance/InstallsInFlight.hpp"
#include "tarnel_app/managers/instance/Preparation.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::instance {

namespace {

std::pair<std::shared_ptr<rt::LivenessTracker>, rt::Watch<bool>::Receiver> make_game_liveness() {
    auto [tx, rx] = rt::Watch<bool>::channel(false);
    auto sender = std::make_shared<rt::Watch<bool>::Sender>(std::move(tx));
    auto tracker = rt::LivenessTracker::create([sender](std::size_t n) { sender->send_modify([&](bool& v) { v = n != 0; }); });
    return {std::move(tracker), std::move(rx)};
}

}  // namespace

InstanceManager::InstanceManager() : InstanceManager(make_game_liveness()) {}

InstanceManager::InstanceManager(std::pair<std::shared_ptr<rt::LivenessTracker>, rt::Watch<bool>::Receiver> liveness)
    : game_liveness(std::move(liveness.first)),
      games_running(std::move(liveness.second)),
      installs_in_flight(std::make_shared<InstallsInFlight>()),
      op_locks_(std::make_shared<OpLocks>()) {}

std::shared_ptr<rt::AsyncMutex> InstanceManager::op_lock(InstanceId id) {
    auto locks = op_locks_->lock();
    auto& slot = (*locks)[id];
    if (!slot) slot = std::make_shared<rt::AsyncMutex>();
    return slot;
}

void InstanceManager::remove_op_lock(InstanceId id) {
    op_locks_->lock()->erase(id);
}

bool InstanceManager::has_op_lock(InstanceId id) const {
    return std::as_const(*op_locks_).lock()->contains(id);
}

namespace {

template <class Map>
auto find_entry(Map& map, InstanceId id) -> Result<decltype(&map.begin()->second)> {
    auto it = map.find(id);
    if (it == map.end()) return InvalidInstanceIdError(id);
    return &it->second;
}

template <class Map>
auto find_data(Map& map, InstanceId id) -> Result<decltype(map.begin()->second.data())> {
    auto it = map.find(id);
    if (it == map.end()) return InvalidInstanceIdError(id);
    auto* data = it->second.data();
    if (!data) return InvalidInstanceDataError();
    return data;
}

}  // namespace

Result<Instance*> find_instance(InstanceMap& map, InstanceId id) { return find_entry(map, id); }
Result<const Instance*> find_instance(const InstanceMap& map, InstanceId id) { return find_entry(map, id); }
Result<InstanceData*> find_instance_data(InstanceMap& map, InstanceId id) { return find_data(map, id); }
Result<const InstanceData*> find_instance_data(const InstanceMap& map, InstanceId id) { return find_data(map, id); }

std::filesystem::path instances_root(const InstanceManagerRef& self) {
    return rt_path::RuntimePath(self.app->runtime_path).get_instances().to_path();
}

std::filesystem::path instance_folder(const InstanceManagerRef& self, const Instance& entry) {
    return rt_path::RuntimePath(self.app->runtime_path).get_instances().get_instance_path(entry.shortpath).to_path();
}

namespace {

// The entry's folder name and folder, read after its lease was granted.
rt::Task<Result<HeldInstance>> held_folder(InstanceManagerRef self, InstanceId id, InstanceLeases::Lease lease) {
    auto registry = co_await self->instances.read();
    CO_TRY(const auto* entry, find_instance(*registry, id));
    co_return HeldInstance{std::move(lease), entry->shortpath, instance_folder(self, *entry)};
}

}  // namespace

rt::Task<Result<HeldInstance>> hold_instance(InstanceManagerRef self, InstanceId id, InstanceWork work) {
    auto leasing = self->leases.hold(id, work);
    CO_TRY(auto lease, co_await std::move(leasing));
    auto reading = held_folder(self, id, std::move(lease));
    co_return co_await std::move(reading);
}

rt::Task<Result<HeldInstance>> change_instance(InstanceManagerRef self, InstanceId id, InstanceChange change) {
    auto changing = self->leases.change(id, change);
    CO_TRY(auto lease, co_await std::move(changing));
    auto reading = held_folder(self, id, std::move(lease));
    CO_TRY(auto held, co_await std::move(reading));
    auto checking = check_no_earlier_game(held.folder);
    CO_TRY_VOID(co_await std::move(checking));
    co_return std::move(held);
}

rt::Task<Result<void>> check_no_earlier_game(std::filesystem::path folder) {
    auto reading = [folder = std::move(folder)] {
        return domain::live_process_blocking(folder, domain::RecordedProcess::GroupMember);
    };
    if (auto recorded = co_await rt::spawn_blocking(std::move(reading)))
        co_return Error::msg("The game of this instance still runs (process " + std::to_string(recorded->stamp.pid) +
                             ") from an earlier start of the launcher; close it first");
    co_return ok();
}

rt::Task<Result<domain::VisualTaskId>> prepare_after_change(InstanceManagerRef self, InstanceId id) {
    const auto preparation = self->preparation();
    if (!preparation) co_return NotAvailableError("the game preparation");
    auto starting = preparation->start(self.app, id);
    auto started = co_await std::move(starting);
    if (started.ok()) co_return std::move(started);
    // A preparation that began meanwhile, after the change was stored, prepares it too.
    auto registry = co_await self->instances.read();
    if (auto it = registry->find(id); it != registry->end())
        if (const auto* data = it->second.data()) {
            if (const auto* queued = data->state.get_if<domain::LaunchStateKind::Queued>()) co_return *queued;
            if (const auto* preparing = data->state.get_if<domain::LaunchStateKind::Preparing>()) co_return *preparing;
        }
    co_return std::move(started);
}

namespace {

class RunningGames final : public settings::WorkProbe {
public:
    std::optional<std::string> running(const AppHandle& app) const override {
        const auto& games = app->instance_manager(app)->game_liveness;
        if (games && games->count() > 0) return "a game";
        return std::nullopt;
    }
};

}  // namespace

std::shared_ptr<const settings::WorkProbe> running_games_probe() { return std::make_shared<const RunningGames>(); }

void set_preparation(const InstanceManagerRef& self, std::shared_ptr<const Preparation> preparation) {
    self->set_preparation(std::move(preparation));
}

void install_manager(const AppHandle& app) { app->install(std::make_shared<InstanceManager>()); }

}  // namespace tarnel::instance
