/*
 * Leaves refusing an existing target to the move call, with no look of its own beforehand that
 * could be outdated.
 */
#include "platform/Rename.hpp"

#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::platform {

Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    return rt_path::move_entry(from, to, rt_path::RootDir::Replace::Refuse);
}

}  // namespace tarnel::platform
