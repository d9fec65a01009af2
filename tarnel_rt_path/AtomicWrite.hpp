#pragma once
// Atomic replacement of a file without the runtime's `temp` folder: the
// contents go to a uniquely named sibling, are synced, renamed onto the
// target, and the folder is synced. A crash leaves the old file or the new
// one, never a mix.

#include <filesystem>
#include <string>
#include <string_view>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt_path {

Result<void> write_atomic_blocking(const std::filesystem::path& target, std::string_view bytes);
rt::Task<Result<void>> write_atomic(std::filesystem::path target, std::string bytes);

}  // namespace tarnel::rt_path
