/*
 * Unpacks the override folders of a pack archive into a game directory, and searches the same
 * folders for files by their SHA-512. Both operations decide by one matching rule which entries
 * belong to a folder. Extraction reads the archive twice: once to count entries for the progress
 * total, then through extract_archive, whose callbacks choose each entry's target and report
 * progress. The search makes one pass and writes nothing.
 */
#include "tarnel_app/managers/modpack/PackArchive.hpp"

#include <algorithm>
#include <variant>

#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_compression/EntryPath.hpp"
#include "tarnel_compression/Extractor.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/SecurePathJoin.hpp"

namespace tarnel::modpack {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kArchiveLog = "tarnel_app::managers::instance::modpack";
constexpr std::size_t kCopyBuffer = 64 * 1024;

// The path of `name` inside `folder` (whole components), or none.
std::optional<std::string> inside_folder(std::string_view name, std::string_view folder) {
    while (folder.ends_with('/')) folder.remove_suffix(1);
    // For the folder `overrides`, `overrides/config/a.txt` gives `config/a.txt`. An empty folder
    // name matches nothing, so it can't stand for the whole archive.
    if (folder.empty() || !name.starts_with(folder)) return std::nullopt;
    std::string_view rest = name.substr(folder.size());
    // A separator must follow the folder's name: `overrides-old/a.txt` starts with `overrides` but
    // lies outside it.
    if (rest.empty() || (rest.front() != '/' && rest.front() != '\\')) return std::nullopt;
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    // The entry of the folder itself, such as `overrides/`, has no path inside it.
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

std::optional<std::string> in_any_folder(std::string_view name, const std::vector<std::string>& folders) {
    for (const auto& f : folders)
        if (auto rest = inside_folder(name, f)) return rest;
    return std::nullopt;
}

}  // namespace

Result<void> extract_overrides(const fs::path& archive, const OverrideRules& rules, const fs::path& game_dir,
                               const OverrideProgress& progress) {
    // Counted in a pass of its own, as the total must be known before the first entry is reported.
    // The reader is closed with the block, before the archive is opened again.
    std::uint64_t total = 0;
    {
        auto reader = compression::ArchiveReader::open(archive);
        if (!reader.ok()) return std::move(reader).error();
        for (;;) {
            auto entry = reader->next();
            if (!entry.ok()) return std::move(entry).error();
            if (!*entry) break;
            if (in_any_folder((*entry)->name, rules.folders)) ++total;
        }
    }
    // The regular files under the folders, each at its path inside its folder.
    const compression::PlaceEntry place =
        [&](const compression::ArchiveEntry& entry) -> Result<std::optional<std::string>> {
        // An empty optional tells the extractor to leave the entry out; it is not an error.
        if (entry.type != compression::EntryType::File) return std::optional<std::string>();
        auto rest = in_any_folder(entry.name, rules.folders);
        if (!rest) return std::optional<std::string>();
        // Done before the checks, so that `..\a.txt` is judged as `../a.txt` on every platform.
        std::replace(rest->begin(), rest->end(), '\\', '/');
        Result<void> safe = ok();
        // Two checks must both pass: the join with the game directory, and the rules for relative
        // paths on the normalized form. If the join fails, its error is the one reported.
        if (auto target = rt_path::secure_path_join(game_dir, *rest); !target.ok()) safe = std::move(target).error();
        const std::string cleaned = rt_path::path_clean(*rest).string();
        const auto checked = compression::safe_relative_path(cleaned);
        if (const auto* why = std::get_if<std::string>(&checked); safe.ok() && why)
            safe = Error::msg("Path `" + *rest + "` is refused: " + *why);
        if (!safe.ok()) {
            if (rules.unsafe == UnsafeEntry::Fail) return std::move(safe).error();
            if (rules.unsafe == UnsafeEntry::Warn)
                TLOG_WARN(kArchiveLog, "Skipping override entry with unsafe path `{}`: {}", *rest, safe.error().display());
            return std::optional<std::string>();
        }
        // The normalized path, exactly the text that passed the second check.
        return std::optional<std::string>(cleaned);
    };
    const compression::AfterEntry after = [&](std::uint64_t index) -> Result<void> {
        // The index counts from 0, so the first entry reports 1. `progress` may be empty.
        if (progress) progress(index + 1, total);
        return ok();
    };
    auto extracted = compression::extract_archive(archive, game_dir, {}, after, place);
    if (!extracted.ok()) return std::move(extracted).error();
    return ok();
}

Result<std::set<std::string>> find_in_overrides(const fs::path& archive, const std::vector<std::string>& folders,
                                                const std::set<std::string>& wanted) {
    std::set<std::string> found;
    // With nothing to look for, the archive isn't even opened.
    if (wanted.empty()) return found;
    auto reader = compression::ArchiveReader::open(archive);
    if (!reader.ok()) return std::move(reader).error();
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
        auto next = reader->next();
        if (!next.ok()) return std::move(next).error();
        if (!*next) break;
        const auto& entry = **next;
        if (entry.type != compression::EntryType::File || !in_any_folder(entry.name, folders)) continue;
        digest::Hasher sha(digest::Algorithm::Sha512);
        bool readable = true;
        for (;;) {
            auto n = reader->read(buffer.data(), buffer.size());
            // An entry that can't be read is passed over and the search goes on; a failure to step
            // to the next entry ends it.
            if (!n.ok()) {
                readable = false;
                break;
            }
            if (*n == 0) break;
            sha.update(std::string_view(buffer.data(), *n));
        }
        if (!readable) continue;
        auto hex = sha.finish_hex();
        if (wanted.contains(hex)) {
            TLOG_TRACE(kArchiveLog, "Found unresolved platform file in overrides: {} (SHA512: {})", entry.name, hex);
            found.insert(std::move(hex));
        }
    }
    return found;
}

}  // namespace tarnel::modpack
