#pragma once
// How much the runtime directory holds: the database with its write-ahead log,
// the service's own folders (`temp`, `__vxl_logs__`) and the shared game files
// (`assets`, `libraries`, `natives`). Walks read each entry's own metadata:
// links below the measured folder are neither followed nor counted; the
// measured folder itself may be a link. Nothing fails: what cannot be read
// counts 0.

#include <cstdint>
#include <filesystem>
#include <string>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::repos {
class DbClient;
}

namespace tarnel::settings {

class SettingsManager;

// a + b, or the largest count when that does not fit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

// Bytes of the regular files below `dir` (saturating). Blocking.
std::uint64_t dir_size_blocking(const std::filesystem::path& dir);
// Regular files below `dir` (saturating). Blocking.
std::uint64_t count_files_blocking(const std::filesystem::path& dir);
// count_files_blocking on the blocking pool; 0 when the job fails.
rt::Task<std::uint64_t> count_files(std::filesystem::path dir);
// Rows of `table` (a name from a fixed list, never from input); 0 and a warning when the count fails.
rt::Task<std::uint64_t> count_table(const repos::DbClient& db, std::string table);

// `vxl_conf.db` plus `vxl_conf.db-wal`, in bytes.
rt::Task<std::uint64_t> get_db_size(ManagerRef<SettingsManager> self);
rt::Task<CacheSizes> get_cache_sizes(ManagerRef<SettingsManager> self);

}  // namespace tarnel::settings
