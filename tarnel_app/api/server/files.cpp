/*
 * Registers the procedures for a server's properties, player lists, bans, content files and mod
 * installs on a RouterBuilder that the caller owns. A registration is a name, a kind (query for
 * reading, mutation for changing) and a lambda whose second parameter fixes what the argument
 * decodes to. The lambdas capture nothing: they get the server manager from the app handle, pass
 * it the fields of the decoded record and return what the manager function returns. The two
 * install procedures differ in the answer, which is first converted to FETaskId.
 */
#include "tarnel_app/api/server/files.hpp"

#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/api/server/describe.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/Addons.hpp"
#include "tarnel_app/managers/server/PlayerLists.hpp"
#include "tarnel_app/managers/server/ServerSettings.hpp"

namespace tarnel::api::server {
namespace {

namespace sm = ::tarnel::server;

}  // namespace

// Called from mount() in the middle of its own list, so these names join the same builder and must
// not clash with the ones registered there.
void mount_files(rpc::RouterBuilder& r) {
    r.query("getServerProperties", [](AppHandle app, FEServerId id) {
        return sm::get_server_properties(app->server_manager(app), id);
    });
    r.mutation("updateServerProperties", [](AppHandle app, UpdateServerProperties args) {
        return sm::update_server_properties(app->server_manager(app), args.id, std::move(args.properties));
    });
    // The template argument picks the list to read: the same function serves the whitelist, the
    // ops, the banned players and the banned IPs, told apart by the entry type. The entries go out
    // as the domain's records, without conversion.
    r.query("getWhitelist", [](AppHandle app, FEServerId id) {
        return sm::get_player_list<WhitelistEntry>(app->server_manager(app), id);
    });
    r.mutation("addToWhitelist", [](AppHandle app, AddPlayerRequest args) {
        return sm::add_to_whitelist(app->server_manager(app), args.server_id, std::move(args.username));
    });
    // Adding goes by username but removing goes by uuid, so a caller has to take the uuid from an
    // entry it has read before. Ops and player bans follow the same split.
    r.mutation("removeFromWhitelist", [](AppHandle app, RemovePlayerRequest args) {
        return sm::remove_from_whitelist(app->server_manager(app), args.server_id, std::move(args.uuid));
    });
    r.query("getOps", [](AppHandle app, FEServerId id) {
        return sm::get_player_list<OpsEntry>(app->server_manager(app), id);
    });
    r.mutation("addOp", [](AppHandle app, AddOpRequest args) {
        return sm::add_op(app->server_manager(app), args.server_id, std::move(args.username), args.level);
    });
    r.mutation("removeOp", [](AppHandle app, RemovePlayerRequest args) {
        return sm::remove_op(app->server_manager(app), args.server_id, std::move(args.uuid));
    });
    r.query("getBannedPlayers", [](AppHandle app, FEServerId id) {
        return sm::get_player_list<BannedPlayerEntry>(app->server_manager(app), id);
    });
    r.mutation("banPlayer", [](AppHandle app, BanPlayerRequest args) {
        return sm::ban_player(app->server_manager(app), args.server_id, std::move(args.username),
                                   std::move(args.reason));
    });
    r.mutation("unbanPlayer", [](AppHandle app, RemovePlayerRequest args) {
        return sm::unban_player(app->server_manager(app), args.server_id, std::move(args.uuid));
    });
    r.query("getBannedIps", [](AppHandle app, FEServerId id) {
        return sm::get_player_list<BannedIpEntry>(app->server_manager(app), id);
    });
    // IP bans are keyed by the address text in both directions; no uuid is involved, which is why
    // unbanIp has an argument record of its own.
    r.mutation("banIp", [](AppHandle app, BanIpRequest args) {
        return sm::ban_ip(app->server_manager(app), args.server_id, std::move(args.ip), std::move(args.reason));
    });
    r.mutation("unbanIp", [](AppHandle app, UnbanIpRequest args) {
        return sm::unban_ip(app->server_manager(app), args.server_id, std::move(args.ip));
    });
    r.query("getServerAddons", [](AppHandle app, FEServerId id) {
        return sm::list_server_addons(app->server_manager(app), id);
    });
    // One procedure covers both directions: `enabled` is the wanted state, so false disables the
    // file.
    r.mutation("enableServerAddon", [](AppHandle app, EnableServerAddonRequest args) {
        return sm::enable_server_addon(app->server_manager(app), args.server_id, std::move(args.addon_id),
                                            args.enabled);
    });
    r.mutation("deleteServerAddon", [](AppHandle app, DeleteServerAddonRequest args) {
        return sm::delete_server_addon(app->server_manager(app), args.server_id, std::move(args.addon_id));
    });
    // The manager answers with its own task id, and converted<FETaskId> turns that into the wire
    // type. The answer names a task and is not the installed file. The mod source is already the
    // manager's type, so it is moved along as it is.
    r.mutation("installServerMod", [](AppHandle app, InstallServerMod args) {
        return rpc::converted<FETaskId>(
            sm::install_mod(app->server_manager(app), args.server_id, std::move(args.mod_source)));
    });
    r.mutation("installLatestServerMod", [](AppHandle app, InstallLatestServerMod args) {
        return rpc::converted<FETaskId>(
            sm::install_latest_mod(app->server_manager(app), args.server_id, std::move(args.mod_source)));
    });
}

}  // namespace tarnel::api::server
