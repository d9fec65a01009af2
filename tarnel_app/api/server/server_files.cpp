/*
 * Registers the procedures on a server's files and content, unwrapping id records to plain numbers
 * before it calls the server manager. Most lambdas forward the decoded fields directly. Player
 * lists and mod installs go through coroutine helpers, which hold the app handle and the arguments
 * while the manager's task is awaited. The install helpers also choose the manager function by mod
 * platform and wrap the resulting task id for the wire.
 */
#include "tarnel_app/api/server/server_files.hpp"

#include "tarnel_app/api/server/server_describe.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/Addons.hpp"
#include "tarnel_app/managers/server/PlayerLists.hpp"
#include "tarnel_app/managers/server/ServerSettings.hpp"

namespace tarnel::api::server {
namespace {

namespace sm = ::tarnel::server;
using Unit = serde::Unit;

// The helpers below are coroutines so that `app` lives in their frames: a
// manager reference only points at the handle it was made from.
template <class Entry>
rt::Task<Result<std::vector<Entry>>> player_list(AppHandle app, FEServerId id) {
    // Entry selects the list, so player_list<OpsEntry> reads the ops and
    // player_list<BannedIpEntry> the banned addresses. The task is kept in a local and then
    // awaited as an rvalue; its Result, value or error, is returned unchanged.
    auto reading = sm::get_player_list<Entry>(app->server_manager(app), id.value);
    co_return co_await std::move(reading);
}

// Starts the install of one exact build and answers with the id of the task. Both platforms end in
// the same kind of Result, so the error check and the wrapping are written once, after the
// branches.
rt::Task<Result<FETaskId>> install_mod(AppHandle app, InstallServerMod args) {
    // `self` only points at `app`, so `app` must not be moved from anywhere in this function.
    const auto self = app->server_manager(app);
    const std::int32_t id = args.server_id.value;
    // Empty until one of the branches fills it. Both do so, which is what makes the dereference
    // after them valid.
    std::optional<Result<sm::VisualTaskId>> started;
    // Anything that is not CurseForge is read as Modrinth in the else branch. A third platform
    // would need a branch of its own, because get<> names the kind it expects.
    if (args.mod_source.kind() == ServerModPlatform::Curseforge) {
        const auto cf = args.mod_source.get<ServerModPlatform::Curseforge>();
        auto installing = sm::install_curseforge_mod(self, id, cf.project_id, cf.file_id);
        started.emplace(co_await std::move(installing));
    } else {
        // A reference into `args`, which lives in this coroutine's frame, so the two strings can
        // be moved out without a copy. The source is not read again after that.
        auto& mr = args.mod_source.get<ServerModPlatform::Modrinth>();
        auto installing = sm::install_modrinth_mod(self, id, std::move(mr.project_id), std::move(mr.version_id));
        started.emplace(co_await std::move(installing));
    }
    // Leaves the coroutine with the error if the install could not be started; otherwise `task` is
    // the manager's id.
    CO_TRY(const auto task, std::move(*started));
    co_return FETaskId{task};
}

// Same course as install_mod, but the source names a project without a file or version, so its
// payload is handed over whole.
rt::Task<Result<FETaskId>> install_latest_mod(AppHandle app, InstallLatestServerMod args) {
    const auto self = app->server_manager(app);
    const std::int32_t id = args.server_id.value;
    std::optional<Result<sm::VisualTaskId>> started;
    if (args.mod_source.kind() == ServerModPlatform::Curseforge) {
        auto installing = sm::install_latest_curseforge_mod(self, id, args.mod_source.get<ServerModPlatform::Curseforge>());
        started.emplace(co_await std::move(installing));
    } else {
        // Moves the payload into a local first, which leaves `args` with a moved-from source that
        // is not used again.
        auto project = std::move(args.mod_source.get<ServerModPlatform::Modrinth>());
        auto installing = sm::install_latest_modrinth_mod(self, id, std::move(project));
        started.emplace(co_await std::move(installing));
    }
    CO_TRY(const auto task, std::move(*started));
    co_return FETaskId{task};
}

}  // namespace

// Adds to the caller's builder and returns nothing. The lambdas capture nothing, so whatever a
// call needs comes from the handle and the decoded argument.
void mount_files(rpc::RouterBuilder& r) {
    r.query("getServerProperties", [](AppHandle app, FEServerId id) {
        return sm::get_server_properties(app->server_manager(app), id.value);
    });
    r.mutation("updateServerProperties", [](AppHandle app, UpdateServerProperties args) {
        return sm::update_server_properties(app->server_manager(app), args.id.value, std::move(args.properties));
    });
    // The handle is moved into the helper's by-value parameter because the lambda's own parameter
    // is gone once it returns the task.
    r.query("getWhitelist", [](AppHandle app, FEServerId id) { return player_list<WhitelistEntry>(std::move(app), id); });
    r.mutation("addToWhitelist", [](AppHandle app, AddPlayerRequest args) {
        return sm::add_to_whitelist(app->server_manager(app), args.server_id.value, std::move(args.username));
    });
    r.mutation("removeFromWhitelist", [](AppHandle app, RemovePlayerRequest args) {
        return sm::remove_from_whitelist(app->server_manager(app), args.server_id.value, std::move(args.uuid));
    });
    r.query("getOps", [](AppHandle app, FEServerId id) { return player_list<OpsEntry>(std::move(app), id); });
    // `level` is forwarded as decoded, without a range check or a default of its own here.
    r.mutation("addOp", [](AppHandle app, AddOpRequest args) {
        return sm::add_op(app->server_manager(app), args.server_id.value, std::move(args.username), args.level);
    });
    r.mutation("removeOp", [](AppHandle app, RemovePlayerRequest args) {
        return sm::remove_op(app->server_manager(app), args.server_id.value, std::move(args.uuid));
    });
    r.query("getBannedPlayers",
            [](AppHandle app, FEServerId id) { return player_list<BannedPlayerEntry>(std::move(app), id); });
    // The reason remains optional all the way to the manager, so a ban without one arrives as an
    // empty optional.
    r.mutation("banPlayer", [](AppHandle app, BanPlayerRequest args) {
        return sm::ban_player(app->server_manager(app), args.server_id.value, std::move(args.username),
                                   std::move(args.reason));
    });
    r.mutation("unbanPlayer", [](AppHandle app, RemovePlayerRequest args) {
        return sm::unban_player(app->server_manager(app), args.server_id.value, std::move(args.uuid));
    });
    r.query("getBannedIps", [](AppHandle app, FEServerId id) { return player_list<BannedIpEntry>(std::move(app), id); });
    r.mutation("banIp", [](AppHandle app, BanIpRequest args) {
        return sm::ban_ip(app->server_manager(app), args.server_id.value, std::move(args.ip), std::move(args.reason));
    });
    r.mutation("unbanIp", [](AppHandle app, UnbanIpRequest args) {
        return sm::unban_ip(app->server_manager(app), args.server_id.value, std::move(args.ip));
    });
    r.query("getServerAddons", [](AppHandle app, FEServerId id) {
        return sm::list_server_addons(app->server_manager(app), id.value);
    });
    // addon_id is text and is moved, while the server id goes as a number; `enabled` selects
    // between enabling and disabling.
    r.mutation("enableServerAddon", [](AppHandle app, EnableServerAddonRequest args) {
        return sm::enable_server_addon(app->server_manager(app), args.server_id.value, std::move(args.addon_id),
                                            args.enabled);
    });
    r.mutation("deleteServerAddon", [](AppHandle app, DeleteServerAddonRequest args) {
        return sm::delete_server_addon(app->server_manager(app), args.server_id.value, std::move(args.addon_id));
    });
    // Both the handle and the whole record are moved into the coroutine, which keeps them until
    // the install has been started.
    r.mutation("installServerMod", [](AppHandle app, InstallServerMod args) {
        return install_mod(std::move(app), std::move(args));
    });
    r.mutation("installLatestServerMod", [](AppHandle app, InstallLatestServerMod args) {
        return install_latest_mod(std::move(app), std::move(args));
    });
}

}  // namespace tarnel::api::server
