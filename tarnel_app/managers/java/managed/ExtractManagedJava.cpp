/*
 * Unpacks a downloaded Java archive in two passes. The first pass only reads entry names and
 * symbolic links, and from them settles three things: whether all entries share one root folder,
 * where the `java` binary lies and whether the links stay inside the runtime. Only when these hold
 * is the target folder created and the archive handed to the shared extractor. Names are compared
 * as checked relative paths, so both passes speak of the same places.
 */
#include "tarnel_app/managers/java/managed/ExtractManagedJava.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <iterator>
#include <utility>
#include <variant>
#include <vector>

#include "tarnel_compression/ArchiveError.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_compression/EntryPath.hpp"
#include "tarnel_compression/Extractor.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_rt_path/FolderName.hpp"
#include "tarnel_rt_path/IoError.hpp"

namespace tarnel::java::managed {
namespace {

namespace fs = std::filesystem;
using compression::ArchiveReader;

std::string quoted(const fs::path& p) { return text::debug_quote(p.string()); }

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool names_main_binary(std::string_view raw) { return ends_with(raw, "bin/java") || ends_with(raw, "bin/java.exe"); }

// Drops the reason for a refusal: callers only ask whether the name can be used as a path below
// the destination.
std::optional<fs::path> safe_path(std::string_view raw) {
    auto checked = compression::safe_relative_path(raw);
    if (auto* path = std::get_if<fs::path>(&checked)) return *path;
    return std::nullopt;
}

// The first component of an entry's path; none for the destination itself.
std::optional<std::string> first_component(const fs::path& rel) {
    // An empty path has no first component, so dereferencing `begin()` would be invalid.
    if (rel.empty()) return std::nullopt;
    return rel.begin()->string();
}

// The entry's path inside the runtime's own folder: without the common first
// component of a single-rooted archive.
fs::path inside_runtime(const fs::path& rel, bool single_root) {
    if (!single_root) return rel;
    fs::path out;
    // Skips the root folder: `zulu17/bin/java` becomes `bin/java`. `std::next` needs a non-empty
    // path, which a single root guarantees, as every name then has that first component.
    for (auto it = std::next(rel.begin()); it != rel.end(); ++it) out /= *it;
    return out;
}

// A link must lead inside the runtime it belongs to, not merely inside
// `managed_javas`: its target climbs only at its start, and not above the runtime.
bool link_stays_in_runtime(const fs::path& rel_in_runtime, std::string_view target) {
    if (!compression::link_stays_inside(rel_in_runtime, target)) return false;
    bool named = false;
    std::size_t start = 0;
    // Runs one step past the end so that the last part, which no separator follows, is looked at
    // too.
    for (std::size_t i = 0; i <= target.size(); ++i) {
        if (i < target.size() && target[i] != '/' && target[i] != '\\') continue;
        const std::string_view part = target.substr(start, i - start);
        start = i + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // `../lib/a` passes but `lib/../a` is refused: `lib` may itself be a link, and then
            // the text alone does not tell where `..` leads.
            if (named) return false;
        } else {
            named = true;
        }
    }
    return true;
}

// Opens the file plainly first, so that a missing or unreadable file is reported with the system's
// error and only a bad archive as a zip problem.
Result<ArchiveReader> open_archive(const fs::path& archive) {
    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error(rt_path::last_os_error()).context("Could not open downloaded file: " + quoted(archive));
    ::close(fd);
    auto reader = ArchiveReader::open(archive);
    if (!reader.ok()) return std::move(reader).error().context("Could not open downloaded file as zip: " + quoted(archive));
    return std::move(reader).value();
}

}  // namespace

std::optional<std::string> version_folder_name(std::string_view name) {
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    const auto dot = name.rfind('.');
    // Only the last extension goes: `17/zulu17.0.9.zip` gives `zulu17.0.9`, and `a.tar.gz` gives
    // `a.tar`. A leading dot is no extension, so `.zip` stays whole.
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    // One plain name below `target`, nothing else (`..zip` leaves `.`).
    if (rt_path::folder_name_problem(name)) return std::nullopt;
    return std::string(name);
}

Result<fs::path> extract_managed_java(fs::path target, std::string version_name, const fs::path& archive,
                                      std::shared_ptr<StepSender> progress) {
    // First pass: the names, for the count, the single-root test and the main binary.
    std::vector<std::string> names;
    std::vector<std::pair<fs::path, compression::ArchiveEntry>> links;
    {
        ArchiveReader reader = TRY(open_archive(archive));
        while (auto entry = TRY(reader.next())) {
            names.push_back(entry->name);
            if (entry->type != compression::EntryType::Symlink) continue;
            // The entry is moved from here, so its name has to be copied into `names` before. A
            // link without a usable path is left for the extractor to refuse.
            if (auto rel = safe_path(entry->name)) links.emplace_back(std::move(*rel), std::move(*entry));
        }
    }
    if (names.empty()) return Error::msg("The archive has no entries");
    const auto first = safe_path(names[0]);
    if (!first) return Error::msg("Invalid zip. Cannot get enclosed name for item 0 of zip");
    const auto root_component = first_component(*first);
    if (!root_component) return Error::msg("No root component");

    bool single_root = true;
    std::optional<fs::path> main_binary;
    for (const auto& name : names) {
        const auto rel = safe_path(name);
        // One name that differs or has no usable path is enough: `jdk/bin/java` beside `README`
        // makes the archive multi-rooted.
        if (!rel || first_component(*rel) != root_component) single_root = false;
        if (rel && names_main_binary(name)) main_binary = *rel;
    }
    if (!main_binary) return Error::msg("No main binary found");
    // Has to follow the loop above, since `single_root` is final only after the last name.
    for (const auto& [rel, link] : links)
        if (!link_stays_in_runtime(inside_runtime(rel, single_root), link.link_target))
            return compression::ArchiveError(compression::ArchiveErrorKind::UnsafeEntry,
                                             "the link leads outside the runtime", link.name);

    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return Error(rt_path::IoError(ec)).context("Could not create directory: " + quoted(target));
    fs::path root = target;
    // A single-rooted archive brings its own folder; the others get one, so that their loose
    // entries do not mix with sibling runtimes.
    if (!single_root) {
        if (auto folder = version_folder_name(version_name)) root /= *folder;
    }

    const std::uint64_t count = names.size();
    const compression::AfterEntry report = [&](std::uint64_t index) -> Result<void> {
        if (progress) TRY(progress->send(Step::extracting(index, count)));
        return ok();
    };
    auto extracted = compression::extract_archive(archive, root, {}, report);
    if (!extracted.ok()) return std::move(extracted).error();
    // `main_binary` still carries the archive's root folder, so the join is right for both
    // layouts.
    return root / *main_binary;
}

}  // namespace tarnel::java::managed
