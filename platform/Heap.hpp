#pragma once
// How the process heap keeps and gives back memory.

#include <cstddef>

namespace tarnel::platform {

struct HeapPolicy {
    // Freed memory at the top of a heap goes back to the system only once more
    // than this much of it is free there.
    std::size_t trim_threshold = 0;
    // Blocks of at least this size are mapped and unmapped on their own; smaller
    // ones are carved from a heap and reused.
    std::size_t own_mapping_threshold = 0;
    // At most this many heaps for the process's threads.
    int max_heaps = 0;
};

// Returning memory page by page as requests free their buffers costs a system
// call, a TLB flush on every core and page faults when the memory is taken
// again. (Linux: glibc's trim and mmap thresholds and arena limit; they stay
// fixed once set.)
void set_heap_policy(const HeapPolicy& policy);

}  // namespace tarnel::platform
