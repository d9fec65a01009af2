#include "platform/EmptyDir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/Fd.hpp"

namespace tarnel::platform {
namespace {

using rt_path::Fd;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names in the folder open at `dir`, read before anything is removed.
std::vector<std::string> list(int dir) {
    std::vector<std::string> names;
    const int copy = ::dup(dir);
    if (copy < 0) return names;
    std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(copy), &::closedir);
    if (!stream) {
        ::close(copy);
        return names;
    }
    while (const dirent* e = ::readdir(stream.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    return names;
}

void empty(int dir, const std::function<void()>& on_entry) {
    for (const auto& name : list(dir)) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Swapped for a link since the stat: O_NOFOLLOW refuses it, and it is left alone.
            Fd child(::openat(dir, name.c_str(), kDirFlags));
            if (child.get() < 0) continue;
            empty(child.get(), on_entry);
            ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
            continue;
        }
        ::unlinkat(dir, name.c_str(), 0);
        on_entry();
    }
}

}  // namespace

Result<EmptyDirOutcome> empty_dir_in(const std::filesystem::path& root, const std::string& name,
                                     const std::function<void()>& on_entry) {
    Fd parent(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) {
        if (errno == ENOENT) return EmptyDirOutcome::Missing;
        return rt_path::io_error(std::error_code(errno, std::generic_category()), "Failed to open " + root.string());
    }
    struct stat st {};
    if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return EmptyDirOutcome::Missing;
        return rt_path::io_error(std::error_code(errno, std::generic_category()), "Failed to read " + (root / name).string());
    }
    if (S_ISLNK(st.st_mode))
        return Error::msg((root / name).string() + " is a symbolic link; it is not followed");
    Fd dir(::openat(parent.get(), name.c_str(), kDirFlags));
    if (dir.get() < 0)
        return rt_path::io_error(std::error_code(errno, std::generic_category()), "Failed to open " + (root / name).string());
    empty(dir.get(), on_entry);
    return EmptyDirOutcome::Emptied;
}

}  // namespace tarnel::platform
