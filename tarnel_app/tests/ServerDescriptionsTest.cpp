#include "tarnel_app/api/server/server.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/tests/support/ModuleDescriptions.hpp"

namespace tarnel::api::server {
namespace {

using testing::DescribedProcedure;
using testing::DescribedType;
constexpr auto Q = rpc::ProcedureKind::Query;
constexpr auto M = rpc::ProcedureKind::Mutation;

// Every server procedure with its argument and result, and the named types
// they reach: ids as one-element tuples, the run state and the pack source with
// record variants, the player lists, content and server kind declared with the
// server domain.
TEST(ModuleDescriptions, ServerProcedures) {
    const std::vector<DescribedProcedure> procedures = {
        {Q, "getAllServers", "null", "list<ListServer>"},
        {Q, "getBannedIps", "FEServerId", "list<BannedIpEntry>"},
        {Q, "getBannedPlayers", "FEServerId", "list<BannedPlayerEntry>"},
        {Q, "getDefaultGroup", "null", "i32"},
        {Q, "getGroups", "null", "list<ListServerGroup>"},
        {Q, "getOps", "FEServerId", "list<OpsEntry>"},
        {Q, "getServerAddons", "FEServerId", "list<ServerAddon>"},
        {Q, "getServerDetails", "FEServerId", "FEServerDetails"},
        {Q, "getServerMetrics", "FEServerId", "nullable<FEServerMetrics>"},
        {Q, "getServerProperties", "FEServerId", "map<string, string>"},
        {Q, "getWhitelist", "FEServerId", "list<WhitelistEntry>"},
        {M, "acceptEula", "FEServerId", "null"},
        {M, "addOp", "AddOpRequest", "null"},
        {M, "addToWhitelist", "AddPlayerRequest", "null"},
        {M, "arrangeServerLibrary", "null", "null"},
        {M, "banIp", "BanIpRequest", "null"},
        {M, "banPlayer", "BanPlayerRequest", "null"},
        {M, "createFolderFromServers", "CreateFolderFromServers", "FEServerGroupId"},
        {M, "createServer", "CreateServer", "FEServerId"},
        {M, "createServerFromModpack", "CreateServerFromModpack", "FEServerId"},
        {M, "deleteServer", "FEServerId", "null"},
        {M, "deleteServerAddon", "DeleteServerAddonRequest", "null"},
        {M, "deleteServerGroup", "FEServerGroupId", "null"},
        {M, "enableServerAddon", "EnableServerAddonRequest", "null"},
        {M, "installLatestServerMod", "InstallLatestServerMod", "FETaskId"},
        {M, "installServerMod", "InstallServerMod", "FETaskId"},
        {M, "killServer", "FEServerId", "null"},
        {M, "moveServer", "MoveServer", "null"},
        {M, "moveServerGroup", "MoveServerGroup", "null"},
        {M, "openServerFolder", "FEServerId", "null"},
        {M, "prioritizeServerCache", "nullable<FEServerId>", "null"},
        {M, "reinstallServer", "FEServerId", "FETaskId"},
        {M, "removeFromWhitelist", "RemovePlayerRequest", "null"},
        {M, "removeOp", "RemovePlayerRequest", "null"},
        {M, "renameServerGroup", "RenameServerGroup", "null"},
        {M, "sendConsoleCommand", "SendCommand", "null"},
        {M, "setFavorite", "SetServerFavorite", "null"},
        {M, "setServerIcon", "SetServerIcon", "null"},
        {M, "startServer", "FEServerId", "null"},
        {M, "stopServer", "FEServerId", "null"},
        {M, "unbanIp", "UnbanIpRequest", "null"},
        {M, "unbanPlayer", "RemovePlayerRequest", "null"},
        {M, "updateServer", "UpdateServer", "null"},
        {M, "updateServerProperties", "UpdateServerProperties", "null"},
    };
    const std::vector<DescribedType> types = {
        {"record AddOpRequest { serverId: FEServerId, username: string, level: i32 }",
         "tarnel_app/api/server/files.hpp"},
        {"record AddPlayerRequest { serverId: FEServerId, username: string }", "tarnel_app/api/server/files.hpp"},
        {"record BanIpRequest { serverId: FEServerId, ip: string, reason: nullable<string> }",
         "tarnel_app/api/server/files.hpp"},
        {"record BanPlayerRequest { serverId: FEServerId, username: string, reason: nullable<string> }",
         "tarnel_app/api/server/files.hpp"},
        {"record BannedIpEntry { ip: string, created: string, source: string, expires: string, reason: string }",
         "tarnel_app/domain/server/PlayerLists.hpp"},
        {"record BannedPlayerEntry { uuid: string, name: string, created: string, source: string, expires: string, "
         "reason: string }", "tarnel_app/domain/server/PlayerLists.hpp"},
        {"record CreateFolderFromServers { servers: list<FEServerId>, targetServerId?: nullable<FEServerId> }",
         "tarnel_app/api/server/server.hpp"},
        {"record CreateServer { name: string, gameVersion: string, port: nullable<i32>, "
         "group: nullable<FEServerGroupId>, modloaderType: nullable<string>, modloaderVersion: nullable<string> }",
         "tarnel_app/api/server/server.hpp"},
        {"record CreateServerFromModpack { name: string, port: nullable<i32>, group: nullable<FEServerGroupId>, "
         "modpackSource: FEServerModpackSource, iconUrl: nullable<string> }", "tarnel_app/api/server/server.hpp"},
        {"record DeleteServerAddonRequest { serverId: FEServerId, addonId: string }",
         "tarnel_app/api/server/files.hpp"},
        {"record EnableServerAddonRequest { serverId: FEServerId, addonId: string, enabled: bool }",
         "tarnel_app/api/server/files.hpp"},
        {"union FEMoveServerGroupTarget external { beforeGroup(FEServerGroupId), beforeServer(FEServerId), "
         "endOfLibrary }", "tarnel_app/api/server/server.hpp"},
        {"union FEMoveServerTarget external { beforeServer(FEServerId), endOfGroup(FEServerGroupId), "
         "beforeGroup(FEServerGroupId) }", "tarnel_app/api/server/server.hpp"},
        {"record FEServerDetails { id: FEServerId, name: string, favorite: bool, serverType: ServerType, "
         "gameVersion: string, port: i32, motd: string, maxPlayers: i32, onlineMode: bool, xmx: i32, xms: i32, "
         "extraJavaArgs: string, autoRestart: bool, dateCreated: string, lastStarted: nullable<string>, "
         "state: FEServerState, iconRevision: nullable<i32>, modloaderType: nullable<string>, "
         "modloaderVersion: nullable<string>, modpackInfo: nullable<FEServerModpackInfo> }",
         "tarnel_app/api/server/server.hpp"},
        {"tuple FEServerGroupId (i32)", "tarnel_app/api/server/server.hpp"},
        {"tuple FEServerId (i32)", "tarnel_app/api/server/server.hpp"},
        {"record FEServerMetrics { cpuPercent: f32, memoryMb: i32, uptimeSeconds: i32 }", "tarnel_app/api/server/server.hpp"},
        {"record FEServerModpackInfo { platform: string, projectId: string, fileId: string }",
         "tarnel_app/api/server/server.hpp"},
        {"union FEServerModpackSource external { curseforge { project_id: u32, file_id: u32, "
         "server_pack_file_id: u32 }, modrinth { project_id: string, version_id: string } }",
         "tarnel_app/api/server/server.hpp"},
        {"union FEServerState internal(status) { stopped { failed_task?: nullable<i32> }, "
         "installing { task_id: i32 }, starting, running { uptime_seconds: i32, process_id: u32 }, stopping, "
         "deleting }", "tarnel_app/api/server/server.hpp"},
        {"tuple FETaskId (i32)", "tarnel_app/api/vtask/vtask.hpp"},
        {"record InstallLatestServerMod { serverId: FEServerId, modSource: ServerLatestModSource }",
         "tarnel_app/api/server/files.hpp"},
        {"record InstallServerMod { serverId: FEServerId, modSource: ServerModSource }",
         "tarnel_app/api/server/files.hpp"},
        {"record ListServer { id: FEServerId, groupId: FEServerGroupId, index: i32, "
         "libraryPosition: nullable<i32>, name: string, favorite: bool, serverType: ServerType, "
         "gameVersion: string, port: i32, dateCreated: string, lastStarted: nullable<string>, "
         "state: FEServerState, iconRevision: nullable<i32>, modloaderType: nullable<string>, "
         "modloaderVersion: nullable<string>, modpackInfo: nullable<FEServerModpackInfo> }",
         "tarnel_app/api/server/server.hpp"},
        {"record ListServerGroup { id: FEServerGroupId, name: string, libraryPosition: nullable<i32> }",
         "tarnel_app/api/server/server.hpp"},
        {"record MoveServer { server: FEServerId, target: FEMoveServerTarget }", "tarnel_app/api/server/server.hpp"},
        {"record MoveServerGroup { group: FEServerGroupId, target: FEMoveServerGroupTarget }",
         "tarnel_app/api/server/server.hpp"},
        {"record OpsEntry { uuid: string, name: string, level: i32, bypassesPlayerLimit?: bool }",
         "tarnel_app/domain/server/PlayerLists.hpp"},
        {"record RemovePlayerRequest { serverId: FEServerId, uuid: string }", "tarnel_app/api/server/files.hpp"},
        {"record RenameServerGroup { group: FEServerGroupId, name: string }", "tarnel_app/api/server/server.hpp"},
        {"record SendCommand { id: FEServerId, command: string }", "tarnel_app/api/server/server.hpp"},
        {"record ServerAddon { id: string, filename: string, displayName: string, enabled: bool, "
         "addonType: string, fileSize: i32, hasImage: bool, curseforgeProjectId: nullable<u32>, "
         "modrinthProjectId: nullable<string> }",
         "tarnel_app/domain/server/ServerAddon.hpp", {"A server addon (mod or datapack) from the database cache"}},
        {"record ServerCurseforgeMod { project_id: u32, file_id: u32 }", "tarnel_app/api/server/files.hpp"},
        {"union ServerLatestModSource external { Curseforge(u32), Modrinth(string) }",
         "tarnel_app/api/server/files.hpp"},
        {"union ServerModSource external { Curseforge(ServerCurseforgeMod), Modrinth(ServerModrinthMod) }",
         "tarnel_app/api/server/files.hpp"},
        {"record ServerModrinthMod { project_id: string, version_id: string }", "tarnel_app/api/server/files.hpp"},
        {"union ServerType external { vanilla, forge, neoforge, fabric, quilt }",
         "tarnel_app/domain/server/ServerType.hpp"},
        {"record SetServerFavorite { id: FEServerId, favorite: bool }", "tarnel_app/api/server/server.hpp"},
        {"record SetServerIcon { id: FEServerId, base64Data: string }", "tarnel_app/api/server/server.hpp"},
        {"record UnbanIpRequest { serverId: FEServerId, ip: string }", "tarnel_app/api/server/files.hpp"},
        {"record UpdateServer { id: FEServerId, name: nullable<string>, xmx: nullable<i32>, xms: nullable<i32>, "
         "extraJavaArgs: nullable<string>, autoRestart: nullable<bool> }", "tarnel_app/api/server/server.hpp"},
        {"record UpdateServerProperties { id: FEServerId, properties: map<string, string> }",
         "tarnel_app/api/server/files.hpp"},
        {"record WhitelistEntry { uuid: string, name: string }", "tarnel_app/domain/server/PlayerLists.hpp"},
    };
    testing::expect_module_descriptions(mount(), procedures, types);
}

}  // namespace
}  // namespace tarnel::api::server
