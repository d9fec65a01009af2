#include "tarnel_compression/Extractor.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_compression/EntryPath.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::compression {

namespace fs = std::filesystem;

namespace {

class Extraction {
public:
    Extraction(ArchiveReader reader, fs::path dest, std::uint64_t budget, std::uint64_t max_entries)
        : reader_(std::move(reader)), dest_(std::move(dest)), budget_(budget), max_entries_(max_entries) {}

    Result<ExtractStats> run() {
        std::error_code ec;
        fs::create_directories(dest_, ec);
        if (ec) return rt_path::io_error(ec, "could not create " + dest_.string());
        for (;;) {
            std::optional<ArchiveEntry> entry = TRY(reader_.next());
            if (!entry) return stats_;
            if (++stats_.entries > max_entries_)
                return ArchiveError(ArchiveErrorKind::TooLarge,
                                    "more than " + std::to_string(max_entries_) + " entries", entry->name);
            TRY(extract(*entry));
        }
    }

private:
    static ArchiveError refuse(const ArchiveEntry& e, std::string why) {
        return ArchiveError(ArchiveErrorKind::UnsafeEntry, std::move(why), e.name);
    }

    Result<void> extract(const ArchiveEntry& e) {
        auto checked = safe_relative_path(e.name);
        if (auto* why = std::get_if<std::string>(&checked)) return refuse(e, *why);
        const fs::path rel = std::get<fs::path>(checked);
        if (e.type == EntryType::Hardlink) return refuse(e, "hard links are not extracted");
        if (rel.empty()) return ok();  // the destination itself
        TRY(no_link_on_the_way(e, rel));
        const fs::path out = dest_ / rel;
        switch (e.type) {
            case EntryType::Directory: return make_dirs(out);
            case EntryType::Symlink: return make_symlink(e, rel, out);
            case EntryType::File: return write_file(e, out);
            default: return ok();  // devices, pipes and the like are left out
        }
    }

    // Every folder on the way must be a real folder: writing through a link
    // could land anywhere.
    Result<void> no_link_on_the_way(const ArchiveEntry& e, const fs::path& rel) {
        fs::path at = dest_;
        for (const auto& part : rel.parent_path()) {
            at /= part;
            struct stat st{};
            if (::lstat(at.c_str(), &st) != 0) return ok();  // created later, as a folder
            if (S_ISLNK(st.st_mode)) return refuse(e, "it would be written through a symbolic link");
        }
        return ok();
    }

    static Result<void> make_dirs(const fs::path& dir) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return rt_path::io_error(ec, "could not create " + dir.string());
        return ok();
    }

    static Result<void> clear_non_dir(const fs::path& path) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::unlink(path.c_str()) != 0)
            return Error(rt_path::last_os_error()).context("could not replace " + path.string());
        return ok();
    }

    Result<void> make_symlink(const ArchiveEntry& e, const fs::path& rel, const fs::path& out) {
        if (!link_stays_inside(rel, e.link_target)) return refuse(e, "the link points outside the destination");
        TRY(make_dirs(out.parent_path()));
        TRY(clear_non_dir(out));
        if (::symlink(e.link_target.c_str(), out.c_str()) != 0)
            return Error(rt_path::last_os_error()).context("could not create the link " + out.string());
        return ok();
    }

    Result<void> write_file(const ArchiveEntry& e, const fs::path& out) {
        if (e.size && stats_.bytes + *e.size > budget_)
            return ArchiveError(ArchiveErrorKind::TooLarge,
                                "its declared size of " + std::to_string(*e.size) + " bytes passes the bound of " +
                                    std::to_string(budget_) + " bytes",
                                e.name);
        TRY(make_dirs(out.parent_path()));
        TRY(clear_non_dir(out));
        const mode_t mode = e.mode ? static_cast<mode_t>(*e.mode & 0777) : 0666;
        int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode | 0600);
        if (fd < 0) return Error(rt_path::last_os_error()).context("could not create " + out.string());
        auto written = copy_data(e, fd);
        if (::close(fd) != 0 && written) written = Error(rt_path::last_os_error()).context("could not write " + out.string());
        if (!written) ::unlink(out.c_str());
        return written;
    }

    Result<void> copy_data(const ArchiveEntry& e, int fd) {
        std::string buffer(1 << 16, '\0');
        for (;;) {
            std::size_t n = TRY(reader_.read(buffer.data(), buffer.size()));
            if (n == 0) return ok();
            stats_.bytes += n;
            if (stats_.bytes > budget_)
                return ArchiveError(ArchiveErrorKind::TooLarge,
                                    "the archive expands past the bound of " + std::to_string(budget_) + " bytes",
                                    e.name);
            for (std::string_view rest(buffer.data(), n); !rest.empty();) {
                ssize_t w = ::write(fd, rest.data(), rest.size());
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) return Error(rt_path::last_os_error()).context("could not write " + e.name);
                rest.remove_prefix(static_cast<std::size_t>(w));
            }
        }
    }

    ArchiveReader reader_;
    fs::path dest_;
    std::uint64_t budget_;
    std::uint64_t max_entries_;
    ExtractStats stats_;
};

}  // namespace

Result<ExtractStats> extract_archive(const fs::path& archive, const fs::path& dest, const ExtractLimits& limits) {
    ArchiveReader reader = TRY(ArchiveReader::open(archive));
    std::uint64_t budget = 0;
    if (limits.max_total_bytes) {
        budget = *limits.max_total_bytes;
    } else {
        std::error_code ec;
        const std::uint64_t size = fs::file_size(archive, ec);
        const std::uint64_t scaled = ec ? 0 : (size > limits.max_budget / std::max<std::uint64_t>(1, limits.expansion_ratio)
                                                   ? limits.max_budget
                                                   : size * limits.expansion_ratio);
        budget = std::clamp(scaled, limits.min_budget, std::max(limits.min_budget, limits.max_budget));
    }
    return Extraction(std::move(reader), dest, budget, limits.max_entries).run();
}

}  // namespace tarnel::compression
