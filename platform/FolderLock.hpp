#pragma once
// One process at a time on a folder: an exclusive lock on a file of it, held
// by an open descriptor until the process ends, however it ends (the system
// drops the lock with the last descriptor). The descriptor is kept from child
// processes, so that a server or a game left running never holds the lock.
// The holder writes its process id into the file for a second process to name.
// (Linux: flock; macOS has the same call.)

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"

namespace tarnel::platform {

// Another process holds the lock.
class FileLockedError final : public ErrorValue {
public:
    explicit FileLockedError(std::optional<std::uint32_t> holder) : holder_(holder) {}
    // The holder's process id, when the file names one.
    std::optional<std::uint32_t> holder() const { return holder_; }
    std::string display() const override;
    std::string_view type_name() const override { return "FileLockedError"; }

private:
    std::optional<std::uint32_t> holder_;
};

// Takes the lock on `file` (made when missing) for the rest of this process's
// life, without waiting, and writes this process's id into it. Fails with
// FileLockedError while another process holds it; with an IoError when the
// file cannot be opened, or is not a regular file (it is never read then).
Result<void> lock_for_process_life(const std::filesystem::path& file);

}  // namespace tarnel::platform
