/*
 * Builds one ModFileMetadata from an archive in two stages. First a collect overload copies the
 * wanted entries into Found, either in one pass over a stream or by lookup in a zip directory.
 * Then merged runs a from_ function per format and folds the results with merge_mod_metadata,
 * where the earlier file wins field by field. Both forms of parse_metadata share this second
 * stage, so they differ only in how the entries are fetched. The icon is merely a path at that
 * point; read_icon_entry fetches its bytes in a separate step.
 */
#include "tarnel_app/managers/metadata/mods/ModFileMetadata.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "tarnel_app/managers/metadata/mods/ForgeFormats.hpp"
#include "tarnel_app/managers/metadata/mods/QuiltModJson.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::metadata::mods {
namespace {

using domain::ModLoaderType;

// Placeholder that a mods.toml may carry in place of a version; it is compared as a whole, so
// "1-${file.jarVersion}" is left as it is.
constexpr std::string_view kJarVersion = "${file.jarVersion}";

// Each name that a from_ function asks for must be listed here, since Found holds nothing else.
// The order has no effect on which file wins; merged decides that.
constexpr std::array<std::string_view, 7> kWanted = {
    "META-INF/mods.toml", "META-INF/neoforge.mods.toml", "fabric.mod.json", "quilt.mod.json",
    "mcmod.info",         "cccmod.info",                 "META-INF/MANIFEST.MF"};

// What one pass over the archive found of the metadata files: each present
// entry with its text, or none when it could not be read.
struct Found {
    // A key with an empty optional means "present but unreadable", which has() reports as present.
    // std::less<> allows lookup by string_view without building a string.
    std::map<std::string, std::optional<std::string>, std::less<>> entries;

    bool has(std::string_view name) const { return entries.find(name) != entries.end(); }
    // The text of a readable entry, filtered; none when missing, unreadable or not UTF-8.
    std::optional<std::string> text(std::string_view name) const {
        auto at = entries.find(name);
        if (at == entries.end() || !at->second || !text::valid_utf8(*at->second)) return std::nullopt;
        return filter_metadata_text(*at->second);
    }
};

// Fails only if the archive cannot be opened. Entries found before a broken part of the listing
// are kept.
Result<Found> collect(const OpenArchive& open) {
    auto reader = TRY(open());
    Found found;
    for (;;) {
        auto entry = reader.next();
        if (!entry.ok() || !*entry) break;  // a broken directory ends the listing
        const auto& e = **entry;
        if (e.type != compression::EntryType::File) continue;
        // The first entry of a name wins, even if its read failed: the stored none makes has()
        // true, so a later duplicate is skipped.
        if (std::find(kWanted.begin(), kWanted.end(), e.name) == kWanted.end() || found.has(e.name)) continue;
        auto data = reader.read_all(kMetadataEntryLimit);
        // A failed or oversized read is recorded as none and the pass goes on, so one bad entry
        // does not cost the others.
        found.entries.emplace(e.name, data.ok() ? std::optional<std::string>(std::move(*data)) : std::nullopt);
    }
    return found;
}

Found collect(const compression::ZipDirectory& zip) {
    Found found;
    for (std::string_view name : kWanted) {
        const auto* entry = zip.find_file(name);
        if (!entry) continue;
        auto data = zip.read(*entry, kMetadataEntryLimit);
        found.entries.emplace(name, data.ok() ? std::optional<std::string>(std::move(*data)) : std::nullopt);
    }
    return found;
}

// Takes the first mod of the TOML file and yields none when the file is missing, malformed or
// lists no mods. `substitute` allows the version placeholder to be filled from the manifest.
std::optional<ModFileMetadata> from_toml(const Found& found, std::string_view name, bool substitute) {
    auto text = found.text(name);
    if (!text) return std::nullopt;
    auto mods = read_mods_toml(*text);
    if (!mods.ok() || mods->empty()) return std::nullopt;
    auto& entry = mods->front();
    std::optional<std::string> version = entry.version;
    // has() must come first, because the next line dereferences the result of find without a check
    // of its own.
    if (substitute && version == kJarVersion && found.has("META-INF/MANIFEST.MF")) {
        if (auto manifest = found.entries.find("META-INF/MANIFEST.MF")->second)
            if (auto v = manifest_implementation_version(*manifest)) version = std::move(v);
    }
    // Catches a placeholder that was not replaced. Clearing it lets a file merged later supply the
    // version: "${file.jarVersion}" here and "1.2" in fabric.mod.json give "1.2".
    if (version == kJarVersion) version.reset();
    return ModFileMetadata{{ModLoaderType::Forge}, entry.modId,   entry.displayName,
                           std::move(version),     entry.description, entry.authors,
                           entry.logoFile};
}

// A template because the Fabric and Quilt icons are distinct types with the same two kinds.
template <class IconSum>
std::optional<std::string> icon_path(const std::optional<IconSum>& icon) {
    if (!icon) return std::nullopt;
    if (icon->kind() == IconKind::Path) return icon->template get<IconKind::Path>();
    return pick_best_icon(icon->template get<IconKind::Sizes>());
}

std::optional<ModFileMetadata> from_fabric(const Found& found) {
    auto text = found.text("fabric.mod.json");
    if (!text) return std::nullopt;
    auto file = read_fabric_mod_json(*text);
    if (!file.ok()) return std::nullopt;
    // Points into `file`, which therefore has to stay alive until the result is built. It remains
    // null for an empty list, and such a file contributes nothing.
    const FabricModJsonEntry* entry = nullptr;
    if (file->kind() == FabricModJsonKind::Entry) entry = &file->get<FabricModJsonKind::Entry>();
    else if (!file->get<FabricModJsonKind::List>().empty()) entry = &file->get<FabricModJsonKind::List>().front();
    if (!entry) return std::nullopt;
    std::optional<std::string> authors;
    if (entry->authors) {
        // Sets a value before the loop, so an empty `authors` array gives an empty text, not none,
        // and in the merge that text wins over authors from later files.
        authors.emplace();
        for (std::size_t i = 0; i < entry->authors->size(); ++i) {
            if (i) *authors += ", ";
            *authors += fabric_author_text((*entry->authors)[i]);
        }
    }
    return ModFileMetadata{{ModLoaderType::Fabric}, entry->id,      entry->name,
                           entry->version,          entry->description, std::move(authors),
                           icon_path(entry->icon)};
}

std::optional<ModFileMetadata> from_quilt(const Found& found) {
    auto text = found.text("quilt.mod.json");
    if (!text) return std::nullopt;
    auto file = read_quilt_mod_json(*text);
    if (!file.ok()) return std::nullopt;
    const auto& loader = file->quilt_loader;
    // Id and version come from the loader section itself; name, description, authors and icon stay
    // none unless the optional metadata section supplies them.
    ModFileMetadata out{{ModLoaderType::Quilt}, loader.id, std::nullopt, loader.version, std::nullopt, std::nullopt,
                        std::nullopt};
    if (const auto& meta = loader.metadata) {
        out.name = meta->name;
        out.description = meta->description;
        // Joins the contributor names in file order and leaves their roles out.
        if (meta->contributors) {
            out.authors.emplace();
            for (std::size_t i = 0; i < meta->contributors->entries.size(); ++i) {
                if (i) *out.authors += ", ";
                *out.authors += meta->contributors->entries[i].first;
            }
        }
        out.icon = icon_path(meta->icon);
    }
    return out;
}

std::optional<ModFileMetadata> from_mcmod_info(const Found& found) {
    // cccmod.info is considered only if mcmod.info is absent. An mcmod.info that is present but
    // unreadable still takes its place.
    std::string_view name = found.has("mcmod.info") ? "mcmod.info" : "cccmod.info";
    auto at = found.entries.find(name);
    if (at == found.entries.end()) return std::nullopt;
    // Filled with the loader before anything is parsed, so a file that fails below still returns
    // Forge with all other fields none.
    ModFileMetadata out{{ModLoaderType::Forge}, {}, {}, {}, {}, {}, {}};
    std::string text = at->second && text::valid_utf8(*at->second) ? filter_metadata_text(*at->second) : "";
    auto mods = read_mcmod_info(text);
    if (mods.ok() && !mods->empty()) {
        auto& m = mods->front();
        out.modid = m.modid;
        out.name = m.name;
        out.version = m.version;
        out.description = m.description;
        if (m.authorList) {
            out.authors.emplace();
            for (std::size_t i = 0; i < m.authorList->size(); ++i) {
                if (i) *out.authors += ", ";
                *out.authors += (*m.authorList)[i];
            }
        }
        out.icon = m.logoFile;
    }
    return out;
}

std::optional<ModFileMetadata> merged(const Found& found) {
    std::optional<ModFileMetadata> acc;
    auto merge = [&](std::optional<ModFileMetadata> next) {
        if (next) acc = merge_mod_metadata(std::move(acc), std::move(*next));
    };
    // The order of these calls is the precedence: for an archive with mods.toml and
    // fabric.mod.json, the name comes from the first, and the loaders read Forge, then Fabric.
    // Only mods.toml gets its version from the manifest.
    merge(from_toml(found, "META-INF/mods.toml", true));
    merge(from_toml(found, "META-INF/neoforge.mods.toml", false));
    merge(from_fabric(found));
    merge(from_quilt(found));
    merge(from_mcmod_info(found));
    return acc;
}

}  // namespace

Result<std::optional<ModFileMetadata>> parse_metadata(const OpenArchive& open) {
    auto found = TRY(collect(open));
    return merged(found);
}

std::optional<ModFileMetadata> parse_metadata(const compression::ZipDirectory& zip) { return merged(collect(zip)); }

std::optional<std::string> read_icon_entry(const compression::ZipDirectory& zip, std::string_view path,
                                           std::size_t limit) {
    const auto* entry = zip.find_file(path);
    if (!entry) return std::nullopt;
    auto data = zip.read(*entry, limit);
    if (!data.ok()) return std::nullopt;
    return std::move(*data);
}

std::optional<std::string> read_icon_entry(const OpenArchive& open, std::string_view path, std::size_t limit) {
    auto reader = open();
    if (!reader.ok()) return std::nullopt;
    for (;;) {
        auto entry = reader->next();
        if (!entry.ok() || !*entry) return std::nullopt;
        // A directory or other non-file entry of the same name does not end the search.
        if ((*entry)->name != path || (*entry)->type != compression::EntryType::File) continue;
        auto data = reader->read_all(limit);
        // The first matching file decides; if it cannot be read within the limit, no later entry
        // is tried.
        if (!data.ok()) return std::nullopt;
        return std::move(*data);
    }
}

ModFileMetadata merge_mod_metadata(std::optional<ModFileMetadata> earlier, ModFileMetadata later) {
    if (!earlier) return later;
    ModFileMetadata out = std::move(*earlier);
    auto take = [](std::optional<std::string>& mine, std::optional<std::string>& theirs) {
        // Tests for presence and not for content, so an empty text in the earlier file still
        // blocks the later one.
        if (!mine) mine = std::move(theirs);
    };
    take(out.modid, later.modid);
    take(out.name, later.name);
    take(out.version, later.version);
    take(out.description, later.description);
    take(out.authors, later.authors);
    take(out.icon, later.icon);
    // Appended without removing repeats: mods.toml together with mcmod.info lists Forge twice.
    out.modloaders.insert(out.modloaders.end(), later.modloaders.begin(), later.modloaders.end());
    return out;
}

std::optional<std::string> pick_best_icon(std::map<std::string, std::string> sizes) {
    std::vector<std::pair<std::uint32_t, std::string>> pairs;
    for (auto& [key, path] : sizes) {
        std::string_view digits = key;
        // std::from_chars does not accept a leading plus sign, so one is removed first; "+64"
        // counts as 64, while "++64" fails.
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::uint32_t size = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
        // One bad key rejects the whole map. "64x" stops before the end, "-1" is no unsigned
        // number, and "4294967296" overflows 32 bits.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        pairs.emplace_back(size, std::move(path));
    }
    if (pairs.empty()) return std::nullopt;
    // The map is ordered by text, which puts "128" before "64", so the sizes must be sorted as
    // numbers. The stable sort keeps key order among equal sizes.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto chosen = pairs.rbegin();
    // Starts at the largest size and moves down while sizes are at least 45: 16, 32, 64 and 128
    // give 64, while 16 and 32 give 32. The strict comparison means that of "+64" and "64" the
    // last in key order, "64", is kept.
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it)
        if (it->first < chosen->first && it->first >= 45) chosen = it;
    return chosen->second;
}

std::string filter_metadata_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the test below as
        // control characters, hence the cast.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 32) {
            if (c == '\t' || c == '\n' || c == '\r') out.push_back(static_cast<char>(c));
        } else if (c == 127) {
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // Skips the second byte of the pair as well. C2 85 disappears, whereas C2 A9 falls
            // through to the last branch and both bytes are kept. The length test above guards
            // against a C2 at the very end.
            ++i;  // U+0080..U+009F
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string loader_text(const std::vector<domain::ModLoaderType>& loaders) {
    std::string out;
    for (std::size_t i = 0; i < loaders.size(); ++i) {
        if (i) out += ',';
        out += domain::to_string(loaders[i]);
    }
    return out;
}

}  // namespace tarnel::metadata::mods
