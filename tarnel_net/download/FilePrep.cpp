#include "tarnel_net/download/FilePrep.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarnel_net/download/HashFile.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::net::detail {

namespace fs = std::filesystem;

fs::path part_path_of(const fs::path& target) {
    fs::path p = target;
    p += ".__vxl_part~";
    return p;
}

Validation validate_target(const Downloadable& file, bool deep) {
    struct stat st{};
    if (::stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (file.size && *file.size != size) return {false, size};
    if (deep && file.checksum) {
        auto digest = hash_file(file.path, file.checksum->kind);
        if (!digest || !file.checksum->matches(*digest)) return {false, size};
    }
    return {true, size};
}

Result<Prepared> prepare_attempt(const Downloadable& file, const PrepareArgs& args, ProgressReporter& progress) {
    Prepared out;
    if (args.check_target) {
        auto v = validate_target(file, args.deep_check);
        if (v.valid) {
            out.already_valid = true;
            out.valid_size = v.size;
            return out;
        }
        // Never leave a wrong file where a caller expects the right one.
        struct stat st{};
        if (::lstat(file.path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(file.path.c_str());
    }

    std::error_code ec;
    const fs::path target = file.path;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) return rt_path::io_error(ec, "failed to create " + target.parent_path().string());
    }
    const fs::path part = part_path_of(target);
    struct stat there{};
    if (::lstat(part.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode) &&
        ::unlink(part.c_str()) != 0)
        return Error(rt_path::last_os_error()).context("failed to remove " + part.string());
    int fd = ::open(part.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (args.resume ? 0 : O_TRUNC), 0666);
    if (fd < 0) return Error(rt_path::last_os_error()).context("failed to open " + part.string());
    if (::fstat(fd, &there) != 0 || !S_ISREG(there.st_mode)) {
        ::close(fd);
        return Error::msg("failed to open " + part.string() + ": not a regular file");
    }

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
    if (args.check_target && args.deep_check && file.checksum && ::stat(file.path.c_str(), &st) == 0)
        return std::nullopt;
    if (args.resume && file.checksum && ::stat(part_path_of(file.path).c_str(), &st) == 0 && st.st_size > 0)
        return std::nullopt;
    return prepare_attempt(file, args, progress);
}

}  // namespace tarnel::net::detail
