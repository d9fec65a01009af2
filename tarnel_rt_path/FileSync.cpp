#include "tarnel_rt_path/FileSync.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/Fd.hpp"

namespace tarnel::rt_path {
namespace {

Result<void> fsync_fd(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return last_os_error();
    }
    return ok();
}

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "an entry of unknown kind";
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path) {
    auto not_a_file = [&](mode_t mode) {
        return Error::msg(path.string() + " is not a regular file but " + kind_of(mode));
    };
    // Devices are never opened (opening one can act on it); what is swapped in
    // between is caught by the check of the opened entry. Non-blocking: opening a
    // named pipe for reading would otherwise wait for a writer.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return not_a_file(st.st_mode);
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return last_os_error();
    if (::fstat(fd.get(), &st) != 0) return last_os_error();
    if (!S_ISREG(st.st_mode)) return not_a_file(st.st_mode);
    std::string out;
    out.reserve(static_cast<std::size_t>(std::min<off_t>(st.st_size, 1 << 24)));
    char buf[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

Result<void> write_and_sync(const std::filesystem::path& path, std::string_view bytes, CreateMode mode) {
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == CreateMode::Exclusive ? O_EXCL : O_TRUNC);
    Fd fd(::open(path.c_str(), flags, 0666));
    if (fd.get() < 0) return last_os_error();
    while (!bytes.empty()) {
        ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    TRY(fsync_fd(fd.get()));
    return fd.close();
}

Result<void> sync_file(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return last_os_error();
    return fsync_fd(fd.get());
}

Result<void> sync_dir(const std::filesystem::path& dir) {
    Fd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return last_os_error();
    return fsync_fd(fd.get());
}

}  // namespace tarnel::rt_path
