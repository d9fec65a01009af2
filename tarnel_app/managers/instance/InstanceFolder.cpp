/*
 * Turns the name a user gives an instance into a free folder name, and keeps the marker of a
 * pending rename inside an instance folder. For a name, next_folder checks the text, sanitizes it,
 * cuts it to length and then probes the disk for the plain name and numbered variants. It creates
 * and reserves nothing, so its answer holds only until something else takes that path. The marker
 * functions share one file name per folder and one record type.
 */
#include "tarnel_app/managers/instance/InstanceFolder.hpp"

#include <sys/stat.h>

#include <array>
#include <cctype>

#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Graphemes.hpp"
#include "tarnel_core/text/Trim.hpp"
#include "tarnel_rt_path/AtomicWrite.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RecordFile.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::instance {
namespace {

// Compared with the whole trimmed name in lower case, so the entries here must be lower case too.
constexpr std::array<std::string_view, 23> kReserved = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7", "com8",
    "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9", "clock$"};

// All of these are ASCII, so replacing them byte by byte cannot damage a multi-byte UTF-8
// character.
constexpr std::string_view kForbidden = "\"*/:<>?\\^|";
constexpr std::string_view kInstanceFolderLog = "tarnel_app::managers::instance";
constexpr std::size_t kPathBudget = 4091;

bool taken(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Counts a separator only where joining adds one: "/a" and "/a/" with a name of 3 bytes both give
// 6.
std::size_t joined_length(const std::filesystem::path& dir, std::size_t name_bytes) {
    const auto& d = dir.native();
    return d.size() + (d.empty() || d.back() == '/' ? 0 : 1) + name_bytes;
}

}  // namespace

// Trims first, so that the tests of the first and last character see the real ends: " ~Pack. "
// becomes "_Pack_". A reserved name gets a prefix instead, "CON" turning into "_CON". An empty
// name stays empty.
std::string sanitize_name(std::string_view name) {
    std::string s(text::trim(name));
    std::string lower = s;
    // The cast matters: std::tolower is undefined for the negative values a plain char may hold in
    // non-ASCII text.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (auto r : kReserved)
        if (lower == r) {
            s.insert(0, "_");
            break;
        }
    if (!s.empty() && (s.front() == '~' || s.front() == '.')) s.front() = '_';
    if (!s.empty() && (s.back() == '~' || s.back() == '.')) s.back() = '_';
    for (auto& ch : s)
        if (kForbidden.find(ch) != std::string_view::npos) ch = '_';
    return s;
}

std::string truncate_name(std::string_view name, const std::filesystem::path& directory) {
    const std::size_t dir_bytes = directory.native().size();
    // Compared before subtracting, as the unsigned difference would wrap to a huge budget; with 0
    // no cluster fits and the result is empty.
    const std::size_t budget = dir_bytes >= kPathBudget ? 0 : kPathBudget - dir_bytes;
    std::size_t kept = 0;
    // Whole grapheme clusters are kept or dropped, so a cut never splits an accented letter or a
    // joined emoji. The first one that does not fit ends the loop, which keeps the result a prefix
    // of the name.
    for (auto cluster : text::grapheme_clusters(name)) {
        const std::size_t end = kept + cluster.size();
        if (joined_length(directory, end) > budget || end > kMaxFolderNameBytes) break;
        kept = end;
    }
    return std::string(name.substr(0, kept));
}

Result<std::pair<rt_path::FolderName, std::filesystem::path>> next_folder(const std::filesystem::path& instances,
                                                                          std::string_view name) {
    if (name.empty()) return Error::msg("Attempted to find an instance directory name for an unnamed instance");
    TRY(rt_path::check_ui_text(name, "name"));
    const std::string sanitized = sanitize_name(name);
    // Cut after sanitizing, because the prefix of a reserved name adds a byte.
    const std::string base = truncate_name(sanitized, instances);
    const rt_path::InstancesPath root(instances);
    // `candidate` when it is a folder name that nothing holds yet (the
    // folder of a name cut to nothing is the instances folder itself).
    const auto free = [&](std::string candidate, bool check_taken)
        -> std::optional<std::pair<rt_path::FolderName, std::filesystem::path>> {
        auto folder = rt_path::FolderName::make(std::move(candidate));
        // A name the folder type refuses counts like a taken one, and the search moves on to the
        // next candidate.
        if (!folder.ok()) return std::nullopt;
        auto path = root.get_instance_path(*folder).to_path();
        if (check_taken && taken(path)) return std::nullopt;
        return std::pair{std::move(*folder), std::move(path)};
    };
    struct stat st {};
    // Nothing can be taken in a folder that does not exist yet; the name is cut all the same.
    if (::stat(instances.c_str(), &st) != 0) {
        if (auto first = free(base, false)) return std::move(*first);
        return Error::msg("The name " + text::debug_quote(std::string(name)) + " leaves no folder name");
    }
    if (!S_ISDIR(st.st_mode)) return Error::msg("VXL instances path is not a directory. Please move the file blocking it.");
    if (auto first = free(base, true)) return std::move(*first);
    // With "Pack" taken this tries "Pack1" up to "Pack999", which makes 1000 attempts together
    // with the plain name.
    for (int i = 1; i <= 999; ++i)
        if (auto next = free(base + std::to_string(i), true)) return std::move(*next);
    return Error::msg("Unable to create a unique folder name after 1000 attempts");
}

Result<std::pair<rt_path::FolderName, std::filesystem::path>> next_folder(InstanceManagerRef self, std::string_view name) {
    return next_folder(instances_root(self), name);
}

// The text is the serialized PendingRename that read_rename_marker parses, so a change to that
// type also affects markers already on disk.
Result<void> write_rename_marker(const std::filesystem::path& dir, const PendingRename& rename) {
    return rt_path::write_atomic_blocking(dir / kRenameMarkerName, serde::to_string(rename));
}

constexpr std::size_t kMaxRenameMarkerBytes = 64 * 1024;

// Gives none both for an absent marker and for a damaged one; only the damaged one is logged, so a
// caller cannot tell them apart.
std::optional<PendingRename> read_rename_marker(const std::filesystem::path& dir) {
    const auto file = dir / kRenameMarkerName;
    auto marker = rt_path::read_record<PendingRename>(file, kMaxRenameMarkerBytes);
    if (marker.ok()) return std::move(marker->value);
    if (rt_path::record_absent(marker.error())) return std::nullopt;
    // A damaged marker names no rename: the folder is taken as it is. A file
    // goes, so that the next start does not meet it again; anything else stays.
    const bool file_of_ours = !marker.error().is<rt_path::NotRegularFileError>();
    TLOG_WARN(kInstanceFolderLog, "{} the damaged rename marker: {}", file_of_ours ? "Removing" : "Passing over",
              marker.error().display());
    // The result is dropped because a failed removal changes nothing for the caller, who gets no
    // rename either way.
    if (file_of_ours) (void)rt_path::remove_entry(file);
    return std::nullopt;
}

// Unlike the cleanup in read_rename_marker, a failure to remove the marker is passed on to the
// caller.
Result<void> remove_rename_marker(const std::filesystem::path& dir) {
    TRY(rt_path::remove_entry(dir / kRenameMarkerName));
    return ok();
}

}  // namespace tarnel::instance
