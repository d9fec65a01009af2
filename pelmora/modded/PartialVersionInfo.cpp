/*
 * Reads the mod-loader documents and merges a loader's partial version with its game version into
 * one complete VersionInfo. The merge takes both inputs by value and moves their parts out,
 * combining arguments and libraries and choosing one side for the other members. Reading leaves
 * the branding placeholder in place; only the merge replaces it, in the version id and the library
 * names.
 */
#include "pelmora/modded/PartialVersionInfo.hpp"

#include "pelmora/Branding.hpp"
#include "pelmora/Error.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_core/text/Replace.hpp"

namespace pelmora::modded {
namespace {

}  // namespace

tarnel::Result<PartialVersionInfo> read_partial_version_info(std::string_view body) {
    return tarnel::serde::from_str<PartialVersionInfo>(body);
}
tarnel::Result<Manifest> read_manifest(std::string_view body) { return tarnel::serde::from_str<Manifest>(body); }
tarnel::Result<LoaderVersion> read_loader_version(std::string_view body) {
    return tarnel::serde::from_str<LoaderVersion>(body);
}

// Arguments already in `target` keep their place, and a kind it lacks gets a new list.
void add_keys(Arguments& target, Arguments source) {
    for (auto& [kind, list] : source) {
        auto& into = target[kind];
        for (auto& arg : list) into.push_back(std::move(arg));
    }
}

tarnel::Result<VersionInfo> merge_partial_version(PartialVersionInfo loader, VersionInfo game) {
    const std::string game_id = game.id;
    const std::string& placeholder = branding().version_placeholder;

    std::optional<Arguments> arguments;
    // Game arguments come first: game [a] and loader [b] give [a, b]. With one side only, its map
    // is taken whole.
    if (game.arguments && loader.arguments) {
        Arguments merged;
        add_keys(merged, std::move(*game.arguments));
        add_keys(merged, std::move(*loader.arguments));
        arguments = std::move(merged);
    } else if (loader.arguments) {
        arguments = std::move(loader.arguments);
    } else {
        arguments = std::move(game.arguments);
    }

    std::vector<Library> libraries;
    libraries.reserve(loader.libraries.size() + game.libraries.size());
    auto rebuild = [&](Library& lib) -> tarnel::Result<void> {
        // Goes through text because the placeholder may sit in different parts of a coordinate:
        // with placeholder P and game id 1.20.1, group:name:P becomes group:name:1.20.1.
        std::string text = tarnel::text::replace_all(lib.name.to_string(), placeholder, game_id);
        auto name = GradleSpecifier::from_str(text);
        if (!name.ok())
            return std::move(name).error().context("Gradle specifier to still be valid after branding");
        lib.name = std::move(name).value();
        libraries.push_back(std::move(lib));
        return {};
    };
    // Nothing is deduplicated, so a library on both sides appears twice, the loader's first.
    for (auto& lib : loader.libraries) TRY(rebuild(lib));
    for (auto& lib : game.libraries) TRY(rebuild(lib));

    VersionInfo out;
    out.arguments = std::move(arguments);
    out.assetIndex = std::move(game.assetIndex);
    out.assets = std::move(game.assets);
    out.downloads = std::move(game.downloads);
    out.id = tarnel::text::replace_all(loader.id, placeholder, game_id);
    out.inheritsFrom = game_id;
    out.javaVersion = std::move(game.javaVersion);
    out.libraries = std::move(libraries);
    // Replaces the game's logging as a whole; the two maps are not combined.
    out.logging = loader.logging ? std::move(loader.logging) : std::move(game.logging);
    out.mainClass = loader.mainClass ? std::move(*loader.mainClass) : std::move(game.mainClass);
    out.minecraftArguments = std::move(loader.minecraftArguments);
    out.minimumLauncherVersion = game.minimumLauncherVersion;
    out.releaseTime = loader.releaseTime;
    out.time = loader.time;
    out.type = loader.type;
    out.data = std::move(loader.data);
    out.processors = std::move(loader.processors);
    out.requires_ = std::move(game.requires_);
    return out;
}

}  // namespace pelmora::modded
