// The procedures on an instance's installed content: listing, toggling,
// deleting, installing and updating files, the content sources, the shader
// check and the metadata cache's priority.

#include "tarnel_app/api/instance/instance.hpp"

#include "tarnel_app/api/instance/instance_content_types.hpp"
#include "tarnel_app/api/instance/instance_describe.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/instance/installer/ModUpdates.hpp"
#include "tarnel_app/managers/instance/ShaderLoader.hpp"
#include "tarnel_app/managers/instance/installer/PlatformInstallers.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/text/Hex.hpp"

namespace tarnel::api::instance {

namespace mi = ::tarnel::instance;
using ::tarnel::domain::InstanceId;

Mod to_wire(const mi::Mod& mod) {
    Mod out;
    out.id = mod.id;
    out.filename = mod.filename;
    out.enabled = mod.enabled;
    out.addon_type = mod.addon_type;
    if (mod.metadata) {
        const auto& m = *mod.metadata;
        ModFileMetadata meta{m.id, m.modid, m.name, m.version, m.description, m.authors, {},
                             text::hex_encode(m.sha_1), text::hex_encode(m.sha_512), std::to_string(m.murmur_2),
                             m.has_image};
        meta.modloaders = serde::convert<std::vector<FEInstanceModloaderType>>(m.modloaders);
        out.metadata = std::move(meta);
    }
    if (mod.curseforge) {
        const auto& c = *mod.curseforge;
        out.curseforge = CurseForgeModMetadata{static_cast<std::uint32_t>(c.project_id),
                                               static_cast<std::uint32_t>(c.file_id), c.name, c.version, c.urlslug,
                                               c.summary, c.authors, c.has_image};
    }
    if (mod.modrinth) {
        const auto& m = *mod.modrinth;
        out.modrinth = ModrinthModMetadata{m.project_id, m.version_id, m.title, m.version, m.urlslug,
                                           m.description, m.authors, m.has_image};
    }
    out.has_update = mod.has_update;
    out.is_duplicate = mod.is_duplicate;
    out.file_size = static_cast<double>(mod.file_size);
    return out;
}

namespace {

rt::Task<Result<void>> toggle(AppHandle app, InstanceMod args, bool enabled) {
    auto toggling = mi::enable_mod(app->instance_manager(app), InstanceId{args.instance_id.value}, std::move(args.mod_id), enabled);
    co_return co_await std::move(toggling);
}

rt::Task<Result<FETaskId>> install_mod(AppHandle app, InstallMod args) {
    auto manager = app->instance_manager(app);
    const InstanceId id{args.instance_id.value};
    if (const auto* cf = args.mod_source.get_if<ModSourceKind::Curseforge>()) {
        if (cf->project_id > 0x7fffffffu || cf->file_id > 0x7fffffffu)
            co_return Error::msg("out of range integral type conversion attempted");
        auto installing = mi::install_curseforge_mod(manager, id, static_cast<std::int32_t>(cf->project_id),
                                                     static_cast<std::int32_t>(cf->file_id), args.install_deps,
                                                     std::move(args.replaces_mod));
        CO_TRY(auto task, co_await std::move(installing));
        co_return FETaskId{task};
    }
    auto& mr = args.mod_source.get<ModSourceKind::Modrinth>();
    auto installing = mi::install_modrinth_mod(manager, id, std::move(mr.project_id), std::move(mr.version_id),
                                               args.install_deps, std::move(args.replaces_mod));
    CO_TRY(auto task, co_await std::move(installing));
    co_return FETaskId{task};
}

rt::Task<Result<FETaskId>> install_latest_mod(AppHandle app, InstallLatestMod args) {
    auto manager = app->instance_manager(app);
    const InstanceId id{args.instance_id.value};
    if (const auto* project = args.mod_source.get_if<ModSourceKind::Curseforge>()) {
        CO_TRY(auto task, co_await mi::install_latest_curseforge_mod(manager, id, *project));
        co_return FETaskId{task};
    }
    auto project = std::move(args.mod_source.get<ModSourceKind::Modrinth>());
    auto installing = mi::install_latest_modrinth_mod(manager, id, std::move(project));
    CO_TRY(auto task, co_await std::move(installing));
    co_return FETaskId{task};
}

}  // namespace

void mount_content(rpc::RouterBuilder& r) {
    r.query("getInstanceMods", [](AppHandle app, FEInstanceId id) -> rt::Task<Result<std::optional<std::vector<Mod>>>> {
        const InstanceId instance_id{id.value};
        CO_TRY(auto mods, co_await mi::list_mods(app->instance_manager(app), instance_id));
        std::vector<Mod> out;
        out.reserve(mods.size());
        for (const auto& m : mods) out.push_back(to_wire(m));
        co_return std::optional<std::vector<Mod>>(std::move(out));
    });
    r.mutation("enableMod", [](AppHandle app, InstanceMod args) { return toggle(std::move(app), std::move(args), true); });
    r.mutation("disableMod", [](AppHandle app, InstanceMod args) { return toggle(std::move(app), std::move(args), false); });
    r.mutation("deleteMod", [](AppHandle app, InstanceMod args) -> rt::Task<Result<void>> {
        auto deleting = mi::delete_mod(app->instance_manager(app), InstanceId{args.instance_id.value}, std::move(args.mod_id));
        co_return co_await std::move(deleting);
    });
    r.mutation("installMod", [](AppHandle app, InstallMod args) { return install_mod(std::move(app), std::move(args)); });
    r.mutation("installLatestMod",
               [](AppHandle app, InstallLatestMod args) { return install_latest_mod(std::move(app), std::move(args)); });
    r.mutation("updateMod", [](AppHandle app, UpdateMod args) -> rt::Task<Result<FETaskId>> {
        auto updating = mi::update_mod(app->instance_manager(app), InstanceId{args.instance_id.value}, std::move(args.mod_id));
        CO_TRY(auto task, co_await std::move(updating));
        co_return FETaskId{task};
    });
    r.query("getModSources", [](AppHandle app, FEInstanceId id) -> rt::Task<Result<domain::ModSources>> {
        const InstanceId instance_id{id.value};
        co_return co_await mi::get_instance_mod_sources(app->instance_manager(app), instance_id);
    });
    r.query("checkShaderRequirements", [](AppHandle app, FEInstanceId id) -> rt::Task<Result<mi::ShaderRecommendation>> {
        const InstanceId instance_id{id.value};
        co_return co_await mi::check_shader_requirements(app->instance_manager(app), instance_id);
    });
    r.mutation("prioritizeInstanceCache", [](AppHandle app, std::optional<FEInstanceId> id) -> rt::Task<void> {
        std::optional<::tarnel::metadata::CacheEntityId> entity;
        if (id) entity = ::tarnel::metadata::CacheEntityId::instance(id->value);
        co_await app->meta_cache_manager(app)->watch_and_prioritize(app, entity);
    });
}

}  // namespace tarnel::api::instance
