#include "tarnel_net/download/FilePrep.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "platform/Descriptors.hpp"
#include "platform/UnnamedFile.hpp"
#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::net::detail {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kPartSuffix = ".__vxl_part~";
}  // namespace

fs::path part_path_of(const fs::path& target) {
    fs::path p = target;
    p += kPartSuffix;
    return p;
}

namespace {

// What `st` (from a successful stat of `file`) says of it, hashing it when `deep`.
Validation judge(const Downloadable& file, const struct stat& st, bool deep) {
    if (!S_ISREG(st.st_mode)) return {};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (file.size && *file.size != size) return {false, size};
    if (deep && file.checksum) {
        auto digest = hash_file(file.path, file.checksum->kind);
        if (!digest || !file.checksum->matches(*digest)) return {false, size};
    }
    return {true, size};
}

// The length of the folder `a` and `b` share, up to (not counting) its last
// '/'; 0 when they share no folder below the root.
std::size_t shared_folder(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    // A full match of the shorter one is a folder of the other when a '/' follows it.
    if (i == n && ((i < a.size() && a[i] == '/') || (i < b.size() && b[i] == '/'))) return i;
    const std::size_t slash = a.substr(0, i).rfind('/');
    return slash == std::string_view::npos ? 0 : slash;
}

}  // namespace

Validation validate_target(const Downloadable& file, bool deep) {
    struct stat st{};
    if (::stat(file.path.c_str(), &st) != 0) return {};
    return judge(file, st, deep);
}

TargetChecker::~TargetChecker() {
    if (fd_ >= 0) ::close(fd_);
}

Validation TargetChecker::check(const Downloadable& file, const Downloadable* next) {
    const std::string& path = file.path.native();
    const bool inside = !folder_.empty() && path.size() > folder_.size() + 1 && path.starts_with(folder_) &&
                        path[folder_.size()] == '/';
    if (!inside) {
        // The folder shrinks to the one shared with the last (a list walks
        // one tree), or is the one shared with the next file.
        std::size_t shared = folder_.empty() ? 0 : shared_folder(path, folder_);
        if (shared == 0 && next) shared = shared_folder(path, next->path.native());
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        folder_.assign(path, 0, shared);
        if (shared > 0) fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    struct stat st{};
    // A folder that did not open is missing or unreadable: the whole path is looked up.
    const int found = fd_ >= 0 ? ::fstatat(fd_, path.c_str() + folder_.size() + 1, &st, 0)
                               : ::stat(path.c_str(), &st);
    if (found != 0) return {};
    return judge(file, st, deep_);
}

namespace {

// The folder of `target` as text: up to its last '/'.
std::string_view folder_of(std::string_view target) {
    const std::size_t slash = target.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? std::string_view("/") : target.substr(0, slash);
}

// Creates the parent folders of `part`, the nearest one with a single mkdir.
Result<void> create_parent(const fs::path& part) {
    const fs::path parent = part.parent_path();
    if (::mkdir(parent.c_str(), 0777) == 0) return ok();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return rt_path::io_error(ec, "failed to create " + parent.string());
    return ok();
}

// Opens the part file for writing, never through a link. Most part files are
// new: created exclusively, the file is a new regular one and empty, with no
// look needed. Otherwise anything but a regular file or a folder found there
// is removed and the open tried again. The parent folders are created when
// the first open finds them missing. `there` describes the file opened.
Result<int> open_part(const fs::path& part, bool resume, struct stat& there) {
    constexpr int kCommon = O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    const int flags = kCommon | (resume ? 0 : O_TRUNC);
    bool created_parent = false, removed = false;
    for (;;) {
        const int fd = ::open(part.c_str(), kCommon | O_EXCL, 0666);
        if (fd >= 0) {
            there = {};
            there.st_mode = S_IFREG;
            return fd;
        }
        if ((errno == ENOENT || errno == ENOTDIR) && !created_parent && part.has_parent_path()) {
            created_parent = true;
            TRY(create_parent(part));
            continue;
        }
        break;
    }
    for (;;) {
        const int fd = ::open(part.c_str(), flags, 0666);
        const int err = fd < 0 ? errno : 0;
        if ((err == ENOENT || err == ENOTDIR) && !created_parent && part.has_parent_path()) {
            created_parent = true;
            TRY(create_parent(part));
            continue;
        }
        if (fd >= 0) {
            if (::fstat(fd, &there) == 0 && S_ISREG(there.st_mode)) return fd;
            ::close(fd);
        }
        // A link (ELOOP), a socket (ENXIO) or another special file: removed, once.
        struct stat found{};
        if (!removed && (fd >= 0 || err == ELOOP || err == ENXIO) && ::lstat(part.c_str(), &found) == 0 &&
            !S_ISREG(found.st_mode) && !S_ISDIR(found.st_mode)) {
            removed = true;
            if (auto gone = rt_path::remove_entry(part); !gone.ok())
                return std::move(gone).error().context("failed to remove " + part.string());
            continue;
        }
        if (fd < 0)
            return Error(rt_path::IoError(std::error_code(err, std::system_category())))
                .context("failed to open " + part.string());
        return Error::msg("failed to open " + part.string() + ": not a regular file");
    }
}

// The body of a small new file is held until it is complete and checked;
// then it is written to a file without a name, which its landing names once
// it is on disk: the folder then gains one entry, where a part file created
// and renamed into place adds two and removes one. None where there is a part
// file to continue, or where unnamed files cannot be had: the part file then.
// `absent`: the part file is known to be missing.
std::optional<platform::UnnamedFile> unnamed_part(const Downloadable& file, const fs::path& part,
                                                  std::size_t at_most_open, bool absent) {
    if (!PartSink::holds(file.size)) return std::nullopt;
    struct stat st{};
    if (!absent && (::lstat(part.c_str(), &st) == 0 || errno != ENOENT)) return std::nullopt;
    const fs::path folder = part.has_parent_path() ? part.parent_path() : fs::path(".");
    auto made = platform::UnnamedFile::create(folder, at_most_open);
    if (!made) {
        const auto* io = made.error().find<rt_path::IoError>();
        if (!io || !io->is_not_found() || !create_parent(part)) return std::nullopt;
        made = platform::UnnamedFile::create(folder, at_most_open);
    }
    if (!made) return std::nullopt;
    return std::move(*made);
}

enum class FolderMade { New, There, Failed };

// One mkdir of `path`, and the folders above it when they are missing.
FolderMade make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return FolderMade::New;
    if (errno == EEXIST) return FolderMade::There;
    if (errno != ENOENT) return FolderMade::Failed;
    std::error_code ec;
    fs::create_directories(path, ec);
    return ec ? FolderMade::Failed : FolderMade::New;
}

std::uint64_t name_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

bool BatchFolders::missing_from(const Folder& folder, std::string_view target) {
    if (folder.made) return true;
    if (!folder.listed) return false;
    const std::size_t slash = target.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
    std::string part(name);
    part += kPartSuffix;
    for (const std::uint64_t hash : {name_hash(name), name_hash(part)})
        if (std::binary_search(folder.names.begin(), folder.names.end(), hash)) return false;
    return true;
}

void BatchFolders::list(const std::string& path, Folder& folder) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return;
    bool complete = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (listing_left_ == 0) {
            complete = false;
            break;
        }
        --listing_left_;
        folder.names.push_back(name_hash(name));
    }
    ::closedir(dir);
    if (!complete) {
        folder.names = {};
        return;
    }
    std::sort(folder.names.begin(), folder.names.end());
    folder.listed = true;
}

bool BatchFolders::missing(std::string_view target) const {
    std::lock_guard lock(mutex_);
    const auto it = seen_.find(folder_of(target));
    return it != seen_.end() && missing_from(it->second, target);
}

bool BatchFolders::ensure(std::string_view target) {
    const std::string_view folder = folder_of(target);
    // Held across the mkdir and the listing: a second worker asking for the
    // same folder learns what this batch found there.
    std::lock_guard lock(mutex_);
    if (const auto it = seen_.find(folder); it != seen_.end()) return missing_from(it->second, target);
    std::string path(folder);
    Folder found;
    switch (make_folder(path)) {
        case FolderMade::New: found.made = true; break;
        case FolderMade::There: list(path, found); break;
        // Not recorded: the file's open meets the failure and reports it.
        case FolderMade::Failed: return false;
    }
    const bool out = missing_from(found, target);
    seen_.emplace(std::move(path), std::move(found));
    return out;
}

std::vector<std::string> target_folders(const std::vector<Downloadable>& files) {
    std::vector<std::string> out;
    std::unordered_set<std::string_view> seen;
    for (const auto& file : files) {
        const std::string_view folder = folder_of(file.path.native());
        if (seen.insert(folder).second) out.emplace_back(folder);
    }
    return out;
}

void BatchFolders::create_ahead(const std::string& folder) {
    {
        std::lock_guard lock(mutex_);
        if (seen_.contains(folder)) return;
    }
    // Not held across the mkdir: a worker that asks meanwhile makes or lists
    // the folder itself, and what it records stands.
    if (make_folder(folder) != FolderMade::New) return;
    std::lock_guard lock(mutex_);
    seen_.try_emplace(folder, Folder{.made = true});
}

std::size_t unnamed_files_at_most() {
    return static_cast<std::size_t>(std::min<std::uint64_t>(platform::open_file_limit() / 4, 512));
}

Result<Prepared> prepare_attempt(const Downloadable& file, const PrepareArgs& args, ProgressReporter& progress) {
    Prepared out;
    bool absent = false;  // neither the target nor its part file is there
    if (args.check_target) {
        if (args.folders && args.folders->missing(file.path.native())) {
            absent = true;
        } else {
            // Most targets are missing: one lstat tells, without a second look
            // before removing a wrong one.
            struct stat st{};
            if (::lstat(file.path.c_str(), &st) == 0) {
                auto v = validate_target(file, args.deep_check);
                if (v.valid) {
                    out.already_valid = true;
                    out.valid_size = v.size;
                    return out;
                }
                // Never leave a wrong file where a caller expects the right one.
                if (!S_ISDIR(st.st_mode)) (void)rt_path::remove_entry(file.path);
            } else if (errno == ENOENT && args.folders) {
                absent = args.folders->ensure(file.path.native());
            }
        }
    }

    const fs::path part = part_path_of(file.path);
    if (auto unnamed = unnamed_part(file, part, args.unnamed_at_most, absent)) {
        out.sink = std::make_shared<PartSink>(std::move(*unnamed), part, PartSink::Limits{file.size, args.unsized_bound},
                                              progress);
        return out;
    }
    struct stat there{};
    auto opened = open_part(part, args.resume, there);
    if (!opened) return std::move(opened).error();
    const int fd = *opened;

    // Opened without O_TRUNC when resuming: the bytes there, if any, are kept.
    const auto found = static_cast<std::uint64_t>(there.st_size);
    std::uint64_t offset = args.resume ? found : 0;
    // A part as long as the whole file (or longer) proves nothing: start over.
    if (offset > 0 && file.size && offset >= *file.size) offset = 0;
    if (offset > args.unsized_bound && !file.size) offset = 0;
    // A new file is empty and positioned at its start already.
    if ((offset == 0 && found > 0 && ::ftruncate(fd, 0) != 0) ||
        (offset > 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)) {
        auto err = rt_path::last_os_error();
        ::close(fd);
        return Error(err).context("failed to prepare " + part.string());
    }
    out.sink = std::make_shared<PartSink>(fd, offset, PartSink::Limits{file.size, args.unsized_bound},
                                          progress, offset > 0 ? args.validator : std::nullopt);
    return out;
}

std::optional<Result<Prepared>> prepare_attempt_without_reading(const Downloadable& file, const PrepareArgs& args,
                                                                ProgressReporter& progress) {
    struct stat st{};
    if (args.check_target && args.deep_check && file.checksum &&
        !(args.folders && args.folders->missing(file.path.native())) && ::stat(file.path.c_str(), &st) == 0)
        return std::nullopt;
    return prepare_attempt(file, args, progress);
}

}  // namespace tarnel::net::detail
