#include "tarnel_app/managers/java/managed/ExtractManagedJava.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::java::managed {
namespace {

namespace fs = std::filesystem;
using compression::ArchiveEntry;
using compression::ArchiveReader;
using compression::EntryType;

constexpr std::size_t kCopyBuffer = 8192;


bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool names_main_binary(std::string_view raw) { return ends_with(raw, "bin/java") || ends_with(raw, "bin/java.exe"); }

// First component of a stored name: "/" for an absolute name, else the text
// before the first "/"; none for the empty name.
std::optional<std::string> first_component(std::string_view raw) {
    if (raw.empty()) return std::nullopt;
    if (raw.front() == '/') return std::string("/");
    return std::string(raw.substr(0, raw.find('/')));
}

Result<ArchiveReader> open_archive(const fs::path& archive) {
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error(rt_path::last_os_error()).context("Could not open downloaded file: " + text::debug_quote(archive.string()));
    ::close(fd);
    auto reader = ArchiveReader::open(archive);
    if (!reader.ok()) return std::move(reader).error().context("Could not open downloaded file as zip: " + text::debug_quote(archive.string()));
    return std::move(reader).value();
}

// A folder on the way to `rel` under `root` that is a symbolic link: writing
// through it could land anywhere.
bool link_on_the_way(const fs::path& root, const fs::path& rel) {
    fs::path at = root;
    for (const auto& part : rel.parent_path()) {
        at /= part;
        struct stat st{};
        if (::lstat(at.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

// The permission bits to apply; none when the entry records none. A zip
// folder entry without attributes is reported with 0111 by the reader.
std::optional<mode_t> entry_mode(const ArchiveEntry& e, bool folder) {
    if (!e.mode || *e.mode == 0) return std::nullopt;
    if (folder && *e.mode == 0111) return std::nullopt;
    return static_cast<mode_t>(*e.mode & 0777);
}

Result<void> write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t w = ::write(fd, data.data(), data.size());
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return rt_path::last_os_error();
        data.remove_prefix(static_cast<std::size_t>(w));
    }
    return ok();
}

class Extraction {
public:
    Extraction(ArchiveReader reader, fs::path root, std::uint64_t count, std::shared_ptr<StepSender> progress)
        : reader_(std::move(reader)), root_(std::move(root)), count_(count), progress_(std::move(progress)) {}

    Result<fs::path> run() {
        for (std::uint64_t i = 0;; ++i) {
            std::optional<ArchiveEntry> entry = TRY(reader_.next());
            if (!entry) break;
            TRY(handle(i, *entry));
        }
        if (!main_binary_) return Error::msg("No main binary found");
        return *main_binary_;
    }

private:
    Result<void> handle(std::uint64_t index, const ArchiveEntry& e) {
        const std::string& raw = e.name;
        auto rel = accepted_name(raw);
        if (!rel) return ok();
        if (e.type == EntryType::Hardlink || e.type == EntryType::Other) return ok();
        if (link_on_the_way(root_, *rel)) return ok();
        const fs::path out = rel->empty() ? root_ : root_ / *rel;
        if (names_main_binary(raw)) main_binary_ = out;

        const bool folder = ends_with(raw, "/") || e.type == EntryType::Directory;
        if (folder) {
            std::error_code ec;
            fs::create_directories(out, ec);
            if (ec) return rt_path::IoError(ec);
        } else {
            TRY(write_file(e, out));
        }
        if (auto mode = entry_mode(e, folder)) {
            if (::chmod(out.c_str(), *mode) != 0)
                return Error::msg("Can't set file permission on " + raw + " - " + rt_path::last_os_error().display());
        }
        if (progress_) TRY(progress_->send(Step::extracting(index, count_)));
        return ok();
    }

    Result<void> write_file(const ArchiveEntry& e, const fs::path& out) {
        const fs::path parent = out.parent_path();
        struct stat st{};
        if (::stat(parent.c_str(), &st) != 0) {
            std::error_code ec;
            fs::create_directories(parent, ec);
            if (ec)
                return Error::msg("Can't create directory " + text::debug_quote(parent.string()) + " - " + rt_path::IoError(ec).display());
        }
        const bool link = e.type == EntryType::Symlink;
        const std::optional<std::uint64_t> size = link ? std::optional<std::uint64_t>(e.link_target.size()) : e.size;
        if (::lstat(out.c_str(), &st) == 0 && S_ISREG(st.st_mode) && size &&
            static_cast<std::uint64_t>(st.st_size) == *size)
            return ok();

        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return Error::msg("Can't create file " + text::debug_quote(out.string()) + " - " + rt_path::last_os_error().display());
        Result<void> copied = link ? write_all(fd, e.link_target) : copy_data(fd);
        ::close(fd);
        if (!copied.ok())
            return Error::msg("Can't copy file " + e.name + " -> " + text::debug_quote(out.string()) + " - " + copied.error().display_chain());
        return ok();
    }

    Result<void> copy_data(int fd) {
        char buffer[kCopyBuffer];
        for (;;) {
            const std::size_t n = TRY(reader_.read(buffer, sizeof buffer));
            if (n == 0) return ok();
            TRY(write_all(fd, std::string_view(buffer, n)));
        }
    }

    ArchiveReader reader_;
    fs::path root_;
    std::uint64_t count_;
    std::shared_ptr<StepSender> progress_;
    std::optional<fs::path> main_binary_;
};

}  // namespace

std::optional<fs::path> accepted_name(std::string_view raw) {
    if (raw.find('\0') != std::string_view::npos) return std::nullopt;
    if (!raw.empty() && raw.front() == '/') return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= raw.size(); ++i) {
        if (i < raw.size() && raw[i] != '/') continue;
        const std::string_view part = raw.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    fs::path out;
    for (auto part : parts) out /= std::string(part);
    return out;
}

std::optional<std::string> version_folder_name(std::string_view name) {
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

Result<fs::path> extract_managed_java(fs::path target, std::string version_name, const fs::path& archive,
                                      std::shared_ptr<StepSender> progress) {
    // First pass: the names, for the count and the single-root test.
    std::vector<std::string> names;
    {
        ArchiveReader reader = TRY(open_archive(archive));
        while (auto entry = TRY(reader.next())) names.push_back(std::move(entry->name));
    }
    if (names.empty()) return Error::msg("The archive has no entries");
    if (!accepted_name(names[0])) return Error::msg("Invalid zip. Cannot get enclosed name for item 0 of zip");
    const auto root_component = first_component(names[0]);
    if (!root_component) return Error::msg("No root component");

    bool single_root = true;
    for (const auto& name : names) {
        if (first_component(name) != root_component) {
            single_root = false;
            break;
        }
    }
    fs::path root = target;
    if (!single_root) {
        if (auto folder = version_folder_name(version_name)) root /= *folder;
    }
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return Error(rt_path::IoError(ec)).context("Could not create directory: " + text::debug_quote(root.string()));

    ArchiveReader reader = TRY(open_archive(archive));
    return Extraction(std::move(reader), std::move(root), names.size(), std::move(progress)).run();
}

}  // namespace tarnel::java::managed
