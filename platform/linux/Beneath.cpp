#include "platform/Beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tarnel::platform {
namespace {

// A rename or mount beneath the folder while openat2 resolves makes it answer
// EAGAIN; past a few tries the walk below answers instead.
constexpr int kOpenat2Tries = 8;

int fail(int code) {
    errno = code;
    return -1;
}

}  // namespace

// One openat(O_NOFOLLOW) per component, each checked to be a folder.
int open_dir_beneath_walking(int dirfd, const char* rel, int flags) {
    if (rel[0] == '/') return fail(EXDEV);
    int at = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (at < 0) return -1;
    const std::string text(rel);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            ::close(at);
            return fail(EXDEV);
        }
        const int next = ::openat(at, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const int open_errno = errno;
        ::close(at);
        if (next < 0) return fail(open_errno);
        struct stat st {};
        if (::fstat(next, &st) != 0 || !S_ISDIR(st.st_mode)) {
            const bool link = S_ISLNK(st.st_mode);
            ::close(next);
            return fail(link ? ELOOP : ENOTDIR);
        }
        at = next;
    }
    if ((flags & O_PATH) != 0) return at;
    // Opened again for reading: the descriptor of the folder reached, never a path.
    const int opened = ::openat(at, ".", flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int open_errno = errno;
    ::close(at);
    return opened < 0 ? fail(open_errno) : opened;
}

int open_dir_beneath(int dirfd, const char* rel, int flags) {
    if (rel[0] == '/') return fail(EXDEV);
    const char* path = rel[0] == '\0' ? "." : rel;
    open_how how{};
    // No O_NOFOLLOW: with O_PATH it would open a final link itself; the resolve flags refuse it (ELOOP).
    how.flags = static_cast<unsigned long long>(flags | O_DIRECTORY | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    for (int tries = 0; tries < kOpenat2Tries; ++tries) {
        const long fd = ::syscall(SYS_openat2, dirfd, path, &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno == ENOSYS || errno == EPERM) break;  // an older kernel, or a filter that refuses the call
        if (errno != EAGAIN && errno != EINTR) return -1;
    }
    return open_dir_beneath_walking(dirfd, path, flags);
}

int rename_at_no_replace(int from_dir, const char* from, int to_dir, const char* to) {
    if (::renameat2(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat st {};
    if (::fstatat(from_dir, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(from_dir, from, to_dir, to, 0) != 0) return -1;
        return ::unlinkat(from_dir, from, 0);
    }
    if (::fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return fail(EEXIST);
    return ::renameat(from_dir, from, to_dir, to);
}

}  // namespace tarnel::platform
