#pragma once
// The entrypoint records of mod metadata files: the `entrypoints` of a
// fabric.mod.json entry, and the `entrypoints` and `plugins` of quilt.mod.json's
// `quilt_loader` section. Their values matter only to whether the file reads:
// an entry is a string or an object with `value` and an optional `adapter`
// ("default" when missing); anything else fails the whole file.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::metadata::mods {

// Read from an object only (an array is no entrypoint).
struct EntrypointObject {
    std::string adapter = "default";
    std::string value;
};

enum class EntrypointForm { Text, Object };
BOOST_DESCRIBE_ENUM(EntrypointForm, Text, Object)

// Tried as a string first, then as an object.
struct FabricEntrypoint : serde::Sum<EntrypointForm, std::string, EntrypointObject> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(FabricEntrypoint, c) { c.untagged(); }

// Every other key (entrypoint kind) is passed over. Also read from an array of
// exactly three values (main, client, server), each an array or null.
struct FabricEntrypoints {
    std::optional<std::vector<FabricEntrypoint>> main;
    std::optional<std::vector<FabricEntrypoint>> client;
    std::optional<std::vector<FabricEntrypoint>> server;
};
BOOST_DESCRIBE_STRUCT(FabricEntrypoints, (), (main, client, server))

struct QuiltEntrypoint : serde::Sum<EntrypointForm, std::string, EntrypointObject> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(QuiltEntrypoint, c) { c.untagged(); }

// An object, or an array of exactly two texts (adapter, value); never a string.
struct QuiltPlugin {
    std::string adapter = "default";
    std::string value;
};
BOOST_DESCRIBE_STRUCT(QuiltPlugin, (), (adapter, value))
TARNEL_SERDE_CONFIG(QuiltPlugin, c) { c.field(&QuiltPlugin::adapter).use_default(); }

// What quilt.mod.json's `quilt_loader` holds of them: one entry per kind (a
// kind given twice keeps the last), and the plugins in order.
struct QuiltLoaderEntrypoints {
    std::optional<std::map<std::string, QuiltEntrypoint>> entrypoints;
    std::optional<std::vector<QuiltPlugin>> plugins;
};
BOOST_DESCRIBE_STRUCT(QuiltLoaderEntrypoints, (), (entrypoints, plugins))

}  // namespace tarnel::metadata::mods

namespace tarnel::serde {
template <>
struct Adapter<metadata::mods::EntrypointObject> {
    static bool decode(Decoder& d, metadata::mods::EntrypointObject& out);
    static void encode(Encoder& e, const metadata::mods::EntrypointObject& v);
};
}  // namespace tarnel::serde
