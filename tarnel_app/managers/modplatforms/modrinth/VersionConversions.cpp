/*
 * Translates between the dependencies of a Modrinth pack index and the instance's game version
 * with its set of loaders. Only importing a Forge version waits on a lookup and can fail there;
 * the other loader versions are copied across in both directions.
 */
#include "tarnel_app/managers/modplatforms/modrinth/VersionConversions.hpp"

#include "tarnel_app/managers/modplatforms/LoaderLookup.hpp"

namespace tarnel::modplatforms::modrinth {

using domain::ModLoaderType;

rt::Task<Result<domain::StandardVersion>> convert_mr_version_to_standard_version(
    AppHandle app, platforms::modrinth::ModrinthPackDependencies dependencies) {
    // The game version is required, since the Forge lookup below needs it and the result is built
    // around it.
    if (!dependencies.minecraft) co_return Error::msg("Modpack does not have a Minecraft version listed");
    domain::StandardVersion out{*dependencies.minecraft, {}};
    if (dependencies.forge) {
        // A Forge version that cannot be resolved fails the whole import, so no instance version
        // comes back without its loader.
        CO_TRY(auto forge, co_await resolve_loader(app, ModLoaderType::Forge, out.release, out.release,
                                                   std::move(*dependencies.forge)));
        out.modloaders.insert(std::move(forge));
    }
    if (dependencies.fabric_loader) out.modloaders.insert({ModLoaderType::Fabric, std::move(*dependencies.fabric_loader)});
    if (dependencies.quilt_loader) out.modloaders.insert({ModLoaderType::Quilt, std::move(*dependencies.quilt_loader)});
    if (dependencies.neoforge) out.modloaders.insert({ModLoaderType::Neoforge, std::move(*dependencies.neoforge)});
    co_return out;
}

platforms::modrinth::ModrinthPackDependencies convert_standard_version_to_mr_version(domain::StandardVersion version) {
    platforms::modrinth::ModrinthPackDependencies out;
    out.minecraft = std::move(version.release);
    // The format has one slot per loader type, so of two entries of the same type the later one in
    // iteration order is written.
    for (const auto& loader : version.modloaders) {
        switch (loader.type_) {
            case ModLoaderType::Forge: {
                // The format carries the Forge version alone; a stored one without its game version already is.
                const auto forge = forge_version_of(loader.version);
                // A stored "47.2.0" has no game version to strip, so the lookup yields nothing and
                // the text is written as it stands.
                out.forge = forge ? std::string(*forge) : loader.version;
                break;
            }
            case ModLoaderType::Neoforge: out.neoforge = loader.version; break;
            case ModLoaderType::Fabric: out.fabric_loader = loader.version; break;
            case ModLoaderType::Quilt: out.quilt_loader = loader.version; break;
        }
    }
    return out;
}

}  // namespace tarnel::modplatforms::modrinth
