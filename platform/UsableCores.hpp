#pragma once
// The processors this process may run on, for sizing thread pools. Linux: the
// calling thread's affinity mask (taskset, cpusets), which a thread inherits
// from the one that started it; the online count when the mask cannot be read.
// macOS has no affinity masks: the online count.

namespace tarnel::platform {

// At least 1.
unsigned usable_core_count();

}  // namespace tarnel::platform
