/*
 * Maps loader names to LoaderKind and back through one table of texts. A name outside the table
 * travels along as Unknown with its own text, so decoding and encoding again gives the same
 * string.
 */
#include "tarnel_platforms/modrinth/Tag.hpp"

#include <array>

#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::platforms::modrinth {
namespace {

// The order must match LoaderKind, since the position is cast to the kind and back. Unknown comes
// last in the enum, as number 22, and has no entry here.
constexpr std::array<std::string_view, 22> kLoaderTexts = {
    "bukkit", "bungeecord", "canvas", "datapack", "fabric", "folia",  "forge",  "neoforge",
    "iris",   "liteloader", "minecraft", "modloader", "optifine", "paper", "purpur", "quilt",
    "rift",   "spigot",     "sponge", "vanilla", "velocity", "waterfall",
};

}  // namespace

LoaderType LoaderType::from_text(std::string_view text) {
    for (std::size_t i = 0; i < kLoaderTexts.size(); ++i)
        if (kLoaderTexts[i] == text) return LoaderType{static_cast<LoaderKind>(i), {}};
    return LoaderType{LoaderKind::Unknown, std::string(text)};
}

std::string LoaderType::to_string() const {
    // Has to come before the lookup, because Unknown's number lies one past the end of the table.
    if (kind == LoaderKind::Unknown) return unknown;
    return std::string(kLoaderTexts[static_cast<std::size_t>(kind)]);
}

}  // namespace tarnel::platforms::modrinth

namespace tarnel::serde {

using platforms::modrinth::LoaderType;

bool Adapter<LoaderType>::decode(Decoder& d, LoaderType& out) {
    return d.read_string("a loader name", [&](std::string& s) {
        out = LoaderType::from_text(s);
        return true;
    });
}
void Adapter<LoaderType>::encode(Encoder& e, const LoaderType& v) { e.write_string(v.to_string()); }
void Adapter<LoaderType>::debug(std::string& out, const LoaderType& v) {
    if (v.kind == platforms::modrinth::LoaderKind::Unknown) out += "Unknown(" + text::debug_quote(v.unknown) + ")";
    else {
        std::string name = v.to_string();
        // Turns "fabric" into "Fabric". The arithmetic relies on every table text starting with a
        // lowercase ASCII letter, so a new entry must do so too.
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        out += name;
    }
}

}  // namespace tarnel::serde
