#pragma once
// Modrinth loader tags: 22 known loaders and any other loader text, kept.

#include <string>
#include <string_view>

#include "tarnel_core/serde/Codec.hpp"

namespace tarnel::platforms::modrinth {

enum class LoaderKind {
    Bukkit, Bungeecord, Canvas, Datapack, Fabric, Folia, Forge, Neoforge, Iris, Liteloader, Minecraft,
    Modloader, Optifine, Paper, Purpur, Quilt, Rift, Spigot, Sponge, Vanilla, Velocity, Waterfall, Unknown,
};

struct LoaderType {
    LoaderKind kind = LoaderKind::Fabric;
    std::string unknown;  // the text of an Unknown loader
    bool operator==(const LoaderType&) const = default;

    // Never fails: a text outside the 22 is Unknown with that text.
    static LoaderType from_text(std::string_view text);
    // The loader's text ("fabric"), the held text for Unknown.
    std::string to_string() const;
};

}  // namespace tarnel::platforms::modrinth

namespace tarnel::serde {
template <>
struct Adapter<platforms::modrinth::LoaderType> {
    static bool decode(Decoder& d, platforms::modrinth::LoaderType& out);
    static void encode(Encoder& e, const platforms::modrinth::LoaderType& v);
    static void debug(std::string& out, const platforms::modrinth::LoaderType& v);
};
}  // namespace tarnel::serde
