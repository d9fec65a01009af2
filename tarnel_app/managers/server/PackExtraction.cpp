/*
 * Decides for each archive entry whether and where it lands in a server's data directory, and
 * leaves the writing to compression::extract_archive. Both public extractors give extract_placed a
 * function that turns an entry name into a path relative to the target, or into nothing when the
 * entry is not wanted. place_entry then applies the placement rules to that path. A server pack is
 * first scanned for a shared top-level folder, while a Modrinth pack is sorted by two fixed
 * prefixes.
 */
#include "tarnel_app/managers/server/PackExtraction.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <variant>

#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_compression/ArchiveReader.hpp"
#include "tarnel_compression/EntryPath.hpp"
#include "tarnel_compression/Extractor.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_rt_path/SecurePathJoin.hpp"

namespace tarnel::server {
namespace {

namespace fs = std::filesystem;
using compression::ArchiveEntry;
using compression::ArchiveReader;
using compression::EntryType;

constexpr std::string_view kPackLog = "tarnel_app::managers::server";

// The texts of the two warnings of one kind of extraction.
struct SkipWarnings {
    std::string_view save_path;    // + path + " (would overwrite user data)"
    std::string_view unsafe_path;  // + "`" + path + "`: " + reason
};
constexpr SkipWarnings kServerPackWarnings{"Skipping save-path entry from server pack: ",
                                           "Skipping server pack entry with unsafe path "};
constexpr SkipWarnings kMrpackWarnings{"Skipping save-path entry from mrpack overrides: ",
                                       "Skipping mrpack override entry with unsafe path "};

// Archives may separate folders with a backslash. Names pass through here before prefixes are
// compared, so `pack\mods\a.jar` is found under `pack/` too.
std::string slashes(std::string_view name) {
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Whether an existing component of `relative` below `dir` is a symbolic link:
// a pack never writes through one (it would land wherever the link leads).
bool through_link(const fs::path& dir, const fs::path& relative) {
    fs::path at = dir;
    for (const auto& part : relative) {
        at /= part;
        struct stat st {};
        // lstat describes the link itself, where stat would follow it and describe its target. A
        // missing component ends the walk, since nothing below it can exist yet, so paths into new
        // folders pass.
        if (::lstat(at.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) return true;
    }
    return false;
}

// Where the rules put an entry below `dir` (see the header), or none to leave it out.
std::optional<std::string> place_entry(const ArchiveEntry& entry, const std::string& relative, const fs::path& dir,
                                       SkipWarnings warnings) {
    // An empty path is what remains of the shared folder's own entry once its prefix is cut off
    // (`pack/` becomes nothing); the target directory needs no entry of its own.
    if (relative.empty()) return std::nullopt;
    if (entry.type != EntryType::File && entry.type != EntryType::Directory) return std::nullopt;
    // The join is tried on the path before it is cleaned, and its result serves again for the
    // existence test at the end.
    auto joined = rt_path::secure_path_join(dir, relative);
    if (!joined.ok()) {
        TLOG_WARN(kPackLog, "{}`{}`: {}", warnings.unsafe_path, relative, joined.error().display());
        return std::nullopt;
    }
    // The later rules must see the cleaned path: `config/../world/level.dat` becomes
    // `world/level.dat`, whose first component is save data. Tested on the raw text, the first
    // component would be `config` and the world file would be written.
    const fs::path normal = rt_path::path_clean(relative);
    const std::string normal_text = normal.generic_string();
    if (normal_text == "." || normal_text.empty()) return std::nullopt;
    if (is_save_path(normal_text)) {
        TLOG_WARN(kPackLog, "{}{} (would overwrite user data)", warnings.save_path, relative);
        return std::nullopt;
    }
    // This checks the very text that is handed on to the extractor; a string in the answer is the
    // reason for a refusal.
    const auto checked = compression::safe_relative_path(normal_text);
    if (const auto* why = std::get_if<std::string>(&checked)) {
        TLOG_WARN(kPackLog, "{}`{}`: {}", warnings.unsafe_path, relative, *why);
        return std::nullopt;
    }
    if (through_link(dir, normal)) {
        TLOG_WARN(kPackLog, "{}`{}`: it would be written through a symbolic link", warnings.unsafe_path, relative);
        return std::nullopt;
    }
    // Only a file that is already there is kept, so a fresh server still receives the pack's copy.
    // No warning is logged, as keeping edited settings is the expected outcome when a pack is
    // installed again.
    if (entry.type == EntryType::File && is_preserved_config_file(normal_text) && exists_blocking(*joined))
        return std::nullopt;
    return normal_text;
}

// Extracts the entries `relative_of` names (none: left out), all or nothing.
Result<void> extract_placed(const fs::path& archive, const fs::path& target, SkipWarnings warnings,
                            const std::function<std::optional<std::string>(const std::string&)>& relative_of) {
    // An empty optional in a successful Result leaves the entry out and lets the extraction go on.
    // No rule here returns an error, so a refused entry costs only itself and not the whole pack.
    const compression::PlaceEntry place = [&](const ArchiveEntry& entry) -> Result<std::optional<std::string>> {
        auto relative = relative_of(slashes(entry.name));
        if (!relative) return std::optional<std::string>();
        return place_entry(entry, *relative, target, warnings);
    };
    auto extracted = compression::extract_archive(archive, target, {}, {}, place);
    if (!extracted.ok()) return std::move(extracted).error();
    return ok();
}

// Expects a lower-case name, as is_save_path passes it. `dim-1` loses `dim`, then one `-`, and `1`
// is all digits, so it matches; `dim` leaves nothing and `dimensions` leaves letters, so neither
// does.
bool is_dimension_folder(std::string_view name) {
    if (!name.starts_with("dim")) return false;
    name.remove_prefix(3);
    if (name.starts_with('-')) name.remove_prefix(1);
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_save_path(std::string_view path) {
    std::string first = slashes(path.substr(0, path.find_first_of("/\\")));
    if (first.empty()) return false;
    std::transform(first.begin(), first.end(), first.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    static constexpr std::array<std::string_view, 5> kNames{"saves", "world", "stats", "advancements", "playerdata"};
    // `World/level.dat` matches through `world`, and `world_nether/region` through the `world_`
    // prefix. `worldgen/a.json` matches neither and is written, as is `config/world/a.json`,
    // because only the first component counts.
    return std::find(kNames.begin(), kNames.end(), first) != kNames.end() || first.starts_with("world_") ||
           is_dimension_folder(first);
}

bool is_preserved_config_file(std::string_view relative_path) {
    static constexpr std::array<std::string_view, 8> kFiles{"eula.txt",       "ops.json",          "icon.png",
                                                            "whitelist.json", "usercache.json",    "banned-ips.json",
                                                            "server.properties", "banned-players.json"};
    // The whole path is compared, so just the files at the root of the data directory are meant:
    // `config/ops.json` does not match. A caller has to pass the cleaned path, since `./ops.json`
    // would not match either.
    return std::find(kFiles.begin(), kFiles.end(), relative_path) != kFiles.end();
}

Result<void> extract_zip_to_dir(const fs::path& archive, const fs::path& target) {
    // The first pass collects the distinct first components of the entry names. A file at the root
    // counts as well: `pack/a.jar` beside `readme.txt` gives two components, so no prefix is cut
    // off.
    std::set<std::string> top_level;
    {
        auto reader = ArchiveReader::open(archive);
        if (!reader.ok()) return std::move(reader).error();
        for (;;) {
            auto entry = reader->next();
            if (!entry.ok()) return std::move(entry).error();
            if (!*entry) break;
            const std::string name = slashes((*entry)->name);
            if (auto first = name.substr(0, name.find('/')); !first.empty()) top_level.insert(first);
        }
    }
    std::optional<std::string> prefix;
    if (top_level.size() == 1) {
        const std::string candidate = *top_level.begin() + "/";
        // A second reader is needed because the first one has been read to its end. This pass
        // tells a real folder from a lone root file: an archive holding just `server.jar` gives
        // the candidate `server.jar/`, which no file name starts with, so that file keeps its own
        // name.
        auto reader = ArchiveReader::open(archive);
        if (!reader.ok()) return std::move(reader).error();
        for (;;) {
            auto entry = reader->next();
            if (!entry.ok()) break;
            if (!*entry) break;
            if ((*entry)->type == EntryType::File && slashes((*entry)->name).starts_with(candidate)) {
                prefix = candidate;
                break;
            }
        }
    }
    return extract_placed(archive, target, kServerPackWarnings, [&](const std::string& name) -> std::optional<std::string> {
        if (!prefix) return name;
        if (!name.starts_with(*prefix)) return std::nullopt;
        // With the prefix `pack/`, `pack/mods/a.jar` is placed as `mods/a.jar`.
        return name.substr(prefix->size());
    });
}

Result<void> extract_mrpack_overrides(const fs::path& archive, const fs::path& target) {
    return extract_placed(archive, target, kMrpackWarnings, [](const std::string& name) -> std::optional<std::string> {
        // 17 and 10 are the lengths of the two prefixes including their slash, and must change
        // with them: `server-overrides/config/a.toml` gives `config/a.toml`. Entries under neither
        // prefix, such as the pack's index, are left out.
        if (name.starts_with("server-overrides/")) return name.substr(17);
        if (name.starts_with("overrides/")) return name.substr(10);
        return std::nullopt;
    });
}

}  // namespace tarnel::server
