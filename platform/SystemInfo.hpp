#pragma once
// Figures of the computer: memory, processors, the process table, displays and
// the operating system's name. Linux: /proc/meminfo, /proc/cpuinfo (sysconf
// when it tells nothing), /proc/<pid>/stat and statm; a service has no display
// server, so the display list is empty. Blocking, but each call only reads a
// few small pseudo-files (the process table one per process).

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnel::platform {

// Bytes.
struct MemoryFigures {
    std::uint64_t total = 0;
    std::uint64_t used = 0;       // in use by programs: total less available
    std::uint64_t available = 0;  // can be given to programs without swapping
    std::uint64_t free = 0;
    std::uint64_t swap_total = 0;
    std::uint64_t swap_used = 0;
};

// nullopt when the system does not tell.
std::optional<MemoryFigures> read_memory();

// Logical processors; 0 when the system does not tell.
std::uint32_t logical_cpu_count();

struct ProcessFigures {
    std::uint64_t resident_bytes = 0;
    // Processor time over the interval since the previous refresh, in percent of
    // one processor (a process busy on two processors shows 200); 0 at its first refresh.
    float cpu_percent = 0;
};

// Every process of the system, refreshed on demand. Processes that ended leave
// the table at the next refresh.
class ProcessTable {
public:
    void refresh();
    const ProcessFigures* find(std::uint32_t pid) const;
    std::size_t size() const { return figures_.size(); }

private:
    struct Sample {
        std::uint64_t cpu_ticks = 0;
        double at_seconds = 0;
    };
    std::unordered_map<std::uint32_t, ProcessFigures> figures_;
    std::unordered_map<std::uint32_t, Sample> samples_;
};

struct DisplaySize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The active displays in logical points; nullopt when they cannot be listed.
std::optional<std::vector<DisplaySize>> displays();

// "linux", "macos", ...: the system's name as usage reports carry it.
std::string os_name();

}  // namespace tarnel::platform
