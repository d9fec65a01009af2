#include "tarnel_app/api/server/server.hpp"

#include <variant>

#include "tarnel_app/api/server/server_describe.hpp"
#include "tarnel_app/api/server/server_files.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/server/ConsoleBuffer.hpp"
#include "tarnel_app/managers/server/Creation.hpp"
#include "tarnel_app/managers/server/Deletion.hpp"
#include "tarnel_app/managers/server/Library.hpp"
#include "tarnel_app/managers/server/ModpackInstall.hpp"
#include "tarnel_app/managers/server/Records.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_app/managers/server/ServerSettings.hpp"

namespace tarnel::api::server {
namespace {

namespace sm = ::tarnel::server;
using Unit = serde::Unit;

// A running server's uptime is taken now, so every read shows it fresh.
FEServerState state_to_wire(const sm::ServerState& state) {
    using K = FEServerStateKind;
    return std::visit(
        [](const auto& s) -> FEServerState {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, sm::Stopped>) {
                std::optional<std::int32_t> failed;
                if (s.failed_task) failed = static_cast<std::int32_t>(*s.failed_task);
                return FEServerState{serde::kind<K::Stopped>, FEServerStopped{failed}};
            } else if constexpr (std::is_same_v<S, sm::Installing>) {
                return FEServerState{serde::kind<K::Installing>, FEServerInstalling{static_cast<std::int32_t>(s.task_id)}};
            } else if constexpr (std::is_same_v<S, sm::Starting>) {
                return FEServerState{serde::kind<K::Starting>, Unit{}};
            } else if constexpr (std::is_same_v<S, sm::Running>) {
                const auto up = std::chrono::duration_cast<std::chrono::seconds>(sm::Clock::now() - s.started_at);
                return FEServerState{serde::kind<K::Running>,
                                     FEServerRunning{static_cast<std::int32_t>(up.count()), s.pid}};
            } else if constexpr (std::is_same_v<S, sm::Stopping>) {
                return FEServerState{serde::kind<K::Stopping>, Unit{}};
            } else {
                return FEServerState{serde::kind<K::Deleting>, Unit{}};
            }
        },
        state);
}

std::optional<FEServerModpackInfo> modpack_to_wire(const std::optional<sm::ServerModpackInfo>& info) {
    if (!info) return std::nullopt;
    return FEServerModpackInfo{info->platform, info->project_id, info->file_id};
}

rt::Task<Result<std::int32_t>> get_default_group(AppHandle app) {
    CO_TRY(auto group, co_await sm::get_default_group(app->server_manager(app)));
    co_return group;
}

rt::Task<Result<std::vector<ListServerGroup>>> get_groups(AppHandle app) {
    CO_TRY(auto groups, co_await sm::list_groups(app->server_manager(app)));
    std::vector<ListServerGroup> out;
    out.reserve(groups.size());
    for (auto& g : groups) out.push_back({FEServerGroupId{g.id}, std::move(g.name), g.library_position});
    co_return out;
}

rt::Task<Result<std::vector<ListServer>>> get_all_servers(AppHandle app) {
    CO_TRY(auto listed, co_await sm::list_servers(app->server_manager(app)));
    std::vector<ListServer> out;
    out.reserve(listed.size());
    for (const auto& l : listed) out.push_back(list_entry_to_wire(l));
    co_return out;
}

std::optional<std::int32_t> group_id(const std::optional<FEServerGroupId>& group) {
    if (!group) return std::nullopt;
    return group->value;
}

rt::Task<Result<FEServerId>> create_server(AppHandle app, CreateServer args) {
    sm::ServerRequest request{std::move(args.name),           std::move(args.game_version),
                              args.port,                      group_id(args.group),
                              std::move(args.modloader_type), std::move(args.modloader_version)};
    auto creating = sm::create_requested_server(app->server_manager(app), std::move(request));
    CO_TRY(auto id, co_await std::move(creating));
    co_return FEServerId{id};
}

sm::ServerModpackSource modpack_source(FEServerModpackSource source) {
    // GCC 12 checks the access against every alternative of the sum, not the one held.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    if (source.kind() == FEServerModpackSourceKind::Curseforge) {
        const auto& cf = source.get<FEServerModpackSourceKind::Curseforge>();
        return sm::CurseforgeModpackSource{cf.project_id, cf.file_id, cf.server_pack_file_id};
    }
#pragma GCC diagnostic pop
    auto& mr = source.get<FEServerModpackSourceKind::Modrinth>();
    return sm::ModrinthModpackSource{std::move(mr.project_id), std::move(mr.version_id)};
}

rt::Task<Result<FEServerId>> create_server_from_modpack(AppHandle app, CreateServerFromModpack args) {
    sm::CreateFromModpackArgs create{std::move(args.name), args.port, group_id(args.group),
                                     modpack_source(std::move(args.modpack_source)), std::move(args.icon_url)};
    auto creating = sm::create_requested_server_from_modpack(app->server_manager(app), std::move(create));
    CO_TRY(const auto id, co_await std::move(creating));
    co_return FEServerId{id};
}

sm::MoveServerTarget move_target(const FEMoveServerTarget& t) {
    switch (t.kind()) {
        case FEMoveServerTargetKind::BeforeServer:
            return sm::BeforeServer{t.get<FEMoveServerTargetKind::BeforeServer>().value};
        case FEMoveServerTargetKind::EndOfGroup:
            return sm::EndOfGroup{t.get<FEMoveServerTargetKind::EndOfGroup>().value};
        case FEMoveServerTargetKind::BeforeGroup:
            return sm::BeforeGroup{t.get<FEMoveServerTargetKind::BeforeGroup>().value};
    }
    return sm::EndOfGroup{};
}

sm::MoveGroupTarget group_target(const FEMoveServerGroupTarget& t) {
    switch (t.kind()) {
        case FEMoveServerGroupTargetKind::BeforeGroup:
            return sm::BeforeGroup{t.get<FEMoveServerGroupTargetKind::BeforeGroup>().value};
        case FEMoveServerGroupTargetKind::BeforeServer:
            return sm::BeforeServer{t.get<FEMoveServerGroupTargetKind::BeforeServer>().value};
        case FEMoveServerGroupTargetKind::EndOfLibrary: return sm::EndOfLibrary{};
    }
    return sm::EndOfLibrary{};
}

rt::Task<Result<FETaskId>> reinstall_server(AppHandle app, FEServerId id) {
    auto reinstalling = sm::reinstall_server_from_modpack(app->server_manager(app), id.value);
    CO_TRY(const auto task, co_await std::move(reinstalling));
    co_return FETaskId{task};
}

rt::Task<Result<std::optional<FEServerMetrics>>> get_server_metrics(AppHandle app, FEServerId id) {
    CO_TRY(auto metrics, co_await sm::get_server_metrics(app->server_manager(app), id.value));
    if (!metrics) co_return std::optional<FEServerMetrics>{};
    co_return std::optional<FEServerMetrics>{FEServerMetrics{metrics->cpu_percent, metrics->memory_mb,
                                                             metrics->uptime_seconds}};
}

rt::Task<Result<FEServerGroupId>> create_folder_from_servers(AppHandle app, CreateFolderFromServers args) {
    std::vector<sm::ServerId> servers;
    servers.reserve(args.servers.size());
    for (const auto& s : args.servers) servers.push_back(s.value);
    std::optional<sm::ServerId> target;
    if (args.target_server_id) target = args.target_server_id->value;
    auto creating = sm::create_folder_from_servers(app->server_manager(app), std::move(servers), target);
    CO_TRY(auto group, co_await std::move(creating));
    co_return FEServerGroupId{group};
}

rt::Task<void> prioritize_server_cache(AppHandle app, std::optional<FEServerId> id) {
    std::optional<metadata::CacheEntityId> entity;
    if (id) entity = metadata::CacheEntityId::server(id->value);
    auto cache = app->meta_cache_manager(app);
    co_await cache.manager.watch_and_prioritize(app, entity);
}

}  // namespace

FEServerDetails details_to_wire(const sm::ServerDetails& d) {
    return FEServerDetails{FEServerId{d.id},  d.name,           d.favorite,          d.server_type,
                           d.game_version,    d.port,           d.motd,              d.max_players,
                           d.online_mode,     d.xmx,            d.xms,               d.extra_java_args,
                           d.auto_restart,    d.date_created,   d.last_started,      state_to_wire(d.state),
                           d.icon_revision,   d.modloader_type, d.modloader_version, modpack_to_wire(d.modpack_info)};
}

ListServer list_entry_to_wire(const sm::ListedServer& l) {
    const auto& e = l.entry;
    return ListServer{FEServerId{e.id},     FEServerGroupId{e.group_id}, e.index,
                      e.library_position,   e.name,                      e.favorite,
                      e.server_type, e.game_version,       e.port,
                      e.date_created,       e.last_started,              state_to_wire(l.state),
                      e.icon_revision,      e.modloader_type,            e.modloader_version,
                      modpack_to_wire(e.modpack_info)};
}

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::server");
    // An argument that repeats a key anywhere does not decode.
    r.repeated_keys(rpc::RepeatedKeys::Refused);
    r.query("getDefaultGroup", [](AppHandle app) { return get_default_group(std::move(app)); });
    r.query("getGroups", [](AppHandle app) { return get_groups(std::move(app)); });
    r.query("getAllServers", [](AppHandle app) { return get_all_servers(std::move(app)); });
    r.mutation("createServer", [](AppHandle app, CreateServer args) { return create_server(std::move(app), std::move(args)); });
    r.mutation("createServerFromModpack", [](AppHandle app, CreateServerFromModpack args) {
        return create_server_from_modpack(std::move(app), std::move(args));
    });
    r.mutation("deleteServer", [](AppHandle app, FEServerId id) {
        return sm::delete_server(app->server_manager(app), id.value);
    });
    r.mutation("reinstallServer", [](AppHandle app, FEServerId id) {
        return reinstall_server(std::move(app), id);
    });
    r.mutation("acceptEula", [](AppHandle app, FEServerId id) {
        return sm::accept_eula(app->server_manager(app), id.value);
    });
    r.mutation("startServer", [](AppHandle app, FEServerId id) {
        return sm::start_server(app->server_manager(app), id.value);
    });
    r.mutation("stopServer", [](AppHandle app, FEServerId id) {
        return sm::stop_server(app->server_manager(app), id.value);
    });
    r.mutation("killServer", [](AppHandle app, FEServerId id) {
        return sm::kill_server(app->server_manager(app), id.value);
    });
    r.mutation("sendConsoleCommand", [](AppHandle app, SendCommand args) {
        return sm::send_console_command(app->server_manager(app), args.id.value, std::move(args.command));
    });
    r.query("getServerDetails", [](AppHandle app, FEServerId id) -> rt::Task<Result<FEServerDetails>> {
        auto reading = sm::server_details(app->server_manager(app), id.value);
        CO_TRY(auto details, co_await std::move(reading));
        co_return details_to_wire(details);
    });
    r.query("getServerMetrics", [](AppHandle app, FEServerId id) { return get_server_metrics(std::move(app), id); });
    r.mutation("setFavorite", [](AppHandle app, SetServerFavorite args) {
        return sm::set_favorite(app->server_manager(app), args.id.value, args.favorite);
    });
    r.mutation("updateServer", [](AppHandle app, UpdateServer args) {
        sm::ServerUpdate update{std::move(args.name), args.xmx, args.xms, std::move(args.extra_java_args),
                                args.auto_restart};
        return sm::update_server(app->server_manager(app), args.id.value, std::move(update));
    });
    r.mutation("setServerIcon", [](AppHandle app, SetServerIcon args) {
        return sm::set_server_icon(app->server_manager(app), args.id.value, std::move(args.base64_data));
    });
    r.mutation("moveServer", [](AppHandle app, MoveServer args) {
        return sm::move_server(app->server_manager(app), args.server.value, move_target(args.target));
    });
    r.mutation("moveServerGroup", [](AppHandle app, MoveServerGroup args) {
        return sm::move_server_group(app->server_manager(app), args.group.value, group_target(args.target));
    });
    r.mutation("createFolderFromServers", [](AppHandle app, CreateFolderFromServers args) {
        return create_folder_from_servers(std::move(app), std::move(args));
    });
    r.mutation("arrangeServerLibrary",
               [](AppHandle app) { return sm::arrange_server_library(app->server_manager(app)); });
    r.mutation("renameServerGroup", [](AppHandle app, RenameServerGroup args) {
        return sm::rename_server_group(app->server_manager(app), args.group.value, std::move(args.name));
    });
    r.mutation("deleteServerGroup", [](AppHandle app, FEServerGroupId id) {
        return sm::delete_server_group(app->server_manager(app), id.value);
    });
    mount_files(r);
    r.mutation("openServerFolder", [](AppHandle app, FEServerId id) {
        return sm::open_folder(app->server_manager(app), id.value);
    });
    r.mutation("prioritizeServerCache", [](AppHandle app, std::optional<FEServerId> id) {
        return prioritize_server_cache(std::move(app), id);
    });
    return r;
}

}  // namespace tarnel::api::server
