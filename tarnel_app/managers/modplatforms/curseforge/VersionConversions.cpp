#include "tarnel_app/managers/modplatforms/curseforge/VersionConversions.hpp"

#include "tarnel_app/managers/modplatforms/JoinResults.hpp"
#include "tarnel_app/managers/modplatforms/LoaderLookup.hpp"

namespace tarnel::modplatforms::curseforge {
namespace {

using domain::ModLoaderType;

rt::Task<Result<domain::ModLoader>> resolve_entry(AppHandle app, std::string game_version, std::string id,
                                                  std::string placeholder) {
    const auto dash = id.find('-');
    if (dash == std::string::npos)
        co_return Error::msg("modloader id '" + id + "' could not be split into a name-version pair");
    const std::string name = id.substr(0, dash);
    std::string version = id.substr(dash + 1);
    ModLoaderType type;
    if (name == "forge") type = ModLoaderType::Forge;
    else if (name == "neoforge") type = ModLoaderType::Neoforge;
    else if (name == "fabric") type = ModLoaderType::Fabric;
    else if (name == "quilt") type = ModLoaderType::Quilt;
    else co_return Error::msg("unsupported modloader '" + name + "'");
    std::string key = type == ModLoaderType::Fabric ? std::move(placeholder) : game_version;
    co_return co_await resolve_loader(std::move(app), type, std::move(key), std::move(game_version), std::move(version));
}

}  // namespace

rt::Task<Result<domain::StandardVersion>> convert_cf_version_to_standard_version(
    AppHandle app, std::string game_version, std::vector<platforms::curseforge::ModLoaders> mod_loaders,
    std::string placeholder) {
    std::vector<rt::Task<Result<domain::ModLoader>>> lookups;
    lookups.reserve(mod_loaders.size());
    for (auto& entry : mod_loaders) lookups.push_back(resolve_entry(app, game_version, std::move(entry.id), placeholder));
    CO_TRY(auto loaders, co_await join_results(std::move(lookups)));
    domain::StandardVersion out{std::move(game_version), {}};
    for (auto& loader : loaders) out.modloaders.insert(std::move(loader));
    co_return out;
}

Result<platforms::curseforge::Minecraft> convert_standard_version_to_cf_version(domain::StandardVersion version) {
    platforms::curseforge::Minecraft out{std::move(version.release), {}};
    for (const auto& loader : version.modloaders) {
        std::string id;
        switch (loader.type_) {
            case ModLoaderType::Forge: {
                const auto forge = forge_version_of(loader.version);
                if (!forge)
                    return Error::msg("forge version '" + loader.version + "' could not be split into a name-version pair");
                id = "forge-" + std::string(*forge);
                break;
            }
            case ModLoaderType::Fabric: id = "fabric-" + loader.version; break;
            case ModLoaderType::Quilt: id = "quilt-" + loader.version; break;
            case ModLoaderType::Neoforge: id = "neoforge-" + loader.version; break;
        }
        out.mod_loaders.push_back({std::move(id), out.mod_loaders.empty()});
    }
    return out;
}

}  // namespace tarnel::modplatforms::curseforge
