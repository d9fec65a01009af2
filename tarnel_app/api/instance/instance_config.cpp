// The procedures on one instance's record: creation, update, details, modpack
// change and reinstall, and the default Fabric loader.

#include "tarnel_app/api/instance/instance.hpp"

#include "tarnel_app/api/instance/instance_config_types.hpp"
#include "tarnel_app/api/instance/instance_describe.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Groups.hpp"
#include "tarnel_app/managers/instance/InstanceDetails.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/ShaderLoader.hpp"
#include "tarnel_app/managers/instance/creation/CreateInstance.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::api::instance {

namespace mi = ::tarnel::instance;
using ::tarnel::domain::InstanceId;

Modpack to_wire(const domain::Modpack& pack) {
    if (const auto* cf = pack.get_if<domain::ModpackKind::Curseforge>())
        return Modpack{serde::kind<ModpackType::Curseforge>, *cf};
    return Modpack{serde::kind<ModpackType::Modrinth>, pack.get<domain::ModpackKind::Modrinth>()};
}

domain::Modpack from_wire(const Modpack& pack) {
    if (const auto* cf = pack.get_if<ModpackType::Curseforge>())
        return domain::Modpack{serde::kind<domain::ModpackKind::Curseforge>, *cf};
    return domain::Modpack{serde::kind<domain::ModpackKind::Modrinth>, pack.get<ModpackType::Modrinth>()};
}

domain::GameVersion to_domain(GameVersion version) {
    auto& standard = version.get<GameVersionKind::Standard>();
    domain::StandardVersion out{std::move(standard.release), {}};
    for (auto& loader : standard.modloaders) out.modloaders.insert(serde::convert<domain::ModLoader>(std::move(loader)));
    return domain::GameVersion{serde::kind<domain::GameVersionKind::Standard>, std::move(out)};
}

namespace {

InstanceDetails details_to_wire(mi::InstanceDetails d) {
    InstanceDetails out;
    out.id = FEInstanceId{d.id.value};
    out.name = std::move(d.name);
    out.favorite = d.favorite;
    out.version = std::move(d.version);
    if (d.modpack) out.modpack = ModpackInfo{to_wire(d.modpack->modpack), d.modpack->locked};
    out.global_java_args = d.global_java_args;
    out.extra_java_args = std::move(d.extra_java_args);
    out.memory = d.memory;
    out.game_resolution = d.game_resolution;
    out.last_played = d.last_played;
    out.seconds_played = d.seconds_played;
    out.modloaders = serde::convert<decltype(out.modloaders)>(std::move(d.modloaders));
    out.java_override = std::move(d.java_override);
    out.required_java_profile = std::move(d.required_java_profile);
    out.pre_launch_hook = std::move(d.pre_launch_hook);
    out.post_exit_hook = std::move(d.post_exit_hook);
    out.wrapper_command = std::move(d.wrapper_command);
    out.notes = std::move(d.notes);
    out.state = LaunchState::from_domain(d.state);
    out.icon_revision = d.icon_revision;
    out.has_pack_update = d.has_pack_update;
    return out;
}

template <class T>
void take(std::optional<T>& into, std::optional<Set<T>>& from) {
    if (from) into = std::move(*from).value();
}

mi::InstanceUpdate update_from_wire(FEUpdateInstance in) {
    mi::InstanceUpdate u;
    u.instance = InstanceId{in.instance.value};
    take(u.name, in.name);
    take(u.use_loaded_icon, in.use_loaded_icon);
    take(u.notes, in.notes);
    take(u.version, in.version);
    if (in.modloader) {
        auto loader = std::move(*in.modloader).value();
        // A loader without a version clears the loaders rather than failing.
        if (loader && !loader->version.empty())
            u.modloader = std::optional<domain::ModLoader>(serde::convert<domain::ModLoader>(std::move(*loader)));
        else
            u.modloader = std::optional<domain::ModLoader>();
    }
    take(u.java_override, in.java_override);
    take(u.global_java_args, in.global_java_args);
    take(u.extra_java_args, in.extra_java_args);
    take(u.memory, in.memory);
    take(u.pre_launch_hook, in.pre_launch_hook);
    take(u.post_exit_hook, in.post_exit_hook);
    take(u.wrapper_command, in.wrapper_command);
    take(u.game_resolution, in.game_resolution);
    take(u.mod_sources, in.mod_sources);
    take(u.modpack_locked, in.modpack_locked);
    return u;
}

mi::InstanceVersionSource version_source(CreateInstanceVersion version) {
    if (auto* standard = version.get_if<CreateInstanceVersionKind::Version>())
        return {serde::kind<mi::InstanceVersionSourceKind::Version>, to_domain(std::move(*standard))};
    domain::ModpackInfo pack{from_wire(version.get<CreateInstanceVersionKind::Modpack>()), true};
    return {serde::kind<mi::InstanceVersionSourceKind::Modpack>, std::move(pack)};
}

rt::Task<Result<FEInstanceId>> create_instance(AppHandle app, CreateInstance args) {
    std::optional<mi::GroupId> group;
    if (args.group) group = mi::GroupId{args.group->value};
    mi::InstanceRequest request{group,
                                std::move(args.name),
                                std::move(args.notes),
                                version_source(std::move(args.version)),
                                std::move(args.icon_url),
                                args.use_loaded_icon};
    auto creating = mi::create_requested_instance(app->instance_manager(app), std::move(request));
    CO_TRY(auto id, co_await std::move(creating));
    co_return FEInstanceId{id.value};
}

}  // namespace

void mount_config(rpc::RouterBuilder& r) {
    r.mutation("createInstance", [](AppHandle app, CreateInstance args) { return create_instance(std::move(app), std::move(args)); });
    r.mutation("updateInstance", [](AppHandle app, FEUpdateInstance args) -> rt::Task<Result<std::optional<FETaskId>>> {
        auto updating = mi::update_instance(app->instance_manager(app), update_from_wire(std::move(args)));
        CO_TRY(auto task, co_await std::move(updating));
        if (!task) co_return std::optional<FETaskId>{};
        co_return std::optional<FETaskId>(FETaskId{*task});
    });
    r.query("getInstanceDetails",
            [](AppHandle app, std::optional<FEInstanceId> id) -> rt::Task<Result<std::optional<InstanceDetails>>> {
                if (!id) co_return std::optional<InstanceDetails>{};
                const InstanceId instance_id{id->value};
                CO_TRY(auto details, co_await mi::instance_details(app->instance_manager(app), instance_id));
                co_return std::optional<InstanceDetails>(details_to_wire(std::move(details)));
            });
    r.mutation("changeModpack", [](AppHandle app, ChangeModpack args) -> rt::Task<Result<FETaskId>> {
        auto changing = mi::change_modpack(app->instance_manager(app), InstanceId{args.instance.value}, from_wire(args.modpack));
        CO_TRY(auto task, co_await std::move(changing));
        co_return FETaskId{task};
    });
    r.mutation("reinstallModpack", [](AppHandle app, FEInstanceId id) -> rt::Task<Result<FETaskId>> {
        const InstanceId instance_id{id.value};
        CO_TRY(auto task, co_await mi::reinstall_modpack(app->instance_manager(app), instance_id));
        co_return FETaskId{task};
    });
    r.mutation("installFabricLoaderDefault", [](AppHandle app, FEInstanceId id) -> rt::Task<Result<FETaskId>> {
        const InstanceId instance_id{id.value};
        CO_TRY(auto task, co_await mi::install_fabric_loader_default(app->instance_manager(app), instance_id));
        co_return FETaskId{task};
    });
}

}  // namespace tarnel::api::instance
