#include "platform/FileFlush.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::platform {
namespace {

// Syncs at once: the file system joins concurrent syncs into shared commits.
constexpr std::size_t kSyncThreads = 16;
// From this many files on, one syncfs per file system: a sync per file costs a
// journal commit and a cache flush each (4,000 new files of 4 KiB: about
// 500 ms from 16 threads, against 50 ms for one syncfs). syncfs also writes
// what other programs left pending on that file system, so a handful of
// files are synced one by one.
constexpr std::size_t kWholeFileSystemFrom = 64;

int datasync(int fd) {
    int rc;
    while ((rc = ::fdatasync(fd)) != 0 && errno == EINTR) {
    }
    return rc;
}

Result<void> sync_one(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error(rt_path::last_os_error()).context("failed to open " + path.string());
    std::optional<Error> failed;
    if (datasync(fd) != 0) failed = Error(rt_path::last_os_error()).context("failed to sync " + path.string());
    ::close(fd);
    if (failed) return std::move(*failed);
    return ok();
}

Result<void> sync_open(int fd) {
    if (datasync(fd) != 0) return Error(rt_path::last_os_error()).context("failed to sync a file without a name");
    return ok();
}

Result<void> sync_each(std::span<const std::filesystem::path> files, std::span<const int> open_files) {
    const std::size_t count = files.size() + open_files.size();
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::optional<Error> first;
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            auto synced = i < files.size() ? sync_one(files[i]) : sync_open(open_files[i - files.size()]);
            if (synced) continue;
            std::lock_guard lock(mutex);
            if (!first) first = std::move(synced).error();
        }
    };
    const std::size_t helpers = std::min(kSyncThreads, count) - (count == 0 ? 0 : 1);
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
    threads.clear();
    if (first) return std::move(*first);
    return ok();
}

// One syncfs per file system the files are on: the files of one folder are on
// its file system, so one look per folder tells. The descriptor is opened on
// one of the files before the sync, so a write error of any of them that
// nobody has seen yet is reported.
int sync_file_system(int fd) {
    int rc;
    while ((rc = ::syncfs(fd)) != 0 && errno == EINTR) {
    }
    return rc;
}

// A file without a name is synced through its own descriptor, which also
// reports its write errors; a file system that holds one is synced that way.
Result<void> sync_file_systems(std::span<const std::filesystem::path> files, std::span<const int> open_files) {
    std::map<dev_t, int> open_per_device;
    for (const int fd : open_files) {
        struct stat st{};
        if (::fstat(fd, &st) != 0) return Error(rt_path::last_os_error()).context("failed to sync a file without a name");
        open_per_device.emplace(st.st_dev, fd);
    }
    std::map<dev_t, const std::filesystem::path*> one_per_device;
    std::map<std::string, dev_t> folders;
    for (const auto& path : files) {
        auto [folder, added] = folders.try_emplace(path.parent_path().native());
        if (added) {
            struct stat st{};
            if (::stat(path.c_str(), &st) != 0)
                return Error(rt_path::last_os_error()).context("failed to open " + path.string());
            folder->second = st.st_dev;
        }
        if (!open_per_device.contains(folder->second)) one_per_device.emplace(folder->second, &path);
    }
    for (const auto& [device, fd] : open_per_device)
        if (sync_file_system(fd) != 0)
            return Error(rt_path::last_os_error()).context("failed to sync the files beside a file without a name");
    for (const auto& [device, path] : one_per_device) {
        const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Error(rt_path::last_os_error()).context("failed to open " + path->string());
        std::optional<Error> failed;
        if (sync_file_system(fd) != 0)
            failed = Error(rt_path::last_os_error()).context("failed to sync the files beside " + path->string());
        ::close(fd);
        if (failed) return std::move(*failed);
    }
    return ok();
}

}  // namespace

void start_writeback(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
    (void)::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
}

Result<void> flush_files(std::span<const std::filesystem::path> files, std::span<const int> open_files,
                         FlushScope scope) {
    const bool whole = scope == FlushScope::FileSystems || files.size() + open_files.size() >= kWholeFileSystemFrom;
    return whole ? sync_file_systems(files, open_files) : sync_each(files, open_files);
}

}  // namespace tarnel::platform
