/*
 * Opens files only when they prove to be regular ones and reads them into memory under a size cap.
 * Opening looks at the path first, then opens it without waiting, then checks the descriptor,
 * since the entry may change between the first two steps. The bounded read counts the bytes that
 * really arrive, so it does not depend on the size seen at opening.
 */
#include "tarnel_rt_path/RegularFile.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::rt_path {

namespace fs = std::filesystem;

namespace {

// Called for modes already known not to be regular. The link case needs a mode from lstat, as stat
// and fstat do not report links.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "an entry of unknown kind";
}

}  // namespace

std::string NotRegularFileError::display() const { return path.string() + " is not a regular file but " + kind; }

std::string FileTooLargeError::display() const {
    return path.string() + " is larger than " + std::to_string(limit) + " bytes";
}

Result<RegularFile> open_regular_file(const fs::path& path, FinalLink links) {
    const bool follow = links == FinalLink::Follow;
    struct stat st {};
    // A failed look-up is reported by the open below, with its own error.
    const int looked = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (looked == 0 && !S_ISREG(st.st_mode)) return NotRegularFileError(path, kind_of(st.st_mode));
    // O_NONBLOCK keeps the open from waiting if a named pipe has taken the file's place since the
    // look-up, and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    Fd fd(::open(path.c_str(), flags));
    if (!fd) {
        // A link swapped in after the look-up.
        if (!follow && errno == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return NotRegularFileError(path, kind_of(st.st_mode));
        return last_os_error();
    }
    // This look is at what was really opened, so no later change of the path can affect it.
    if (::fstat(fd.get(), &st) != 0) return last_os_error();
    if (!S_ISREG(st.st_mode)) return NotRegularFileError(path, kind_of(st.st_mode));
    // Reads of a regular file never wait anyway; the descriptor goes on in the usual mode.
    if (const int fl = ::fcntl(fd.get(), F_GETFL); fl >= 0) (void)::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
    return RegularFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

rt::Task<Result<rt::FileReader>> open_regular_reader(fs::path path, FinalLink links) {
    // The job owns its copy of the path, as it runs on another thread.
    auto job = [path = std::move(path), links]() -> Result<rt::FileReader> {
        auto opened = open_regular_file(path, links);
        if (!opened.ok()) return std::move(opened).error().context("Failed to open " + path.string());
        // release() gives up the descriptor, so that the reader alone owns it from here.
        return rt::FileReader::adopt(std::move(opened->fd).release());
    };
    co_return co_await rt::spawn_blocking(std::move(job));
}

Result<std::string> read_bounded(int fd, std::size_t max_bytes, const fs::path& path) {
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        // One byte past the cap tells a file at the cap from a longer one.
        const std::size_t room = max_bytes - out.size();
        const ssize_t n = io::read_some(fd, buf, room < sizeof buf ? room + 1 : sizeof buf);
        if (n < 0) return last_os_error();
        if (n == 0) return out;
        if (out.size() + static_cast<std::size_t>(n) > max_bytes) return FileTooLargeError(path, max_bytes);
        out.append(buf, static_cast<std::size_t>(n));
    }
}

Result<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes, FinalLink links) {
    auto file = TRY(open_regular_file(path, links));
    // Spares reading a file already known to be too long; the bounded read still catches one that
    // grows afterwards.
    if (file.size > max_bytes) return FileTooLargeError(path, max_bytes);
    return read_bounded(file.fd.get(), max_bytes, path);
}

}  // namespace tarnel::rt_path
