#include "tarnel_core/log/LogCleanup.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "tarnel_core/io/OsError.hpp"
#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::log {

namespace {

// Text after the last ".", unless that "." starts the name.
bool has_log_extension(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return name.substr(dot + 1) == "log";
}

struct Entry {
    std::string name;
    std::optional<timespec> modified;
};

bool newer(const Entry& a, const Entry& b) {
    if (!a.modified || !b.modified) return a.modified.has_value() && !b.modified.has_value();
    if (a.modified->tv_sec != b.modified->tv_sec) return a.modified->tv_sec > b.modified->tv_sec;
    return a.modified->tv_nsec > b.modified->tv_nsec;
}

}  // namespace

void cleanup_old_logs(const std::filesystem::path& dir, std::size_t keep) {
    // The folder is opened without following a link, and each old log removed by its name from it.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    std::vector<Entry> entries;
    while (dirent* ent = ::readdir(d)) {
        std::string_view name = ent->d_name;
        if (name == "." || name == ".." || !has_log_extension(name)) continue;
        Entry e{std::string(name), std::nullopt};
        struct stat st {};
        if (::fstatat(fd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) e.modified = st.st_mtim;
        entries.push_back(std::move(e));
    }

    std::stable_sort(entries.begin(), entries.end(), newer);
    for (std::size_t i = keep; i < entries.size(); ++i) {
        if (::unlinkat(fd, entries[i].name.c_str(), 0) == 0) continue;
        int err = errno;
        io::eprint_line(fmt::format("Failed to delete old log file {}: {}",
                                    text::debug_quote_os((dir / entries[i].name).string()), io::os_error_text(err)));
    }
    ::closedir(d);
}

}  // namespace tarnel::log
