/*
 * Builds the list of server procedures: library listing, creation, running, settings, ordering of
 * servers and groups, and, through mount_files, the work on a server's files. A call arrives as a
 * decoded argument, goes to a manager function taken from the app handle, and the manager's result
 * becomes the answer. Where wire and manager types differ, serde::convert adapts the argument and
 * rpc::converted adapts the result; aliased types pass straight through. The lambdas share no
 * state, so what they have in common lives in the managers.
 */
#include "tarnel_app/api/server/server.hpp"

#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/api/server/describe.hpp"
#include "tarnel_app/api/server/files.hpp"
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

}  // namespace

// Returns the finished builder by value. The conventions and the rule on repeated keys are set
// before the first procedure is registered; keep new registrations below them.
rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::server");
    // An argument that repeats a key anywhere does not decode.
    r.repeated_keys(rpc::RepeatedKeys::Refused);
    r.query("getDefaultGroup", [](AppHandle app) { return sm::get_default_group(app->server_manager(app)); });
    // converted<T> wraps the manager's pending result and yields the same result with its value as
    // the wire type T. Procedures without it, such as getDefaultGroup, answer with the manager's
    // value itself.
    r.query("getGroups", [](AppHandle app) {
        return rpc::converted<std::vector<ListServerGroup>>(sm::list_groups(app->server_manager(app)));
    });
    r.query("getAllServers", [](AppHandle app) {
        return rpc::converted<std::vector<ListServer>>(sm::list_servers(app->server_manager(app)));
    });
    // CreateServer is an alias of the manager's request type, so the whole record can be moved in
    // without conversion. The same holds for the modpack variant below.
    r.mutation("createServer", [](AppHandle app, CreateServer args) {
        return sm::create_requested_server(app->server_manager(app), std::move(args));
    });
    r.mutation("createServerFromModpack", [](AppHandle app, CreateServerFromModpack args) {
        return sm::create_requested_server_from_modpack(app->server_manager(app), std::move(args));
    });
    r.mutation("deleteServer", [](AppHandle app, FEServerId id) {
        return sm::delete_server(app->server_manager(app), id);
    });
    // Answers with the id of a task, like the mod installs, while deleteServer passes the
    // manager's own result on.
    r.mutation("reinstallServer", [](AppHandle app, FEServerId id) {
        return rpc::converted<FETaskId>(sm::reinstall_server_from_modpack(app->server_manager(app), id));
    });
    r.mutation("acceptEula", [](AppHandle app, FEServerId id) {
        return sm::accept_eula(app->server_manager(app), id);
    });
    r.mutation("startServer", [](AppHandle app, FEServerId id) {
        return sm::start_server(app->server_manager(app), id);
    });
    r.mutation("stopServer", [](AppHandle app, FEServerId id) {
        return sm::stop_server(app->server_manager(app), id);
    });
    r.mutation("killServer", [](AppHandle app, FEServerId id) {
        return sm::kill_server(app->server_manager(app), id);
    });
    r.mutation("sendConsoleCommand", [](AppHandle app, SendCommand args) {
        return sm::send_console_command(app->server_manager(app), args.id, std::move(args.command));
    });
    // The details need conversion because their run state has a wire form of its own. The metrics
    // below are the manager's record under an alias and need none.
    r.query("getServerDetails", [](AppHandle app, FEServerId id) {
        return rpc::converted<FEServerDetails>(sm::server_details(app->server_manager(app), id));
    });
    r.query("getServerMetrics", [](AppHandle app, FEServerId id) {
        return sm::get_server_metrics(app->server_manager(app), id);
    });
    r.mutation("setFavorite", [](AppHandle app, SetServerFavorite args) {
        return sm::set_favorite(app->server_manager(app), args.id, args.favorite);
    });
    // The id says which server to change, and the rest becomes a ServerUpdate in which empty
    // optionals stay empty. With {"id": 4, "xmx": 4096}, only xmx carries a value and the other
    // settings keep what is stored.
    r.mutation("updateServer", [](AppHandle app, UpdateServer args) {
        return sm::update_server(app->server_manager(app), args.id, serde::convert<sm::ServerUpdate>(args));
    });
    // The image is handed on as base64 text; nothing is decoded at this level.
    r.mutation("setServerIcon", [](AppHandle app, SetServerIcon args) {
        return sm::set_server_icon(app->server_manager(app), args.id, std::move(args.base64_data));
    });
    // Only `target` is moved from. C++ does not fix the order in which arguments are evaluated, so
    // moving one member while reading another keeps the call independent of it.
    r.mutation("moveServer", [](AppHandle app, MoveServer args) {
        return sm::move_server(app->server_manager(app), args.server,
                               serde::convert<sm::MoveServerTarget>(std::move(args.target)));
    });
    // The group functions of the manager take the bare number, hence `.value`, whereas server ids
    // are passed in their id type.
    r.mutation("moveServerGroup", [](AppHandle app, MoveServerGroup args) {
        return sm::move_server_group(app->server_manager(app), args.group.value,
                                     serde::convert<sm::MoveGroupTarget>(std::move(args.target)));
    });
    // The list and the optional target are converted separately. Without a target the manager
    // receives an empty optional, and the answer is the id of a group.
    r.mutation("createFolderFromServers", [](AppHandle app, CreateFolderFromServers args) {
        return rpc::converted<FEServerGroupId>(sm::create_folder_from_servers(
            app->server_manager(app), serde::convert<std::vector<sm::ServerId>>(std::move(args.servers)),
            serde::convert<std::optional<sm::ServerId>>(args.target_server_id)));
    });
    r.mutation("arrangeServerLibrary",
               [](AppHandle app) { return sm::arrange_server_library(app->server_manager(app)); });
    r.mutation("renameServerGroup", [](AppHandle app, RenameServerGroup args) {
        return sm::rename_server_group(app->server_manager(app), args.group.value, std::move(args.name));
    });
    r.mutation("deleteServerGroup", [](AppHandle app, FEServerGroupId id) {
        return sm::delete_server_group(app->server_manager(app), id.value);
    });
    // Adds the file procedures to this same builder, so they come after deleteServerGroup and
    // before openServerFolder in the order of registration.
    mount_files(r);
    r.mutation("openServerFolder", [](AppHandle app, FEServerId id) {
        return sm::open_folder(app->server_manager(app), id);
    });
    // The argument as a whole may be null, which reaches the manager as an empty optional and not
    // as id 0. This one goes to the metadata cache manager instead of the server manager.
    r.mutation("prioritizeServerCache", [](AppHandle app, std::optional<FEServerId> id) {
        return metadata::prioritize_server(app->meta_cache_manager(app), serde::convert<std::optional<std::int32_t>>(id));
    });
    return r;
}

}  // namespace tarnel::api::server
