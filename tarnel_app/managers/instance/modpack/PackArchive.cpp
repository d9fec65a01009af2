/*
 * Reads modpack archives in three ways: it returns one named entry as text, unpacks the files
 * under the override folders into a game directory, and looks for override files whose SHA-512
 * digest is in a wanted set. Each operation opens the archive itself and walks it afresh, so calls
 * share no state. Unpacking and searching pick their entries through the same folder match, which
 * yields the path below the folder for unpacking to join to the game directory.
 */
#include "tarnel_app/managers/instance/modpack/PackArchive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/Fd.hpp"
#include "tarnel_rt_path/FileSync.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/SecurePathJoin.hpp"

namespace tarnel::instance::modpack {

namespace fs = std::filesystem;
namespace {

constexpr std::string_view kArchiveLog = "tarnel_app::managers::instance::modpack";
constexpr std::size_t kCopyBuffer = 64 * 1024;

// The path of `name` inside `folder` (whole components), or none.
std::optional<std::string> inside_folder(std::string_view name, std::string_view folder) {
    while (folder.ends_with('/')) folder.remove_suffix(1);
    if (folder.empty() || !name.starts_with(folder)) return std::nullopt;
    std::string_view rest = name.substr(folder.size());
    // A plain prefix is not enough: with the folder `overrides`, the name `overrides-client/a.txt`
    // leaves `-client/a.txt`, which starts with no separator and is refused. `overrides/a.txt`
    // leaves `/a.txt` and yields `a.txt`.
    if (rest.empty() || (rest.front() != '/' && rest.front() != '\\')) return std::nullopt;
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
}

// The order of `folders` matters when they nest: `a/b/c` gives `b/c` if `a` comes before `a/b`,
// and `c` the other way round.
std::optional<std::string> in_any_folder(std::string_view name, const std::vector<std::string>& folders) {
    for (const auto& f : folders)
        if (auto rest = inside_folder(name, f)) return rest;
    return std::nullopt;
}

// Creates or truncates `path` without following a link at its place.
Result<rt_path::Fd> open_output(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return rt_path::last_os_error();
    return rt_path::Fd(fd);
}

}  // namespace

Result<std::string> read_named_entry(const fs::path& archive, std::string_view name) {
    auto content = compression::ArchiveReader::read_entry(archive, name, kMaxManifestBytes);
    if (!content.ok()) return std::move(content).error();
    if (!*content) return Error::msg("the archive has no entry " + std::string(name));
    return std::move(**content);
}

Result<void> extract_overrides(const fs::path& archive, const OverrideRules& rules, const fs::path& game_dir,
                               const OverrideProgress& progress) {
    // Progress needs its total before the first file is written, so a first walk only counts. That
    // walk uses up its reader, hence the second open below.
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
    auto reader = compression::ArchiveReader::open(archive);
    if (!reader.ok()) return std::move(reader).error();
    std::uint64_t written = 0;
    std::vector<char> buffer(kCopyBuffer);
    for (;;) {
        auto next = reader->next();
        if (!next.ok()) return std::move(next).error();
        if (!*next) break;
        const auto& entry = **next;
        // Directory entries are passed over: parents are made when a file needs them, so an empty
        // folder in the pack is not created.
        if (entry.type != compression::EntryType::File) continue;
        auto rest = in_any_folder(entry.name, rules.folders);
        if (!rest) continue;
        auto target = rt_path::secure_path_join(game_dir, *rest);
        if (!target.ok()) {
            // A path that cannot be joined ends the extraction under `Fail`, is logged and skipped
            // under `Warn`, and is skipped silently under any other value.
            if (rules.unsafe == UnsafeEntry::Fail) return std::move(target).error();
            if (rules.unsafe == UnsafeEntry::Warn)
                TLOG_WARN(kArchiveLog, "Skipping override entry with unsafe path `{}`: {}", *rest,
                          target.error().display());
            continue;
        }
        std::error_code ec;
        fs::create_directories(target->parent_path(), ec);
        if (ec) return rt_path::IoError(ec);
        auto out = open_output(*target);
        // Errors from here on leave the files written earlier, and perhaps part of this one, in
        // the game directory; nothing is rolled back.
        if (!out.ok()) return std::move(out).error();
        for (;;) {
            auto n = reader->read(buffer.data(), buffer.size());
            if (!n.ok()) return std::move(n).error();
            if (*n == 0) break;
            if (auto w = rt_path::write_all(out->get(), std::string_view(buffer.data(), *n)); !w.ok()) return w;
        }
        ++written;
        if (progress) progress(written, total);
    }
    return ok();
}

Result<std::set<std::string>> find_in_overrides(const fs::path& archive, const std::vector<std::string>& folders,
                                                const std::set<std::string>& wanted) {
    std::set<std::string> found;
    // With nothing to look for, the archive is not even opened, so a missing one gives no error
    // here.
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
            if (!n.ok()) {
                // The digest of a partly read entry is useless, so the entry is dropped and the
                // search goes on; a failing `next` above ends it instead.
                readable = false;
                break;
            }
            if (*n == 0) break;
            sha.update(std::string_view(buffer.data(), *n));
        }
        if (!readable) continue;
        auto hex = sha.finish_hex();
        // The comparison is of text, so `wanted` must spell its digests as `finish_hex` does,
        // letter case included.
        if (wanted.contains(hex)) {
            TLOG_TRACE(kArchiveLog, "Found unresolved platform file in overrides: {} (SHA512: {})", entry.name, hex);
            found.insert(std::move(hex));
        }
    }
    return found;
}

}  // namespace tarnel::instance::modpack
