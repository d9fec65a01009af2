/*
 * Moves files and folders into the user's trash folder and puts them back. An entry consists of
 * two parts under one name: the thing itself in "files" and a text in "info" that records its
 * origin and time. move_to_trash() writes the text first, which reserves the name, and returns a
 * TrashedEntry with all three paths; restore_from_trash() needs exactly these to reverse the
 * steps. Both try a rename-like move and fall back to copying only between file systems.
 */
#include "platform/Trash.hpp"
#include "tarnel_core/io/WriteAll.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <system_error>

namespace tarnel::platform {
namespace fs = std::filesystem;

namespace {

Error os_error(int code, const std::string& what) {
    return Error::msg(std::error_code(code, std::system_category()).message() + " (os error " + std::to_string(code) +
                      ")")
        .context(what);
}

// Percent-encodes a path for the `Path=` line; '/' stays.
std::string encode_path(const std::string& path) { return tarnel::text::percent_encode(path, "/"); }

// Only this error leads to the copying way; any other failure of a move is reported to the caller.
bool other_file_system(const Error& e) {
    const auto* io = e.find<rt_path::IoError>();
    return io && io->code() == std::errc::cross_device_link;
}

std::string local_time_now() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    // The stamp is local time without a zone. With a four-digit year it takes 19 characters and
    // the terminator, well within the buffer.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

}  // namespace

fs::path trash_directory() {
    // A relative XDG_DATA_HOME is ignored, as it would make the trash depend on the working
    // directory. Without a usable HOME the path starts at "/".
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return fs::path(data) / "Trash";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".local" / "share" / "Trash";
}

Result<TrashedEntry> move_to_trash(const fs::path& path) {
    std::error_code ec;
    const fs::path source = fs::absolute(path, ec).lexically_normal();
    if (ec) return os_error(ec.value(), "failed to resolve " + path.string());
    // symlink_status looks at the link itself, so a link whose target is gone can still be
    // trashed.
    if (!fs::exists(fs::symlink_status(source, ec))) return os_error(ENOENT, "nothing to trash at " + source.string());

    const fs::path trash = trash_directory();
    fs::create_directories(trash / "files", ec);
    if (!ec) fs::create_directories(trash / "info", ec);
    if (ec) return os_error(ec.value(), "failed to create the trash folder " + trash.string());

    // Reserve a free name by creating its info file exclusively.
    const std::string base = source.filename().string();
    std::string name;
    int fd = -1;
    // For "note" the names tried are "note", "note.2", "note.3" and so on up to "note.9999".
    for (int n = 1; n < 10000 && fd < 0; ++n) {
        name = n == 1 ? base : base + "." + std::to_string(n);
        // Something may lie in "files" without an info file; its name is passed over, since the
        // exclusive creation below would not notice it.
        if (fs::exists(fs::symlink_status(trash / "files" / name, ec))) continue;
        // O_EXCL lets only one of several processes create the file. The others get EEXIST and go
        // on to the next number.
        fd = ::open((trash / "info" / (name + ".trashinfo")).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return os_error(errno, "failed to write the trash information");
    }
    if (fd < 0) return Error::msg("no free name in the trash for " + base);
    const fs::path info = trash / "info" / (name + ".trashinfo");
    const std::string text =
        "[Trash Info]\nPath=" + encode_path(source.string()) + "\nDeletionDate=" + local_time_now() + "\n";
    const int write_errno = io::write_all(fd, text);
    ::close(fd);
    // Giving up removes the info file again, so that it neither blocks the name nor describes an
    // entry that never arrived.
    if (write_errno != 0) {
        (void)rt_path::remove_entry(info);
        return os_error(write_errno, "failed to write the trash information");
    }

    const fs::path target = trash / "files" / name;
    const TrashedEntry trashed{source, target, info};
    // Moved as what it is, no link followed on the way (rt_path::move_entry).
    auto moved = rt_path::move_entry(source, target, rt_path::RootDir::Replace::Refuse);
    if (moved.ok()) return trashed;
    if (other_file_system(moved.error())) {
        // Another file system: copy, then remove the original.
        fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        // The original is still untouched here, so the partial copy and its info file can go
        // without losing data.
        if (ec) {
            (void)rt_path::remove_tree(target);
            (void)rt_path::remove_entry(info);
            return os_error(ec.value(), "failed to copy " + source.string() + " to the trash");
        }
        // The copy stays in the trash even when the original cannot be removed whole.
        if (auto removed = rt_path::remove_tree(source); !removed.ok())
            return std::move(removed).error().context("failed to remove " + source.string() + " after trashing a copy");
        return trashed;
    }
    (void)rt_path::remove_entry(info);
    return std::move(moved).error().context("failed to move " + source.string() + " to the trash");
}

// Puts an entry back without replacing anything at its origin. The early check gives a clear
// message, and Replace::Refuse covers something that appears there between the check and the move.
Result<void> restore_from_trash(const TrashedEntry& entry) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(entry.origin, ec)))
        return Error::msg(entry.origin.string() + " is taken").context("failed to put back " + entry.file.string());
    if (auto moved = rt_path::move_entry(entry.file, entry.origin, rt_path::RootDir::Replace::Refuse); !moved.ok()) {
        if (!other_file_system(moved.error()))
            return std::move(moved).error().context("failed to put back " + entry.file.string());
        fs::copy(entry.file, entry.origin, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) {
            (void)rt_path::remove_tree(entry.origin);
            return os_error(ec.value(), "failed to copy " + entry.file.string() + " back to " + entry.origin.string());
        }
        if (auto removed = rt_path::remove_tree(entry.file); !removed.ok())
            return std::move(removed).error().context("failed to remove " + entry.file.string() +
                                                      " after putting back a copy");
    }
    // The info file goes last: if an earlier step fails, the record of where the entry came from
    // is still there.
    if (auto removed = rt_path::remove_entry(entry.info); !removed.ok())
        return std::move(removed).error().context("failed to remove " + entry.info.string());
    return ok();
}

}  // namespace tarnel::platform
