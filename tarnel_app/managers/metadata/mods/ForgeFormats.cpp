/*
 * Parses three text formats into plain records and leaves the choice among the resulting mods to
 * the caller. TOML is walked node by node with toml++, and the small text helpers turn a wrong
 * type or a missing key into an Error that TRY passes up. The JSON side decodes into private types
 * for its two layouts and then flattens both into McModInfoMod. The manifest is scanned line by
 * line without a real parser. For TOML and JSON a single bad element fails the whole read, so no
 * partial list is returned.
 */
#include "tarnel_app/managers/metadata/mods/ForgeFormats.hpp"

#include <toml++/toml.h>

#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::metadata::mods {
namespace {

Error unreadable(std::string what) { return Error::msg(std::move(what)); }

// Has three outcomes: an absent key is success with no value, a string is success with a copy of
// it, and another type is an error. Callers can thus tell "not given" from "given wrongly".
Result<std::optional<std::string>> optional_text(const toml::table& t, std::string_view key) {
    const toml::node* node = t.get(key);
    if (!node) return std::optional<std::string>();
    if (const auto* s = node->as_string()) return std::optional<std::string>(s->get());
    return unreadable("invalid type for `" + std::string(key) + "`, expected a string");
}

// Builds on optional_text, so a wrong type keeps that function's message and just the absent key
// is reported as missing. An empty string counts as present.
Result<std::string> required_text(const toml::table& t, std::string_view key) {
    auto value = TRY(optional_text(t, key));
    if (!value) return unreadable("missing field `" + std::string(key) + "`");
    return std::move(*value);
}

// A text as is; an array of texts joined with ", ".
Result<std::optional<std::string>> authors_flexible(const toml::table& t) {
    const toml::node* node = t.get("authors");
    if (!node) return std::optional<std::string>();
    if (const auto* s = node->as_string()) return std::optional<std::string>(s->get());
    const auto* array = node->as_array();
    if (!array) return unreadable("invalid type for `authors`");
    // An empty array leaves this empty but still returns a value, unlike a missing key, which
    // returns none.
    std::string joined;
    // A flag is used because `joined` can still be empty after the first element: ["", "B"] must
    // give ", B", and testing joined.empty() would lose the separator.
    bool first = true;
    for (const auto& element : *array) {
        const auto* s = element.as_string();
        if (!s) return unreadable("invalid type in `authors`, expected a string");
        if (!first) joined += ", ";
        joined += s->get();
        first = false;
    }
    return std::optional<std::string>(std::move(joined));
}

}  // namespace

Result<std::vector<ModsTomlEntry>> read_mods_toml(std::string_view text) {
    // Declared outside the try block because the node pointers taken below point into it and must
    // stay valid until the entries are copied out.
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error& e) {
        // toml++ reports syntax errors by throwing; the exception is turned into an Error here so
        // that callers deal with Result alone.
        return unreadable(std::string(e.description()));
    }
    const toml::node* mods = root.get("mods");
    if (!mods) return unreadable("missing field `mods`");
    const auto* array = mods->as_array();
    if (!array) return unreadable("invalid type for `mods`, expected an array");
    // An empty `mods` array is no error and returns an empty vector, so callers must check before
    // using the first entry.
    std::vector<ModsTomlEntry> out;
    for (const auto& element : *array) {
        const auto* table = element.as_table();
        if (!table) return unreadable("invalid type in `mods`, expected a table");
        ModsTomlEntry entry;
        entry.modId = TRY(optional_text(*table, "modId"));
        // `version` and `displayName` are required: if the second of two tables lacks one, the
        // first is discarded too.
        entry.version = TRY(required_text(*table, "version"));
        entry.displayName = TRY(required_text(*table, "displayName"));
        entry.description = TRY(optional_text(*table, "description"));
        entry.authors = TRY(authors_flexible(*table));
        entry.logoFile = TRY(optional_text(*table, "logoFile"));
        out.push_back(std::move(entry));
    }
    return out;
}

namespace {

// A mod object of the list shape: `authors` is another name of `authorList`.
struct McModInfo {
    std::optional<std::string> modid, name, version, description;
    std::optional<std::vector<std::string>> authorList;
    // Kept apart from `authorList` so that read_mcmod_info can see when both were given.
    std::optional<std::vector<std::string>> authors;
    std::optional<std::string> logoFile;
};
BOOST_DESCRIBE_STRUCT(McModInfo, (), (modid, name, version, description, authorList, authors, logoFile))

struct NewMcModInfoObj {
    std::optional<std::string> modid, name, version, description;
    std::optional<std::vector<std::string>> authorList;
    // This layout has no `authors` member, so the two spellings need no merging here.
    std::optional<std::string> logoFile;
};
BOOST_DESCRIBE_STRUCT(NewMcModInfoObj, (), (modid, name, version, description, authorList, logoFile))

struct NewMcModInfo {
    std::vector<NewMcModInfoObj> modList;
};
BOOST_DESCRIBE_STRUCT(NewMcModInfo, (), (modList))

enum class McModInfoShape { List, ModList };
BOOST_DESCRIBE_ENUM(McModInfoShape, List, ModList)

struct McModInfoContainer : serde::Sum<McModInfoShape, std::vector<McModInfo>, NewMcModInfo> {
    using Sum::Sum;
};
// The top level decides the shape: [{"modid": "a"}] is List, {"modList": [{"modid": "a"}]} is
// ModList.
TARNEL_SERDE_CONFIG(McModInfoContainer, c) { c.untagged(); }

}  // namespace

Result<std::vector<McModInfoMod>> read_mcmod_info(std::string_view text) {
    auto container = TRY(serde::from_str<McModInfoContainer>(text));
    std::vector<McModInfoMod> out;
    if (container.kind() == McModInfoShape::List) {
        for (auto& m : container.get<McModInfoShape::List>()) {
            // Two names for one field cannot both hold a value, since neither has precedence; one
            // such mod rejects the whole list.
            if (m.authorList && m.authors) return unreadable("duplicate field `authorList`");
            // After the check above at most one of the two lists is set, so this picks whichever
            // is there, or none.
            out.push_back({m.modid, m.name, m.version, m.description, m.authorList ? m.authorList : m.authors,
                           m.logoFile});
        }
    } else {
        for (auto& m : container.get<McModInfoShape::ModList>().modList)
            out.push_back({m.modid, m.name, m.version, m.description, m.authorList, m.logoFile});
    }
    return out;
}

std::optional<std::string> manifest_implementation_version(std::string_view manifest) {
    constexpr std::string_view kMarker = "Implementation-Version: ";
    while (!manifest.empty()) {
        const auto end = manifest.find('\n');
        std::string_view line = manifest.substr(0, end);
        // Without a newline the rest of the text was the last line, so the view is emptied to end
        // the loop; adding 1 to npos would wrap around to 0 and start over.
        manifest = end == std::string_view::npos ? std::string_view() : manifest.substr(end + 1);
        // Lines may end in CR LF. Without this step, "Implementation-Version: 1.2\r" would give a
        // version with a trailing carriage return.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The marker may stand anywhere in the line, and the first line holding it decides.
        if (const auto at = line.find(kMarker); at != std::string_view::npos)
            return std::string(line.substr(at + kMarker.size()));
    }
    return std::nullopt;
}

}  // namespace tarnel::metadata::mods
