/*
 * Hands the positive limits of a policy to glibc's malloc and ignores a refused setting.
 */
#include "platform/Heap.hpp"

#include <malloc.h>

#include <algorithm>
#include <climits>

namespace tarnel::platform {
namespace {

// mallopt takes an int, so 3 GiB becomes INT_MAX instead of a negative number.
int clamped(std::size_t v) { return static_cast<int>(std::min<std::size_t>(v, INT_MAX)); }

}  // namespace

void set_heap_policy(const HeapPolicy& policy) {
    // Setting either threshold ends glibc's dynamic adjustment, so zero makes no call at all.
    if (policy.trim_threshold > 0) (void)mallopt(M_TRIM_THRESHOLD, clamped(policy.trim_threshold));
    if (policy.own_mapping_threshold > 0) (void)mallopt(M_MMAP_THRESHOLD, clamped(policy.own_mapping_threshold));
    if (policy.max_heaps > 0) (void)mallopt(M_ARENA_MAX, policy.max_heaps);
}

}  // namespace tarnel::platform
