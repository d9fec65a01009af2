/*
 * Works out whether an instance can use shaders and what it lacks, and can give it Fabric as its
 * mod loader. The check takes the configured version from the registry, then searches the cached
 * metadata of the instance's enabled files for a known mod id, and looks at the mod loaders only
 * when none matches. The Fabric path picks a loader from the manifest and hands it to
 * update_instance. Both copy what they need under a read guard that ends with its block, before
 * any database, manifest or update call; update_instance itself locks the same registry for
 * writing.
 */
#include "tarnel_app/managers/instance/ShaderLoader.hpp"

#include <algorithm>

#include "pelmora/Branding.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/internal/InstanceManager.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"

namespace tarnel::instance {

namespace mfc = repos::db::mod_file_cache;

std::optional<ShaderLoaderKind> match_shader_loader_modid(std::string_view modid) {
    std::string id(modid);
    for (auto& c : id)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (id == "iris") return ShaderLoaderKind::Iris;
    if (id == "oculus") return ShaderLoaderKind::Oculus;
    // OptiFabric counts as OptiFine: "OptiFabric" is lowered to "optifabric" and gives OptiFine.
    if (id == "optifine" || id == "optifabric") return ShaderLoaderKind::OptiFine;
    return std::nullopt;
}

rt::Task<Result<std::optional<ShaderLoaderKind>>> detect_shader_loader(InstanceManagerRef self, InstanceId id) {
    auto query = self.app->db_client->mod_file_cache().find_many(
        {mfc::instance_id.equals(id.value), mfc::enabled.equals(true)});
    query.with(mfc::metadata.fetch());
    CO_TRY(auto rows, co_await query.exec());
    for (const auto& row : rows) {
        // A file without metadata or without a mod id is passed over, so it neither matches nor
        // fails the search.
        if (!row.metadata || !row.metadata->has_value() || !(*row.metadata)->modid) continue;
        // The query sets no order, so with two shader loaders enabled the first row returned
        // decides.
        if (auto kind = match_shader_loader_modid(*(*row.metadata)->modid)) co_return kind;
    }
    co_return std::optional<ShaderLoaderKind>();
}

rt::Task<Result<ShaderRecommendation>> check_shader_requirements(InstanceManagerRef self, InstanceId id) {
    std::optional<domain::StandardVersion> version;
    {
        auto guard = co_await self->instances.read();
        CO_TRY(auto* entry, find_instance(*guard, id));
        if (!entry->data()) co_return Error::msg("instance " + domain::to_string(id) + " is not valid");
        const auto& configured = entry->data()->config.game_configuration.version;
        // No configured version and a custom one both leave `version` empty and end in the same
        // error below.
        if (configured)
            if (const auto* standard = configured->get_if<domain::GameVersionKind::Standard>()) version = *standard;
    }
    if (!version) co_return Error::msg("custom versions are not supported for shader detection");
    CO_TRY(auto present, co_await detect_shader_loader(self, id));
    // Tested before the mod loaders, so an instance with OptiFine and no mod loader is reported as
    // having its loader.
    if (present)
        co_return ShaderRecommendation{serde::kind<ShaderRecommendationKind::LoaderPresent>, LoaderPresent{*present}};
    if (version->modloaders.empty())
        co_return ShaderRecommendation{serde::kind<ShaderRecommendationKind::RequiresModloader>,
                                       RequiresModloader{}};
    const auto loader = version->modloaders.begin()->type_;
    RecommendLoader out;
    out.mc_version = version->release;
    out.modloader_type = loader;
    // Only Forge leads to Oculus; NeoForge, Fabric and Quilt all get Iris.
    const bool forge = loader == domain::ModLoaderType::Forge;
    out.recommended = forge ? ShaderLoaderKind::Oculus : ShaderLoaderKind::Iris;
    out.loader_modrinth_id = std::string(forge ? kOculusModrinthId : kIrisModrinthId);
    co_return ShaderRecommendation{serde::kind<ShaderRecommendationKind::RecommendLoader>, std::move(out)};
}

rt::Task<Result<domain::VisualTaskId>> install_fabric_loader_default(InstanceManagerRef self, InstanceId id) {
    std::string release;
    {
        auto guard = co_await self->instances.read();
        CO_TRY(auto* entry, find_instance(*guard, id));
        if (!entry->data()) co_return Error::msg("instance " + domain::to_string(id) + " is not valid");
        const auto& configured = entry->data()->config.game_configuration.version;
        const auto* standard = configured ? configured->get_if<domain::GameVersionKind::Standard>() : nullptr;
        if (!standard) co_return Error::msg("custom versions are not supported");
        // Copied because `standard` points into the registry entry, which may change once the
        // guard is gone.
        release = standard->release;
    }
    CO_TRY(auto manifest, co_await minecraft::get_fabric_manifest(self.app->minecraft_manager(self.app)));
    const auto& versions = manifest.gameVersions;
    const auto named = [&](std::string_view name) {
        return std::find_if(versions.begin(), versions.end(), [&](const auto& v) { return v.id == name; });
    };
    if (named(release) == versions.end()) co_return Error::msg("Fabric does not support Minecraft " + release);
    // The release's own entry only proves support; the loaders are taken from the placeholder
    // entry.
    const auto every = named(pelmora::branding().version_placeholder);
    if (every == versions.end() || every->loaders.empty())
        co_return Error::msg("Fabric loader manifest is empty (no loaders for any version)");
    // With loaders A (unstable), B (stable) and C (stable), B is taken; with none stable, A.
    auto loader = std::find_if(every->loaders.begin(), every->loaders.end(), [](const auto& l) { return l.stable; });
    if (loader == every->loaders.end()) loader = every->loaders.begin();

    InstanceUpdate update;
    update.instance = id;
    // The outer optional says that the update names the loader; an empty inner one would clear the
    // loaders instead.
    update.modloader = std::optional<domain::ModLoader>(domain::ModLoader{domain::ModLoaderType::Fabric, loader->id});
    CO_TRY(auto task, co_await update_instance(self, std::move(update)));
    // No task comes back when the preparation could not start; the new loader is already stored by
    // then.
    if (!task) co_return Error::msg("update_instance did not return a setup task");
    co_return *task;
}

}  // namespace tarnel::instance
