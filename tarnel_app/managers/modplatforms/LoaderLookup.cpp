/*
 * Turns a pack's loader type and version into the full loader id listed in a manifest.
 * resolve_loader fetches the manifest for the type, find_loader_id picks the game-version entry
 * and then the first loader whose id names_version accepts. forge_version_of goes the other way,
 * cutting the bare version out of an id.
 */
#include "tarnel_app/managers/modplatforms/LoaderLookup.hpp"

#include <algorithm>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"

namespace tarnel::modplatforms {
namespace {

bool names_version(std::string_view id, std::string_view version) {
    if (id == version) return true;
    // The leading dash makes the match start at a whole piece: 7.2.0 gives "-7.2.0", which
    // 1.20.1-47.2.0 does not end with.
    const std::string dashed = "-" + std::string(version);
    if (id.ends_with(dashed)) return true;
    // The version must have a dash on both sides here, so an id that merely begins with it, such
    // as 0.15.0-1.20.1 for 0.15.0, is not matched.
    return id.find(dashed + "-") != std::string_view::npos;
}

}  // namespace

Result<std::string> find_loader_id(const pelmora::modded::Manifest& manifest, domain::ModLoaderType type,
                                   std::string_view game_key, std::string_view game_version, std::string_view version) {
    const std::string kind(domain::to_string(type));
    auto entry = std::find_if(manifest.gameVersions.begin(), manifest.gameVersions.end(),
                              [&](const pelmora::modded::Version& v) { return v.id == game_key; });
    if (entry == manifest.gameVersions.end())
        return Error::msg(kind + " manifest does not contain version '" + std::string(game_version) + "'");
    auto loader = std::find_if(entry->loaders.begin(), entry->loaders.end(),
                               [&](const pelmora::modded::LoaderVersion& l) { return names_version(l.id, version); });
    if (loader == entry->loaders.end())
        return Error::msg(kind + " manifest does not contain loader '" + std::string(version) + "'");
    return loader->id;
}

std::optional<std::string_view> forge_version_of(std::string_view loader_id) {
    const auto first = loader_id.find('-');
    if (first == std::string_view::npos) return std::nullopt;
    const auto rest = loader_id.substr(first + 1);
    // With no second dash, find gives npos and substr keeps the whole rest: in 1.20.1-47.2.0 the
    // first dash is at 6 and 47.2.0 remains. The view points into the caller's text and must not
    // outlive it.
    return rest.substr(0, rest.find('-'));
}

rt::Task<Result<domain::ModLoader>> resolve_loader(AppHandle app, domain::ModLoaderType type, std::string game_key,
                                                   std::string game_version, std::string version) {
    auto minecraft = app->minecraft_manager(app);
    // This error stands if type is none of the four cases, since the switch has no default.
    Result<pelmora::modded::Manifest> manifest = Error::msg("no loader manifest");
    switch (type) {
        case domain::ModLoaderType::Forge: manifest = co_await minecraft::get_forge_manifest(minecraft); break;
        case domain::ModLoaderType::Neoforge: manifest = co_await minecraft::get_neoforge_manifest(minecraft); break;
        case domain::ModLoaderType::Fabric: manifest = co_await minecraft::get_fabric_manifest(minecraft); break;
        case domain::ModLoaderType::Quilt: manifest = co_await minecraft::get_quilt_manifest(minecraft); break;
    }
    if (!manifest.ok()) co_return std::move(manifest).error();
    CO_TRY(auto id, find_loader_id(*manifest, type, game_key, game_version, version));
    co_return domain::ModLoader{type, std::move(id)};
}

}  // namespace tarnel::modplatforms
