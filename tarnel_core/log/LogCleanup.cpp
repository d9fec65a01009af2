#include "tarnel_core/log/LogCleanup.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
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
    std::filesystem::path path;
    std::optional<timespec> modified;
};

bool newer(const Entry& a, const Entry& b) {
    if (!a.modified || !b.modified) return a.modified.has_value() && !b.modified.has_value();
    if (a.modified->tv_sec != b.modified->tv_sec) return a.modified->tv_sec > b.modified->tv_sec;
    return a.modified->tv_nsec > b.modified->tv_nsec;
}

}  // namespace

void cleanup_old_logs(const std::filesystem::path& dir, std::size_t keep) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<Entry> entries;
    while (dirent* ent = ::readdir(d)) {
        std::string_view name = ent->d_name;
        if (name == "." || name == ".." || !has_log_extension(name)) continue;
        Entry e{dir / std::string(name), std::nullopt};
        struct stat st {};
        if (::lstat(e.path.c_str(), &st) == 0) e.modified = st.st_mtim;
        entries.push_back(std::move(e));
    }
    ::closedir(d);

    std::stable_sort(entries.begin(), entries.end(), newer);
    for (std::size_t i = keep; i < entries.size(); ++i) {
        if (::unlink(entries[i].path.c_str()) == 0) continue;
        int err = errno;
        io::eprint_line(fmt::format("Failed to delete old log file {}: {}", text::debug_quote_os(entries[i].path.string()),
                                    io::os_error_text(err)));
    }
}

}  // namespace tarnel::log
