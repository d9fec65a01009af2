#pragma once
// Measuring and clearing parts of the runtime directory: the blocking walks
// and the steps that run them on the blocking pool. Walks use each entry's own
// metadata: symbolic links are neither followed nor counted as their targets.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <utility>

#include "tarnel_app/managers/vtask/VisualTask.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::settings {

// Bytes of the regular files below `dir`; unreadable entries are skipped and an
// unlistable directory counts 0. Blocking.
std::uint64_t dir_size_blocking(const std::filesystem::path& dir);

// Regular files below `dir`, by the same rules. Blocking.
std::uint64_t count_files_blocking(const std::filesystem::path& dir);

// Removes everything below `dir` (which stays), skipping failures. After each
// removed file `removed` goes up by one; every 25th sets the subtask's item
// progress to it (capped at the largest 32-bit count) out of `total`. Blocking.
void clear_dir_with_progress(const std::filesystem::path& dir, std::atomic<std::uint64_t>& removed, vtask::Subtask& subtask,
                             std::uint32_t total);

// Sizes of the runtime root: first the database and its write-ahead file, `temp`
// and `__vxl_logs__`; second `assets`, `libraries` and `natives`.
rt::Task<std::pair<double, double>> measure_storage_step(std::filesystem::path runtime_path);

// Clears `dir`, then sets the subtask's final item progress (removed out of total).
// `removed` and `subtask` must stay alive until the step completes.
rt::Task<void> clear_dir_step(std::filesystem::path dir, std::atomic<std::uint64_t>& removed, vtask::Subtask& subtask,
                              std::uint32_t total);

// Regular files below `dir`; 0 when it does not exist.
rt::Task<std::uint64_t> count_files_step(std::filesystem::path dir);

// Keeps the ten newest log files of `log_dir`.
rt::Task<void> cleanup_logs_step(std::filesystem::path log_dir);

}  // namespace tarnel::settings
