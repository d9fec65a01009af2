#include "tarnel_app/managers/exports/ExportEntry.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_core/io/ReadSome.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"

namespace tarnel::exports {

namespace fs = std::filesystem;

ExportEntry::ExportEntry(const ExportEntry& other) {
    for (const auto& [name, nested] : other.entries)
        entries.emplace(name, nested ? std::make_unique<ExportEntry>(*nested) : nullptr);
}

ExportEntry& ExportEntry::operator=(const ExportEntry& other) {
    if (this != &other) *this = ExportEntry(other);
    return *this;
}

bool ExportEntry::operator==(const ExportEntry& other) const {
    if (entries.size() != other.entries.size()) return false;
    for (auto a = entries.begin(), b = other.entries.begin(); a != entries.end(); ++a, ++b) {
        if (a->first != b->first || bool(a->second) != bool(b->second)) return false;
        if (a->second && !(*a->second == *b->second)) return false;
    }
    return true;
}

ExportEntry& ExportEntry::take(std::string name) {
    entries[std::move(name)] = nullptr;
    return *this;
}

ExportEntry& ExportEntry::take(std::string name, ExportEntry nested) {
    entries[std::move(name)] = std::make_unique<ExportEntry>(std::move(nested));
    return *this;
}

namespace {

constexpr std::string_view kEntryLog = "tarnel_app::managers::instance::export";
using Clock = std::chrono::steady_clock;
constexpr auto kPublishEvery = std::chrono::milliseconds(50);

struct Walk {
    ZipMode& mode;
    std::string_view prefix;
    WriteProgress written;
    WriteProgress published;
    Clock::time_point last = Clock::now();

    void maybe_publish(bool force) {
        auto* w = std::get_if<WriteMode>(&mode);
        if (!w || !w->publish) return;
        const bool moved = written.bytes != published.bytes || written.files != published.files;
        if (!moved) return;
        const auto now = Clock::now();
        if (!force && (now < last || now - last < kPublishEvery)) return;
        w->publish(written);
        published = written;
        last = now;
    }
};

Error os_error(std::string what, const fs::path& path) {
    return Error(rt_path::last_os_error()).context(what + " " + path.string());
}

std::string archive_name(std::string_view prefix, const std::vector<std::string>& components, std::string_view name) {
    std::string out(prefix);
    for (const auto& c : components) (out += '/') += c;
    (out += '/') += name;
    return out;
}

Result<void> write_file(Walk& walk, WriteMode& mode, const fs::path& path, const std::string& name,
                        std::uint64_t length) {
    // A link swapped in since the listing is not followed; a pipe is never waited on.
    auto opened = rt_path::open_regular_file(path, rt_path::FinalLink::Refuse);
    if (!opened.ok()) return std::move(opened).error().context("could not open " + path.string());
    const int fd = opened->fd.get();
    compression::ZipWriter::Source source = [&](char* buffer, std::size_t size) -> Result<std::size_t> {
        if (mode.stop && mode.stop->load()) return Error::msg("Export cancelled");
        const ssize_t n = io::read_some(fd, buffer, size);
        if (n < 0) return os_error("could not read", path);
        if (n > 0) {
            walk.written.bytes += static_cast<std::uint64_t>(n);
            walk.maybe_publish(false);
        }
        return static_cast<std::size_t>(n);
    };
    auto added = mode.writer->add_stream(name, source, length);
    if (!added.ok()) return added;
    walk.written.files += 1;
    walk.maybe_publish(false);
    return ok();
}

Result<void> walk_recursive(Walk& walk, const fs::path& dir, std::vector<std::string>& components,
                            const ExportEntry* filter) {
    if (filter && filter->entries.empty()) return ok();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return rt_path::io_error(ec, "could not list " + dir.string());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        const std::string name = text::utf8_lossy(path.filename().native());
        const ExportEntry* own = nullptr;
        if (filter) {
            auto found = filter->entries.find(name);
            if (found == filter->entries.end()) continue;
            own = found->second.get();
        }
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0) return os_error("could not read the metadata of", path);
        if (S_ISDIR(st.st_mode)) {
            components.push_back(name);
            auto inner = walk_recursive(walk, path, components, own);
            components.pop_back();
            if (!inner.ok()) return inner;
            continue;
        }
        if (S_ISLNK(st.st_mode)) continue;
        if (!S_ISREG(st.st_mode)) {
            // A named pipe, a socket or a device: nothing a pack can hold, and reading one could wait forever.
            TLOG_WARN(kEntryLog, "Skipping {} from the export: it is not a regular file", path.string());
            continue;
        }
        const auto length = static_cast<std::uint64_t>(st.st_size);
        if (auto* count = std::get_if<CountMode>(&walk.mode)) {
            *count->files += 1;
            *count->bytes += length;
            continue;
        }
        auto& write = std::get<WriteMode>(walk.mode);
        if (auto written = write_file(walk, write, path, archive_name(walk.prefix, components, name), length);
            !written.ok())
            return written;
    }
    if (ec) return rt_path::io_error(ec, "could not list " + dir.string());
    return ok();
}

}  // namespace

Result<void> zip_excluding(ZipMode mode, const fs::path& base, std::string_view prefix, const ExportEntry* filter) {
    Walk walk{mode, prefix, {}, {}, Clock::now()};
    std::vector<std::string> components;
    auto result = walk_recursive(walk, base, components, filter);
    walk.maybe_publish(true);
    return result;
}

}  // namespace tarnel::exports
