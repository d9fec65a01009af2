#include "tarnel_rt_path/TempPath.hpp"

#include "tarnel_core/log/Logger.hpp"

namespace tarnel::rt_path {

void TempPath::cleanup_all_blocking(const std::filesystem::path& temp_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(temp_dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::path entry = it->path();
        std::error_code rm;
        if (it->is_directory(rm) && !it->is_symlink(rm)) fs::remove_all(entry, rm);
        else fs::remove(entry, rm);
        if (rm) TLOG_WARN("tarnel_rt_path", "Failed to clean up temp entry {}: {}", entry.string(), rm.message());
    }
}

rt::Task<void> TempPath::cleanup_all(std::filesystem::path temp_dir) {
    try {
        auto job = [dir = temp_dir.string()] { cleanup_all_blocking(dir); };
        co_await rt::spawn_blocking(std::move(job));
    } catch (...) {
        // A failed worker is not start-up's concern.
    }
}

}  // namespace tarnel::rt_path
