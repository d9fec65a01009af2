/*
 * Defines the typed boundary between the remote procedures and the work on a server's files.
 * Request records come in, entry records go out, and each is described field by field so that the
 * serializer can read and write it by name. Where a Camel configuration follows, server_id travels
 * as serverId, so renaming a field here changes what clients must send. A caller takes the
 * implementation from server_files(), awaits the task of one operation and wraps it in done() if
 * it yields no value. Address checks with is_ip_address belong before that call.
 */
#pragma once
// The server procedures that work on a server's files and content: modpack
// creation and reinstall, the icon upload, server.properties, the player
// lists and bans, and the content files. Their records are declared here; the
// work goes through `ServerFilesSeam`, whose operations belong to the server
// manager's file and pack side.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/api/server.hpp"
#include "tarnel_app/api/vtask.hpp"

namespace tarnel::api::server {

using PropertiesMap = std::map<std::string, std::string>;

struct UpdateServerProperties {
    FEServerId id;
    // A map holds one value per key and iterates in key order, so the order of lines in a file
    // can't be expressed here.
    PropertiesMap properties;
};
// No renaming is configured, and none is needed as both names are single words. A field added to a
// record must also be added to its describe list, or the serializer won't know of it.
BOOST_DESCRIBE_STRUCT(UpdateServerProperties, (), (id, properties))

struct AddPlayerRequest {
    FEServerId server_id;
    std::string username;
};
BOOST_DESCRIBE_STRUCT(AddPlayerRequest, (), (server_id, username))
TARNEL_SERDE_CONFIG(AddPlayerRequest, c) { c.rename_all(serde::Case::Camel); }

// Shared by the whitelist, the operator list and the player bans. Removal names the player by
// uuid, while the matching add and ban requests carry a username.
struct RemovePlayerRequest {
    FEServerId server_id;
    std::string uuid;
};
BOOST_DESCRIBE_STRUCT(RemovePlayerRequest, (), (server_id, uuid))
TARNEL_SERDE_CONFIG(RemovePlayerRequest, c) { c.rename_all(serde::Case::Camel); }

struct AddOpRequest {
    FEServerId server_id;
    std::string username;
    // The zero is the C++ starting value. Nothing here marks the field as one that may be left
    // out, in contrast to bypasses_player_limit in OpsEntry.
    std::int32_t level = 0;
};
BOOST_DESCRIBE_STRUCT(AddOpRequest, (), (server_id, username, level))
TARNEL_SERDE_CONFIG(AddOpRequest, c) { c.rename_all(serde::Case::Camel); }

struct BanPlayerRequest {
    FEServerId server_id;
    std::string username;
    // Optional, so that a ban without a reason stays distinct from one with an empty reason.
    std::optional<std::string> reason;
};
BOOST_DESCRIBE_STRUCT(BanPlayerRequest, (), (server_id, username, reason))
TARNEL_SERDE_CONFIG(BanPlayerRequest, c) { c.rename_all(serde::Case::Camel); }

struct BanIpRequest {
    FEServerId server_id;
    // Plain text as far as this record is concerned; banIp tests it with is_ip_address before the
    // seam receives it.
    std::string ip;
    std::optional<std::string> reason;
};
BOOST_DESCRIBE_STRUCT(BanIpRequest, (), (server_id, ip, reason))
TARNEL_SERDE_CONFIG(BanIpRequest, c) { c.rename_all(serde::Case::Camel); }

struct UnbanIpRequest {
    FEServerId server_id;
    // Checked in the same way as the address of a ban request.
    std::string ip;
};
BOOST_DESCRIBE_STRUCT(UnbanIpRequest, (), (server_id, ip))
TARNEL_SERDE_CONFIG(UnbanIpRequest, c) { c.rename_all(serde::Case::Camel); }

struct WhitelistEntry {
    std::string uuid;
    std::string name;
};
BOOST_DESCRIBE_STRUCT(WhitelistEntry, (), (uuid, name))

struct OpsEntry {
    std::string uuid;
    std::string name;
    std::int32_t level = 0;
    bool bypasses_player_limit = false;
};
BOOST_DESCRIBE_STRUCT(OpsEntry, (), (uuid, name, level, bypasses_player_limit))
TARNEL_SERDE_CONFIG(OpsEntry, c) {
    c.rename_all(serde::Case::Camel);
    // An entry without bypassesPlayerLimit decodes with false instead of being refused. The other
    // fields have no such allowance.
    c.field(&OpsEntry::bypasses_player_limit).use_default();
}

struct BannedPlayerEntry {
    // The times are carried as text and are not interpreted here, so expires can hold words as
    // well as a date.
    std::string uuid, name, created, source, expires, reason;
};
BOOST_DESCRIBE_STRUCT(BannedPlayerEntry, (), (uuid, name, created, source, expires, reason))

struct BannedIpEntry {
    // The fields of a player ban with ip in the place of uuid and name.
    std::string ip, created, source, expires, reason;
};
BOOST_DESCRIBE_STRUCT(BannedIpEntry, (), (ip, created, source, expires, reason))

struct EnableServerAddonRequest {
    FEServerId server_id;
    std::string addon_id;
    // Carries the wanted state and is no request to flip it, so the sender needn't know the
    // current one.
    bool enabled = false;
};
BOOST_DESCRIBE_STRUCT(EnableServerAddonRequest, (), (server_id, addon_id, enabled))
TARNEL_SERDE_CONFIG(EnableServerAddonRequest, c) { c.rename_all(serde::Case::Camel); }

struct DeleteServerAddonRequest {
    FEServerId server_id;
    std::string addon_id;
};
BOOST_DESCRIBE_STRUCT(DeleteServerAddonRequest, (), (server_id, addon_id))
TARNEL_SERDE_CONFIG(DeleteServerAddonRequest, c) { c.rename_all(serde::Case::Camel); }

// CurseForge ids are numbers, while the Modrinth record below uses strings; that is why the two
// platforms have separate records.
struct ServerCurseforgeMod {
    std::uint32_t project_id = 0;
    std::uint32_t file_id = 0;
};
BOOST_DESCRIBE_STRUCT(ServerCurseforgeMod, (), (project_id, file_id))
struct ServerModrinthMod {
    std::string project_id;
    std::string version_id;
};
BOOST_DESCRIBE_STRUCT(ServerModrinthMod, (), (project_id, version_id))
enum class ServerModPlatform { Curseforge, Modrinth };
BOOST_DESCRIBE_ENUM(ServerModPlatform, Curseforge, Modrinth)
struct ServerModSource : serde::Sum<ServerModPlatform, ServerCurseforgeMod, ServerModrinthMod> {
    using Sum::Sum;
};
// External tagging puts the platform name around the value, as in {"Curseforge": {"project_id":
// 12, "file_id": 34}}. The inner names keep their underscores, because the two mod records have no
// Camel configuration.
TARNEL_SERDE_CONFIG(ServerModSource, c) { c.external(); }
// Names a project without a file or version: a number for CurseForge, a string for Modrinth. The
// alternatives pair with the enumerators by position, so both lists must keep the same order.
struct ServerLatestModSource : serde::Sum<ServerModPlatform, std::uint32_t, std::string> {
    using Sum::Sum;
};
// Tagged the same way, but with the bare id inside, as in {"Modrinth": "abc"}.
TARNEL_SERDE_CONFIG(ServerLatestModSource, c) { c.external(); }

struct InstallServerMod {
    FEServerId server_id;
    // The field is sent as modSource; the renaming stops at this record and doesn't reach into the
    // source it holds.
    ServerModSource mod_source;
};
BOOST_DESCRIBE_STRUCT(InstallServerMod, (), (server_id, mod_source))
TARNEL_SERDE_CONFIG(InstallServerMod, c) { c.rename_all(serde::Case::Camel); }

struct InstallLatestServerMod {
    FEServerId server_id;
    // A different type from the one in InstallServerMod, so a request for the latest version has
    // no place for a file or version id.
    ServerLatestModSource mod_source;
};
BOOST_DESCRIBE_STRUCT(InstallLatestServerMod, (), (server_id, mod_source))
TARNEL_SERDE_CONFIG(InstallLatestServerMod, c) { c.rename_all(serde::Case::Camel); }

// A server content file (mod or datapack) from the database cache.
struct ServerAddon {
    std::string id;
    std::string filename;
    std::string display_name;
    bool enabled = false;
    std::string addon_type;
    std::int32_t file_size = 0;
    bool has_image = false;
    // Independent of each other: a file may be known to both platforms, to one or to neither.
    std::optional<std::uint32_t> curseforge_project_id;
    std::optional<std::string> modrinth_project_id;
};
BOOST_DESCRIBE_STRUCT(ServerAddon, (),
                      (id, filename, display_name, enabled, addon_type, file_size, has_image, curseforge_project_id,
                       modrinth_project_id))
TARNEL_SERDE_CONFIG(ServerAddon, c) { c.rename_all(serde::Case::Camel); }

// The server-file operations the procedures call, one per procedure. Each
// publishes its own invalidations. Arguments arrive decoded and checked: a
// name is not empty, an address is an IP address.
class ServerFilesSeam {
public:
    // Lets an implementation be destroyed properly through a pointer to this interface.
    virtual ~ServerFilesSeam() = default;

    // New server from a pack; `group` is resolved (the default group when none was sent).
    virtual rt::Task<Result<FEServerId>> create_server_from_modpack(AppHandle app, CreateServerFromModpack args,
                                                                    FEServerGroupId group) = 0;
    // The answer is a task id, not the outcome of the reinstall, which has to be followed through
    // that task.
    virtual rt::Task<Result<FETaskId>> reinstall_server_from_modpack(AppHandle app, FEServerId id) = 0;
    virtual rt::Task<Result<void>> set_server_icon(AppHandle app, SetServerIcon args) = 0;

    virtual rt::Task<Result<PropertiesMap>> get_server_properties(AppHandle app, FEServerId id) = 0;
    virtual rt::Task<Result<void>> update_server_properties(AppHandle app, UpdateServerProperties args) = 0;
    virtual rt::Task<Result<std::vector<WhitelistEntry>>> get_whitelist(AppHandle app, FEServerId id) = 0;
    // Operations of this shape return only success or an error; the router needs a value to send,
    // which done() adds.
    virtual rt::Task<Result<void>> add_to_whitelist(AppHandle app, AddPlayerRequest args) = 0;
    virtual rt::Task<Result<void>> remove_from_whitelist(AppHandle app, RemovePlayerRequest args) = 0;
    virtual rt::Task<Result<std::vector<OpsEntry>>> get_ops(AppHandle app, FEServerId id) = 0;
    virtual rt::Task<Result<void>> add_op(AppHandle app, AddOpRequest args) = 0;
    virtual rt::Task<Result<void>> remove_op(AppHandle app, RemovePlayerRequest args) = 0;
    virtual rt::Task<Result<std::vector<BannedPlayerEntry>>> get_banned_players(AppHandle app, FEServerId id) = 0;
    virtual rt::Task<Result<void>> ban_player(AppHandle app, BanPlayerRequest args) = 0;
    virtual rt::Task<Result<void>> unban_player(AppHandle app, RemovePlayerRequest args) = 0;
    virtual rt::Task<Result<std::vector<BannedIpEntry>>> get_banned_ips(AppHandle app, FEServerId id) = 0;
    // Implementations may rely on args.ip having passed is_ip_address, so a new caller has to run
    // that check too.
    virtual rt::Task<Result<void>> ban_ip(AppHandle app, BanIpRequest args) = 0;
    virtual rt::Task<Result<void>> unban_ip(AppHandle app, UnbanIpRequest args) = 0;

    virtual rt::Task<Result<std::vector<ServerAddon>>> get_server_addons(AppHandle app, FEServerId id) = 0;
    virtual rt::Task<Result<void>> enable_server_addon(AppHandle app, EnableServerAddonRequest args) = 0;
    virtual rt::Task<Result<void>> delete_server_addon(AppHandle app, DeleteServerAddonRequest args) = 0;
    // As with the reinstall, success means that there is a task to follow.
    virtual rt::Task<Result<FETaskId>> install_server_mod(AppHandle app, InstallServerMod args) = 0;
    virtual rt::Task<Result<FETaskId>> install_latest_server_mod(AppHandle app, InstallLatestServerMod args) = 0;
};

// A call of an operation without a result, answered with null.
rt::Task<Result<serde::Unit>> done(rt::Task<Result<void>> operation);

// The operations in use: every one fails with "<operation> is not available".
ServerFilesSeam& server_files();

// An IPv4 or IPv6 address in its usual text form, nothing around it.
bool is_ip_address(const std::string& text);

}  // namespace tarnel::api::server
