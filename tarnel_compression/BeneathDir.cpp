/*
 * Reaches folders beneath one opened folder without following symbolic links, and works out where
 * a link would lead. `open_dir` first tries the whole path in one call and goes component by
 * component only when something is missing and may be made. `resolve_link` walks a target in the
 * way the kernel would, but by hand, so that it can see each step that climbs out. Both start from
 * the descriptor kept in `fd_`, so renaming the folder afterwards does not redirect them.
 */
#include "tarnel_compression/BeneathDir.hpp"

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::compression::detail {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;  // the kernel's own limit

// Opens the folder `rel` beneath `dirfd` without following any link; -1 with errno set.
int open_beneath(int dirfd, const char* rel) {
    // `how` must be zeroed, since the kernel rejects unknown non-zero fields. O_PATH gives a
    // descriptor that serves as a base for the *at calls but cannot read or write.
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        long fd = ::syscall(SYS_openat2, dirfd, rel, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        // EAGAIN means that the kernel could not rule out a concurrent rename during the lookup;
        // like EINTR it is worth another try.
        if (errno != EINTR && errno != EAGAIN) return -1;
    }
}

// Drops empty parts: "a//b/" gives "a" and "b". The parts "." and ".." are kept for the caller.
std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/') {
            if (i > start) out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::string join(const std::vector<std::string>& parts) {
    // An empty list stands for the top folder, which the *at calls need as "." rather than "".
    if (parts.empty()) return ".";
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

}  // namespace

Result<BeneathDir> BeneathDir::open(const fs::path& dir) {
    Fd fd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return Error(rt_path::last_os_error()).context("could not open " + dir.string());
    return BeneathDir(dir, std::move(fd));
}

BeneathDir::Opened BeneathDir::open_dir(const fs::path& rel,
                                        const std::function<void(const fs::path&)>* created) const {
    const std::string whole = rel.empty() ? std::string(".") : rel.string();
    if (Fd fd(open_beneath(fd_.get(), whole.c_str())); fd) return {std::move(fd), 0};
    // Only a missing folder can be mended by making it; a link or a file on the way is reported at
    // once.
    if (errno != ENOENT || !created) return {Fd(), errno};
    // Some folder is missing: go one component at a time, making what is missing.
    Fd at(open_beneath(fd_.get(), "."));
    if (!at) return {Fd(), errno};
    fs::path so_far;
    for (const auto& part : rel) {
        so_far /= part;
        Fd next(open_beneath(at.get(), part.c_str()));
        if (!next && errno == ENOENT) {
            // EEXIST means that something else made the name in between; it is then opened like
            // any other, but not reported as created.
            if (::mkdirat(at.get(), part.c_str(), 0777) == 0) (*created)(so_far);
            else if (errno != EEXIST) return {Fd(), errno};
            next = Fd(open_beneath(at.get(), part.c_str()));
        }
        // Opening again after mkdirat applies the no-link rule to the new name too, so a link put
        // there meanwhile fails here.
        if (!next) return {Fd(), errno};
        at = std::move(next);
    }
    return {std::move(at), 0};
}

LinkEnd BeneathDir::resolve_link(const fs::path& rel, std::string_view target) const {
    if (target.empty() || target.front() == '/') return LinkEnd::Outside;
    std::vector<std::string> at;  // real folders (or missing entries) from the top
    for (const auto& part : rel.parent_path()) at.push_back(part.string());
    std::deque<std::string> todo;
    for (auto& part : split(target)) todo.push_back(std::move(part));
    std::size_t missing_from = std::string::npos;  // index in `at` of the first missing entry
    int hops = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            if (at.empty()) return LinkEnd::Outside;
            at.pop_back();
            // Once ".." has removed the first missing entry, the rest exists again and lookups
            // resume. With `at` [a, x] and x missing at index 1, ".." leaves size 1, which is not
            // above 1, so the mark is cleared.
            if (missing_from != std::string::npos && at.size() <= missing_from) missing_from = std::string::npos;
            continue;
        }
        at.push_back(std::move(part));
        // Nothing can exist beneath a missing entry, so parts are only counted here, to let a
        // later ".." climb correctly.
        if (missing_from != std::string::npos) continue;
        const std::string path = join(at);
        struct stat st{};
        if (::fstatat(fd_.get(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            missing_from = at.size() - 1;  // a missing entry, or one beneath a file
            continue;
        }
        if (!S_ISLNK(st.st_mode)) continue;
        if (++hops > kMaxLinkHops) return LinkEnd::Loop;
        std::string next(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(fd_.get(), path.c_str(), next.data(), next.size());
        if (n <= 0) return LinkEnd::Outside;  // unreadable: nothing to vouch for
        next.resize(static_cast<std::size_t>(n));
        if (next.front() == '/') return LinkEnd::Outside;
        // The link's name gives way to its target, which is relative to the folder holding the
        // link and must be walked before the remaining parts, hence the insertion at the front.
        at.pop_back();
        const auto parts = split(next);
        todo.insert(todo.begin(), parts.begin(), parts.end());
    }
    return LinkEnd::Inside;
}

}  // namespace tarnel::compression::detail
