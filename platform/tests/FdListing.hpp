#pragma once
// The descriptors a process holds, read from /proc: number → target.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace tarnel::platform::test {

inline std::map<int, std::string> fds_of(pid_t pid) {
    std::map<int, std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        const auto target = std::filesystem::read_symlink(entry.path(), link_ec);
        if (!link_ec) out[std::stoi(entry.path().filename().string())] = target.string();
    }
    return out;
}

}  // namespace tarnel::platform::test
