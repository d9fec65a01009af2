#include "platform/Heap.hpp"

#include <malloc.h>

#include <climits>

namespace tarnel::platform {

void set_heap_trim_threshold(std::size_t bytes) {
    (void)mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes > INT_MAX ? INT_MAX : bytes));
}

}  // namespace tarnel::platform
