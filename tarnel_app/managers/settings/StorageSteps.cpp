/*
 * Measures, counts and clears folders of the runtime directory, and wraps these walks in coroutine
 * steps that run as jobs on the blocking pool. Sizing and counting share one recursive walker that
 * takes a callback; deletion has a walker of its own, because it changes the folders it reads. The
 * jobs own their paths, while the clearing job only holds addresses of the caller's counter and
 * subtask. The walks take filesystem errors as error codes, so one bad entry costs its own share
 * and not the whole result.
 */
#include "tarnel_app/managers/settings/StorageSteps.hpp"

#include <algorithm>
#include <limits>

#include "tarnel_core/log/LogCleanup.hpp"

namespace tarnel::settings {
namespace {

namespace fs = std::filesystem;

// Item progress holds 32-bit numbers, so a count is capped at 4294967295 before the cast;
// 4294967296 would otherwise turn into 0.
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// Calls `on_file(entry)` for every regular file below `dir`, recursing into real directories.
template <class F>
void for_each_file(const fs::path& dir, F&& on_file) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        std::error_code st_ec;
        // Describes the link itself, so a link matches neither branch below. This keeps the
        // recursion inside `dir` and out of link cycles.
        const auto status = it->symlink_status(st_ec);
        if (st_ec) continue;
        if (fs::is_directory(status)) for_each_file(it->path(), on_file);
        else if (fs::is_regular_file(status)) on_file(*it);
    }
}

std::uint64_t file_size_or_zero(const fs::path& p) {
    std::error_code ec;
    auto size = fs::file_size(p, ec);
    // On failure `file_size` returns the largest possible value, which would ruin the sum; a
    // missing write-ahead file adds 0 instead.
    return ec ? 0 : size;
}

void walk_delete(const fs::path& dir, std::atomic<std::uint64_t>& removed, vtask::Subtask& subtask, std::uint32_t total) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    // The listing is finished before anything is removed, because it is unspecified whether an
    // open iterator notices entries deleted under it.
    std::vector<fs::path> entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        entries.push_back(it->path());
    }
    for (const auto& entry : entries) {
        std::error_code st_ec;
        if (fs::is_directory(fs::symlink_status(entry, st_ec))) {
            walk_delete(entry, removed, subtask, total);
            // Removes only an empty folder: one that still holds an undeletable file stays.
            // Folders are not added to `removed`.
            fs::remove(entry, st_ec);
            continue;
        }
        if (!fs::remove(entry, st_ec)) continue;
        // `fetch_add` returns the value before the addition, so with 24 files gone this removal is
        // number 25 and is reported.
        const std::uint64_t count = removed.fetch_add(1) + 1;
        if (count % 25 == 0)
            subtask.update_progress(vtask::ItemProgress{static_cast<std::uint32_t>(std::min(count, kMaxCount)), total});
    }
}

}  // namespace

std::uint64_t dir_size_blocking(const fs::path& dir) {
    std::uint64_t total = 0;
    for_each_file(dir, [&](const fs::directory_entry& e) {
        std::error_code ec;
        auto size = e.file_size(ec);
        if (!ec) total += size;
    });
    return total;
}

std::uint64_t count_files_blocking(const fs::path& dir) {
    std::uint64_t count = 0;
    for_each_file(dir, [&](const fs::directory_entry&) { ++count; });
    return count;
}

void clear_dir_with_progress(const fs::path& dir, std::atomic<std::uint64_t>& removed, vtask::Subtask& subtask,
                             std::uint32_t total) {
    walk_delete(dir, removed, subtask, total);
}

rt::Task<std::pair<double, double>> measure_storage_step(fs::path runtime_path) {
    auto job = [root = std::move(runtime_path)] {
        const std::uint64_t own = file_size_or_zero(root / "vxl_conf.db") + file_size_or_zero(root / "vxl_conf.db-wal") +
                                  dir_size_blocking(root / "temp") + dir_size_blocking(root / "__vxl_logs__");
        const std::uint64_t game =
            dir_size_blocking(root / "assets") + dir_size_blocking(root / "libraries") + dir_size_blocking(root / "natives");
        return std::pair<double, double>(static_cast<double>(own), static_cast<double>(game));
    };
    co_return co_await rt::spawn_blocking(std::move(job));
}

rt::Task<void> clear_dir_step(fs::path dir, std::atomic<std::uint64_t>& removed, vtask::Subtask& subtask, std::uint32_t total) {
    auto job = [d = std::move(dir), counter = &removed, sub = &subtask, total] {
        clear_dir_with_progress(d, *counter, *sub, total);
        // Covers the remainder between reports: from a counter at 0, 60 removals last reported 50
        // during the walk, and this brings it to 60.
        sub->update_progress(vtask::ItemProgress{static_cast<std::uint32_t>(std::min(counter->load(), kMaxCount)), total});
    };
    co_await rt::spawn_blocking(std::move(job));
}

rt::Task<std::uint64_t> count_files_step(fs::path dir) {
    auto job = [d = std::move(dir)]() -> std::uint64_t {
        std::error_code ec;
        (void)fs::status(d, ec);
        return ec ? 0 : count_files_blocking(d);
    };
    co_return co_await rt::spawn_blocking(std::move(job));
}

rt::Task<void> cleanup_logs_step(fs::path log_dir) {
    auto job = [d = std::move(log_dir)] { log::cleanup_old_logs(d, 10); };
    co_await rt::spawn_blocking(std::move(job));
}

}  // namespace tarnel::settings
