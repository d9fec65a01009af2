#include "tarnel_app/managers/settings/RuntimeWork.hpp"

#include <algorithm>

namespace tarnel::settings {

RuntimeWork::RuntimeWork() = default;

RuntimeWork::Marker::~Marker() {
    if (!names_) return;
    std::lock_guard lock(names_->mutex);
    auto it = std::find(names_->running.begin(), names_->running.end(), what_);
    if (it != names_->running.end()) names_->running.erase(it);
}

rt::Task<RuntimeWork::Marker> RuntimeWork::begin(std::string what) {
    auto lock = lock_;  // the guard may outlive this object's frame
    auto guard = co_await lock->read();
    {
        std::lock_guard names(names_->mutex);
        names_->running.push_back(what);
    }
    co_return Marker(std::move(guard), names_, std::move(what));
}

void RuntimeWork::add_probe(Probe probe) { probes_.push_back(std::move(probe)); }

std::optional<std::string> RuntimeWork::probe(const AppHandle& app) const {
    for (const auto& p : probes_)
        if (auto what = p(app)) return what;
    return std::nullopt;
}

std::optional<rt::AsyncRwLock::WriteGuard> RuntimeWork::try_claim(const AppHandle& app, std::string& busy) {
    auto guard = lock_->try_write();
    if (!guard) {
        std::lock_guard names(names_->mutex);
        busy = names_->running.empty() ? "other work" : names_->running.front();
        return std::nullopt;
    }
    if (auto what = probe(app)) {
        busy = std::move(*what);
        return std::nullopt;
    }
    return guard;
}

}  // namespace tarnel::settings
