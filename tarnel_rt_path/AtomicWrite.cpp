/*
 * Replaces a file by filling a sibling of the target and moving it over the target, so readers see
 * the old or the new contents. The async form runs the same steps on a blocking worker. A failed
 * write or move removes the sibling again, and the target is touched only by the move.
 */
#include "tarnel_rt_path/AtomicWrite.hpp"

#include <atomic>
#include <unistd.h>

#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/UnsettledCopies.hpp"

namespace tarnel::rt_path {

namespace fs = std::filesystem;

namespace {
// Keeps names apart between calls in one process, as the pid does between processes: pid 12 and
// count 0 turn `a/x.json` into `a/x.json.12-0.__vxl_tmp~`.
std::atomic<std::uint64_t> g_sibling_counter{0};
}  // namespace

Result<void> write_atomic_blocking(const fs::path& target, std::string_view bytes) {
    auto name = target.filename();
    // A path ending in `/` has an empty file name, so no sibling could be named after it.
    if (name.empty() || name == "." || name == "..")
        return Error::msg("destination path has no file name: " + target.string());
    fs::path tmp = target;
    // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
    tmp += "." + std::to_string(::getpid()) + "-" + std::to_string(g_sibling_counter.fetch_add(1)) + ".__vxl_tmp~";
#pragma GCC diagnostic pop

    TRY(note_copy_made());
    if (auto written = write_and_sync(tmp, bytes, CreateMode::Exclusive); !written) {
        (void)remove_entry(tmp);
        return std::move(written).error().context("failed to write " + tmp.string());
    }
    if (auto moved = move_entry(tmp, target); !moved.ok()) {
        (void)remove_entry(tmp);
        return moved;
    }
    (void)sync_dir(target.parent_path());
    return ok();
}

rt::Task<Result<void>> write_atomic(fs::path target, std::string bytes) {
    // The job owns both values, so the blocking worker refers to nothing in the caller.
    auto job = [target = std::move(target), bytes = std::move(bytes)] { return write_atomic_blocking(target, bytes); };
    co_return co_await rt::spawn_blocking(std::move(job));
}

}  // namespace tarnel::rt_path
