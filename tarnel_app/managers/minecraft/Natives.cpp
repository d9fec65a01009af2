#include "tarnel_app/managers/minecraft/Natives.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/managers/minecraft/VersionRules.hpp"
#include "tarnel_compression/Extractor.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RecordFile.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::minecraft {
namespace {

namespace fs = std::filesystem;
constexpr const char* kNativesLog = "tarnel_app::managers::minecraft::minecraft";

// The marker is a record of the service: a link, a directory or a named pipe
// in its place is no marker (never followed nor waited on), and it is
// replaced whole, never written through. Its text: the architecture's line,
// a line "<size> <path>" for each regular file of the folder, then ".".
constexpr std::size_t kMaxMarkerBytes = 64 << 10;
constexpr std::string_view kMarkerEnd = ".";

std::optional<std::string> read_text(const fs::path& path) {
    auto text = rt_path::read_record_text(path, kMaxMarkerBytes);
    if (!text.ok()) {
        if (!rt_path::record_absent(text.error()))
            TLOG_WARN(kNativesLog, "Extracting the natives again: {}", text.error().display());
        return std::nullopt;
    }
    return std::move(text).value();
}

std::string_view take_line(std::string_view& rest) {
    const std::size_t feed = rest.find('\n');
    const std::string_view line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    return line;
}

// Whether `text` is a whole marker naming `fingerprint` and every file it
// lists is in `dir`, a regular file (not followed through a link) of its size.
bool marker_holds(const fs::path& dir, std::string_view text, std::string_view fingerprint) {
    if (take_line(text) != fingerprint) return false;
    for (;;) {
        const std::string_view line = take_line(text);
        if (line == kMarkerEnd) return text.empty();
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return false;
        std::uintmax_t size = 0;
        const auto [end, ec] = std::from_chars(line.data(), line.data() + space, size);
        const std::string_view name = line.substr(space + 1);
        if (ec != std::errc() || end != line.data() + space || !is_contained_relative(name)) return false;
        std::error_code stat_ec;
        const fs::path file = dir / fs::path(name);
        if (!fs::is_regular_file(fs::symlink_status(file, stat_ec)) || fs::file_size(file, stat_ec) != size || stat_ec)
            return false;
    }
}

// The marker of what `dir` holds now; none when the folder cannot be listed.
std::optional<std::string> marker_of(const fs::path& dir, std::string_view fingerprint) {
    std::vector<std::pair<std::string, std::uintmax_t>> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!fs::is_regular_file(it->symlink_status(ec)) || ec) continue;
        std::string name = it->path().lexically_relative(dir).generic_string();
        if (name.starts_with(kNativesMarker) || name.find('\n') != std::string::npos) continue;
        const std::uintmax_t size = it->file_size(ec);
        if (ec) return std::nullopt;
        files.emplace_back(std::move(name), size);
    }
    if (ec) return std::nullopt;
    std::sort(files.begin(), files.end());
    std::string text(fingerprint);
    text += '\n';
    for (const auto& [name, size] : files) text += std::to_string(size) + " " + name + "\n";
    text += kMarkerEnd;
    text += '\n';
    return text;
}

// One library's native archive, when it has one for this system.
struct NativeArchive {
    std::string library;
    std::string classifier;
    fs::path archive;
};

Result<std::optional<NativeArchive>> native_archive_of(const pelmora::Library& lib,
                                                       const RuleContext& rules,
                                                       const fs::path& libraries_dir) {
    if (!rules_apply(lib.rules, rules)) return std::nullopt;
    if (!lib.natives) return std::nullopt;
    auto entry = lib.natives->find(rules.os);
    if (entry == lib.natives->end()) return std::nullopt;
    const std::string classifier = replace_arch(entry->second);
    const std::string name = lib.name.to_string();
    const pelmora::LibraryDownload* download = nullptr;
    if (lib.downloads && lib.downloads->classifiers) {
        auto it = lib.downloads->classifiers->find(classifier);
        if (it != lib.downloads->classifiers->end()) download = &it->second;
    }
    if (!download) {
        TLOG_WARN(kNativesLog,
                  "Library `{}` declares a native for this OS but has no matching download classifier `{}`; "
                  "skipping native extraction",
                  name, classifier);
        return std::nullopt;
    }
    if (!is_contained_relative(download->path))
        return Error::msg("Refusing native archive path `" + download->path + "` of library `" + name +
                          "`: it would leave the libraries folder");
    return NativeArchive{name, classifier, libraries_dir / download->path};
}

Result<void> extract_natives_blocking(const fs::path& runtime_root, const pelmora::VersionInfo& version,
                                      const pelmora::LibraryGroup& lwjgl, domain::java::JavaArch arch,
                                      const RuleContext& rules) {
    const std::string& id = version.id;
    TLOG_INFO(kNativesLog, "Start natives extraction for id {}", id);
    if (!is_contained_relative(id) || id.find('/') != std::string::npos)
        return Error::msg("Refusing version id `" + id + "` as a natives folder: it would leave its folder");

    const rt_path::RuntimePath root(runtime_root);
    const fs::path natives_dir = root.get_natives().get_versioned(id);
    const fs::path marker = natives_dir / kNativesMarker;
    const std::string fingerprint(domain::java::debug_name(arch));

    if (auto text = read_text(marker); text && marker_holds(natives_dir, *text, fingerprint)) {
        TLOG_INFO(kNativesLog, "Natives for {} ({}) already extracted; skipping", id, fingerprint);
        return {};
    }

    std::error_code ec;
    fs::create_directories(natives_dir, ec);
    if (ec) return rt_path::IoError(ec);

    const fs::path libraries_dir = root.get_libraries().to_path();
    auto extract = [&](const pelmora::Library& lib) -> Result<void> {
        auto found = TRY(native_archive_of(lib, rules, libraries_dir));
        if (!found) return {};
        TLOG_INFO(kNativesLog, "Extracting natives from {}", found->archive.string());
        auto stats = compression::extract_archive(found->archive, natives_dir);
        if (!stats)
            return std::move(stats)
                .error()
                .context("Failed to decompress natives from `" + found->archive.string() + "` to `" +
                         natives_dir.string() + "`")
                .context("Failed to extract native `" + found->classifier + "` for library `" + found->library + "`");
        return {};
    };
    for (const auto& lib : version.libraries) TRY(extract(lib));
    for (const auto& lib : lwjgl.libraries) TRY(extract(lib));

    auto text = marker_of(natives_dir, fingerprint);
    if (!text) {
        TLOG_WARN(kNativesLog, "Failed to list the natives of {}; they are extracted again at the next launch", id);
        return {};
    }
    // Synced, though a crash may still take the data of files it lists (the
    // next launch then finds them cut short): the sync commits what the file
    // system holds of the launch's downloads before the game starts, where a
    // commit during the game's first seconds held up the capture of its output.
    if (auto written = rt_path::write_atomic_blocking(marker, *text); !written)
        TLOG_WARN(kNativesLog, "Failed to write natives extraction marker for {}: {}", id, written.error().top().debug());
    return {};
}

}  // namespace

rt::Task<Result<void>> extract_natives(std::filesystem::path runtime_root, const pelmora::VersionInfo& version,
                                       const pelmora::LibraryGroup& lwjgl, domain::java::JavaArch arch) {
    co_return co_await extract_natives(std::move(runtime_root), version, lwjgl, arch, rule_context_for(arch));
}

rt::Task<Result<void>> extract_natives(std::filesystem::path runtime_root, const pelmora::VersionInfo& version,
                                       const pelmora::LibraryGroup& lwjgl, domain::java::JavaArch arch,
                                       RuleContext rules) {
    // The caller's documents outlive the await.
    auto job = [root = std::move(runtime_root), v = &version, l = &lwjgl, arch, rules = std::move(rules)] {
        return extract_natives_blocking(root, *v, *l, arch, rules);
    };
    co_return co_await rt::spawn_blocking(std::move(job));
}

}  // namespace tarnel::minecraft
