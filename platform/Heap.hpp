#pragma once
// How the process heap gives freed memory back to the system.

#include <cstddef>

namespace tarnel::platform {

// Freed memory at the top of a heap goes back to the system only once more
// than `bytes` of it are free there. Returning it page by page as requests
// free their buffers costs a system call, a TLB flush on every core and page
// faults when the memory is taken again. (Linux: glibc's trim threshold.)
void set_heap_trim_threshold(std::size_t bytes);

}  // namespace tarnel::platform
