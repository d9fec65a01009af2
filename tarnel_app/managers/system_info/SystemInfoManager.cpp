/*
 * Answers questions about memory, processors and single processes from one shared snapshot. Each
 * question copies the shared pointer, waits for the lock, refreshes the part it needs if that part
 * can change, and reads the answer while still holding the lock.
 */
#include "tarnel_app/managers/system_info/SystemInfoManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/system_info/InstallManager.hpp"

namespace tarnel::system_info {
namespace {

// Keeps the previous figures when the platform does not tell; the total is the snapshot's.
void refresh_memory(Snapshot& s) {
    auto now = platform::read_memory();
    if (!now) return;
    // Saved first, because the assignment below replaces the whole struct, total included.
    const auto total = s.memory.total;
    s.memory = *now;
    s.memory.total = total;
}

}  // namespace

Snapshot Snapshot::take() {
    Snapshot s;
    // If the platform gives no figures, the memory fields keep their defaults.
    if (auto m = platform::read_memory()) s.memory = *m;
    s.cpus = platform::logical_cpu_count();
    s.processes.refresh();
    return s;
}

SystemInfoManager::SystemInfoManager(Snapshot snapshot)
    : shared(std::make_shared<rt::AsyncLocked<Snapshot>>(std::move(snapshot))) {}

rt::Task<std::uint64_t> get_total_ram(SystemInfoRef self) {
    // The copy in the coroutine's frame keeps the lock's object alive across the suspension. It is
    // declared before the guard, so the guard is released first.
    auto shared = self->shared;
    auto snapshot = co_await shared->lock();
    co_return snapshot->memory.total;
}

rt::Task<std::uint64_t> get_used_ram(SystemInfoRef self) {
    auto shared = self->shared;
    auto snapshot = co_await shared->lock();
    refresh_memory(*snapshot);
    co_return snapshot->memory.used;
}

rt::Task<std::uint64_t> get_available_ram(SystemInfoRef self) {
    auto shared = self->shared;
    auto snapshot = co_await shared->lock();
    refresh_memory(*snapshot);
    co_return snapshot->memory.available;
}

rt::Task<std::uint32_t> get_cpus(SystemInfoRef self) {
    auto shared = self->shared;
    auto snapshot = co_await shared->lock();
    co_return snapshot->cpus;
}

rt::Task<std::optional<ProcessMetrics>> get_process_metrics(SystemInfoRef self, std::uint32_t pid) {
    auto shared = self->shared;
    auto snapshot = co_await shared->lock();
    // Lists every process of the system: off the async workers.
    auto refresh = [&table = snapshot->processes] { table.refresh(); };
    co_await rt::spawn_blocking(std::move(refresh));
    const platform::ProcessFigures* found = snapshot->processes.find(pid);
    if (!found) co_return std::nullopt;
    // The table's figure is per processor: 400 on 8 processors becomes 50. A count of 0 divides by
    // 1 instead.
    const float cpus = snapshot->cpus == 0 ? 1.0f : static_cast<float>(snapshot->cpus);
    co_return ProcessMetrics{found->resident_bytes, found->cpu_percent / cpus};
}

void install_manager(const AppHandle& app) { app->install(std::make_shared<SystemInfoManager>()); }

}  // namespace tarnel::system_info
