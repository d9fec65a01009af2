/*
 * Hands out uniquely named entries in one directory and builds an atomic file write on them. A
 * write fills and syncs a temporary file, moves it onto the target and then syncs the target's
 * folder; the blocking form does so on the caller's thread, the coroutine form on the blocking
 * pool. One process-wide counter keeps names apart between TempPath objects. Clean-up empties the
 * whole directory, entries still in use included, so it has to run before any are handed out.
 */
#include "tarnel_rt_path/TempPath.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::rt_path {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> g_counter{0};

std::string next_name() {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Relaxed order is enough: fetch_add still gives each caller a different number, and no other
    // data is published through the counter.
    return std::to_string(millis) + "-" + std::to_string(g_counter.fetch_add(1, std::memory_order_relaxed));
}

// Tries names until `create` succeeds or fails for a reason other than EEXIST.
template <class Create>
Result<TempEntry> make_unique(const fs::path& dir, TempKind kind, Create create) {
    for (;;) {
        fs::path candidate = dir / next_name();
        if (create(candidate)) return TempEntry(std::move(candidate), kind);
        // `errno` is read straight after `create`, so a failing `create` must leave it as its
        // system call set it. A taken name such as 1700000000000-4 leads to another try with a
        // higher counter.
        if (errno != EEXIST) return last_os_error();
    }
}

rt::Task<Result<void>> write_on_pool(TempPath temp, fs::path target, std::string bytes) {
    // The job owns the directory path, the target and the bytes, because it runs on another thread
    // and must not refer to the caller's objects.
    auto job = [temp = std::move(temp), target = std::move(target), bytes = std::move(bytes)] {
        return temp.write_file_atomic_blocking(target, bytes);
    };
    co_return co_await rt::spawn_blocking(std::move(job));
}

}  // namespace

Result<TempEntry> TempPath::maketmpdir() const {
    return make_unique(path_, TempKind::Dir, [](const fs::path& p) { return ::mkdir(p.c_str(), 0777) == 0; });
}

Result<TempEntry> TempPath::maketmpfile() const {
    return make_unique(path_, TempKind::File, [](const fs::path& p) {
        // O_EXCL turns a taken name into EEXIST, which drives the retry; without it the open would
        // succeed on another caller's file.
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    });
}

Result<void> TempPath::write_file_atomic_blocking(const fs::path& target, std::string_view bytes) const {
    TempEntry entry = TRY(maketmpfile());
    TRY(write_and_sync(entry.path(), bytes, CreateMode::Truncate));
    TRY(std::move(entry).try_rename_or_move_blocking(target));
    // Best effort: the content is in place; the sync makes the rename durable.
    (void)sync_dir(target.parent_path());
    return ok();
}

rt::Task<Result<void>> TempPath::write_file_atomic(fs::path target, std::string bytes) const {
    return write_on_pool(*this, std::move(target), std::move(bytes));
}

void TempPath::cleanup_all_blocking(const fs::path& temp_dir) {
    auto left = empty_folder(temp_dir);
    if (!left.ok())
        TLOG_WARN("tarnel_rt_path", "Failed to clean up {}: {}", temp_dir.string(), left.error().display_chain());
    else if (*left > 0)
        TLOG_WARN("tarnel_rt_path", "Failed to clean up {} entries of {}", *left, temp_dir.string());
}

rt::Task<void> TempPath::cleanup_all(fs::path temp_dir) {
    try {
        auto job = [dir = temp_dir.string()] { cleanup_all_blocking(dir); };
        co_await rt::spawn_blocking(std::move(job));
    } catch (...) {
        // A failed worker is not start-up's concern.
    }
}

}  // namespace tarnel::rt_path
