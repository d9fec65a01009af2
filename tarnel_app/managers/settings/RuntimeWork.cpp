/*
 * Keeps work on the shared folders and the cache cleanup apart with one read-write lock: each
 * marker holds a read guard, the cleanup the write guard. The names list beside it serves only to
 * tell what is busy. Work without a marker is found through the probes, asked in the order they
 * were added.
 */
#include "tarnel_app/managers/settings/RuntimeWork.hpp"

#include <algorithm>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_rt_path/TempPath.hpp"

namespace tarnel::settings {

RuntimeWork::RuntimeWork() = default;

RuntimeWork::Marker::~Marker() {
    // A moved-from marker has no names left and must not remove the entry its successor still
    // owns.
    if (!names_) return;
    auto running = names_->lock();
    // Removes one entry only, since two running exports may report the same name.
    auto it = std::find(running->begin(), running->end(), what_);
    if (it != running->end()) running->erase(it);
}

rt::Task<RuntimeWork::Marker> RuntimeWork::begin(std::string what) {
    auto lock = lock_;  // the guard may outlive this object's frame
    auto guard = co_await lock->read();
    names_->lock()->push_back(what);
    co_return Marker(std::move(guard), names_, std::move(what));
}

void RuntimeWork::add_probe(std::shared_ptr<const WorkProbe> probe) { probes_.push_back(std::move(probe)); }

std::optional<std::string> RuntimeWork::probe(const AppHandle& app) const {
    for (const auto& p : probes_)
        if (auto what = p->running(app)) return what;
    return std::nullopt;
}

std::optional<rt::AsyncRwLock::WriteGuard> RuntimeWork::try_claim(const AppHandle& app, std::string& busy) {
    auto guard = lock_->try_write();
    if (!guard) {
        auto running = names_->lock();
        // A guard can be held while its name is not listed yet or no longer listed, hence the
        // general text.
        busy = running->empty() ? "other work" : running->front();
        return std::nullopt;
    }
    if (auto what = probe(app)) {
        busy = std::move(*what);
        return std::nullopt;
    }
    return guard;
}

rt::Task<Result<TempWork>> begin_temp_work(AppHandle app, std::string what, rt_path::TempKind kind) {
    auto beginning = app->settings_manager(app)->runtime_work.begin(std::move(what));
    // The marker is taken before anything is created, so a cleanup cannot empty temp between the
    // two steps.
    auto busy = co_await std::move(beginning);
    const rt_path::TempPath temp(app->runtime_path / "temp");
    auto make = [temp, kind]() -> Result<rt_path::TempEntry> {
        std::error_code ec;
        std::filesystem::create_directories(temp.to_path(), ec);
        return kind == rt_path::TempKind::Dir ? temp.maketmpdir() : temp.maketmpfile();
    };
    CO_TRY(auto entry, co_await rt::spawn_blocking(std::move(make)));
    co_return TempWork{std::move(busy), std::move(entry)};
}

}  // namespace tarnel::settings
