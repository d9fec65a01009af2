#pragma once
// One snapshot of the computer, made when the shared state is built: memory
// figures, the number of logical processors and the process table. Total
// memory and the processor count never change afterwards; used and available
// memory are refreshed before each answer, the process table before each
// process question. One async mutex serialises every operation; copies of the
// manager's handle share the snapshot.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/SystemInfo.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_scheduler/Locked.hpp"

namespace tarnel::system_info {

struct Snapshot {
    platform::MemoryFigures memory;
    std::uint32_t cpus = 0;
    platform::ProcessTable processes;

    // Every facet filled from the platform.
    static Snapshot take();
};

class SystemInfoManager {
public:
    SystemInfoManager() : SystemInfoManager(Snapshot::take()) {}
    explicit SystemInfoManager(Snapshot snapshot);

    std::shared_ptr<rt::AsyncLocked<Snapshot>> shared;
};

using SystemInfoRef = ManagerRef<SystemInfoManager>;

// Bytes; no refresh.
rt::Task<std::uint64_t> get_total_ram(SystemInfoRef self);
// Bytes, after a memory refresh.
rt::Task<std::uint64_t> get_used_ram(SystemInfoRef self);
rt::Task<std::uint64_t> get_available_ram(SystemInfoRef self);
// No refresh.
rt::Task<std::uint32_t> get_cpus(SystemInfoRef self);

struct ProcessMetrics {
    std::uint64_t resident_bytes = 0;
    float cpu_percent = 0;  // of the whole machine: 0 to 100
};
// After a refresh of the whole process table; nullopt when `pid` is not running.
rt::Task<std::optional<ProcessMetrics>> get_process_metrics(SystemInfoRef self, std::uint32_t pid);

}  // namespace tarnel::system_info
