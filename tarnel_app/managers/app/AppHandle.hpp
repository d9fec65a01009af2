#pragma once
// The handle of the shared state: every procedure, route and manager operation
// holds one.

#include <memory>

namespace tarnel {

struct AppInner;
using AppHandle = std::shared_ptr<AppInner>;

}  // namespace tarnel
