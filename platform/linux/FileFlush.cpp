#include "platform/FileFlush.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::platform {
namespace {

// Syncs at once: the file system joins concurrent syncs into shared commits.
constexpr std::size_t kSyncThreads = 16;

Result<void> sync_one(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error(rt_path::last_os_error()).context("failed to open " + path.string());
    int rc;
    while ((rc = ::fdatasync(fd)) != 0 && errno == EINTR) {
    }
    std::optional<Error> failed;
    if (rc != 0) failed = Error(rt_path::last_os_error()).context("failed to sync " + path.string());
    ::close(fd);
    if (failed) return std::move(*failed);
    return ok();
}

}  // namespace

void start_writeback(int fd) { (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

Result<void> flush_files(std::span<const std::filesystem::path> files) {
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::optional<Error> first;
    auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            auto synced = sync_one(files[i]);
            if (synced) continue;
            std::lock_guard lock(mutex);
            if (!first) first = std::move(synced).error();
        }
    };
    const std::size_t helpers = std::min(kSyncThreads, files.size()) - (files.empty() ? 0 : 1);
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    work();
    threads.clear();
    if (first) return std::move(*first);
    return ok();
}

}  // namespace tarnel::platform
