#include "tarnel_app/managers/instance/ShaderLoader.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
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
    if (id == "optifine" || id == "optifabric") return ShaderLoaderKind::OptiFine;
    return std::nullopt;
}

rt::Task<Result<std::optional<ShaderLoaderKind>>> detect_shader_loader(InstanceManagerRef self, InstanceId id) {
    auto query = self.app->db_client->mod_file_cache().find_many(
        {mfc::instance_id.equals(id.value), mfc::enabled.equals(true)});
    query.with(mfc::metadata.fetch());
    CO_TRY(auto rows, co_await query.exec());
    for (const auto& row : rows) {
        if (!row.metadata || !row.metadata->has_value() || !(*row.metadata)->modid) continue;
        if (auto kind = match_shader_loader_modid(*(*row.metadata)->modid)) co_return kind;
    }
    co_return std::optional<ShaderLoaderKind>();
}

rt::Task<Result<ShaderRecommendation>> check_shader_requirements(InstanceManagerRef self, InstanceId id) {
    std::optional<domain::StandardVersion> version;
    {
        auto guard = co_await self->instances_lock.read();
        CO_TRY(auto* entry, find_instance(self->instances, id));
        if (!entry->data()) co_return Error::msg("instance " + domain::to_string(id) + " is not valid");
        const auto& configured = entry->data()->config.game_configuration.version;
        if (configured)
            if (const auto* standard = configured->get_if<domain::GameVersionKind::Standard>()) version = *standard;
    }
    if (!version) co_return Error::msg("custom versions are not supported for shader detection");
    CO_TRY(auto present, co_await detect_shader_loader(self, id));
    if (present)
        co_return ShaderRecommendation{serde::kind<ShaderRecommendationKind::LoaderPresent>, LoaderPresent{*present}};
    if (version->modloaders.empty())
        co_return ShaderRecommendation{serde::kind<ShaderRecommendationKind::RequiresModloader>,
                                       RequiresModloader{version->release, std::string(kIrisModrinthId)}};
    const auto loader = version->modloaders.begin()->type_;
    RecommendLoader out;
    out.mc_version = version->release;
    switch (loader) {
        case domain::ModLoaderType::Neoforge: out.modloader_type = ApiModLoaderType::Neoforge; break;
        case domain::ModLoaderType::Forge: out.modloader_type = ApiModLoaderType::Forge; break;
        case domain::ModLoaderType::Fabric: out.modloader_type = ApiModLoaderType::Fabric; break;
        case domain::ModLoaderType::Quilt: out.modloader_type = ApiModLoaderType::Quilt; break;
    }
    const bool forge = loader == domain::ModLoaderType::Forge;
    out.recommended = forge ? ShaderLoaderKind::Oculus : ShaderLoaderKind::Iris;
    out.loader_modrinth_id = std::string(forge ? kOculusModrinthId : kIrisModrinthId);
    co_return ShaderRecommendation{serde::kind<ShaderRecommendationKind::RecommendLoader>, std::move(out)};
}

}  // namespace tarnel::instance
