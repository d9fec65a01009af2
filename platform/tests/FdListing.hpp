#pragma once
// The descriptors a process holds, read from /proc: number → target.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "testkit/Eventually.hpp"

namespace tarnel::platform::test {

using FdMap = std::map<int, std::string>;

inline FdMap fds_of(pid_t pid) {
    FdMap out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        const auto target = std::filesystem::read_symlink(entry.path(), link_ec);
        if (!link_ec) out[std::stoi(entry.path().filename().string())] = target.string();
    }
    return out;
}

// The descriptors of a process that has just started, once it holds only its
// three standard streams, or as they are when `limit` has passed. A program
// that starts holds others for a moment (its loader maps libraries through
// descriptor 3, its C library opens the locale files), more so on a loaded
// machine; an inherited descriptor stays and so is still there at the end.
// Entries for which `ignore` is true are left out throughout.
inline FdMap settled_fds(pid_t pid, const std::function<bool(const std::string& target)>& ignore = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    FdMap fds;
    testkit::eventually(
        [&] {
            fds = fds_of(pid);
            if (ignore) std::erase_if(fds, [&](const auto& entry) { return ignore(entry.second); });
            return fds.size() == 3 && fds.contains(0) && fds.contains(1) && fds.contains(2);
        },
        limit);
    return fds;
}

}  // namespace tarnel::platform::test
