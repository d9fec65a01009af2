/*
 * Declares the argument records that the procedures decode from the wire, each a plain struct
 * followed by the macros that list its members and, where needed, its key spelling. A decoded
 * record is handed to a lambda registered by mount_files, which passes its fields on to the server
 * manager. Types the manager or the domain already has are only given an alias here, so they need
 * no conversion on the way. A member has to appear in the describe list as well as in the struct
 * to take part in decoding.
 */
#pragma once
// The server procedures that work on a server's files and content:
// server.properties, the player lists and bans, and the content files. Their
// argument records are declared here; the list entries and content records
// are the server manager's own.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/api/server/server.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/domain/server/PlayerLists.hpp"
#include "tarnel_app/domain/server/ServerAddon.hpp"
#include "tarnel_app/managers/server/Addons.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"

namespace tarnel::api::server {

using PropertiesMap = std::map<std::string, std::string>;

// The keys of `properties` are data, not member names, so no renaming rule touches them. As a
// std::map it holds one value per key, sorted by key.
struct UpdateServerProperties {
    FEServerId id;
    PropertiesMap properties;
};
// There is no renaming rule because both names are one word and read the same in camel case. A
// member of two words would need one, as in the records below.
TARNEL_DESCRIBE_STRUCT(UpdateServerProperties, (), (id, properties))

struct AddPlayerRequest {
    FEServerId server_id;
    std::string username;
};
// With the camel-case rule a call looks like {"serverId": 3, "username": "player1"}. Renaming a
// C++ member therefore changes the key that clients have to send.
TARNEL_DESCRIBE_STRUCT(AddPlayerRequest, (), (server_id, username))
TARNEL_SERDE_CONFIG(AddPlayerRequest, c) { c.rename_all(serde::Case::Camel); }

// Shared by removeFromWhitelist, removeOp and unbanPlayer, so a change to this record alters all
// three procedures.
struct RemovePlayerRequest {
    FEServerId server_id;
    std::string uuid;
};
TARNEL_DESCRIBE_STRUCT(RemovePlayerRequest, (), (server_id, uuid))
TARNEL_SERDE_CONFIG(RemovePlayerRequest, c) { c.rename_all(serde::Case::Camel); }

struct AddOpRequest {
    FEServerId server_id;
    std::string username;
    // Passed on to the manager as it came; the handler neither limits nor adjusts it.
    std::int32_t level = 0;
};
TARNEL_DESCRIBE_STRUCT(AddOpRequest, (), (server_id, username, level))
TARNEL_SERDE_CONFIG(AddOpRequest, c) { c.rename_all(serde::Case::Camel); }

struct BanPlayerRequest {
    FEServerId server_id;
    std::string username;
    // Stays an empty optional when the caller gives no reason; this layer fills in no text of its
    // own.
    std::optional<std::string> reason;
};
TARNEL_DESCRIBE_STRUCT(BanPlayerRequest, (), (server_id, username, reason))
TARNEL_SERDE_CONFIG(BanPlayerRequest, c) { c.rename_all(serde::Case::Camel); }

struct BanIpRequest {
    FEServerId server_id;
    std::string ip;
    std::optional<std::string> reason;
};
TARNEL_DESCRIBE_STRUCT(BanIpRequest, (), (server_id, ip, reason))
TARNEL_SERDE_CONFIG(BanIpRequest, c) { c.rename_all(serde::Case::Camel); }

struct UnbanIpRequest {
    FEServerId server_id;
    std::string ip;
};
TARNEL_DESCRIBE_STRUCT(UnbanIpRequest, (), (server_id, ip))
TARNEL_SERDE_CONFIG(UnbanIpRequest, c) { c.rename_all(serde::Case::Camel); }

using WhitelistEntry = ::tarnel::domain::server::WhitelistEntry;
using OpsEntry = ::tarnel::domain::server::OpsEntry;
using BannedPlayerEntry = ::tarnel::domain::server::BannedPlayerEntry;
using BannedIpEntry = ::tarnel::domain::server::BannedIpEntry;

struct EnableServerAddonRequest {
    FEServerId server_id;
    std::string addon_id;
    // The state wanted after the call, not a request to flip the present one, so sending the same
    // record twice asks for the same result.
    bool enabled = false;
};
TARNEL_DESCRIBE_STRUCT(EnableServerAddonRequest, (), (server_id, addon_id, enabled))
TARNEL_SERDE_CONFIG(EnableServerAddonRequest, c) { c.rename_all(serde::Case::Camel); }

struct DeleteServerAddonRequest {
    FEServerId server_id;
    std::string addon_id;
};
TARNEL_DESCRIBE_STRUCT(DeleteServerAddonRequest, (), (server_id, addon_id))
TARNEL_SERDE_CONFIG(DeleteServerAddonRequest, c) { c.rename_all(serde::Case::Camel); }

// The manager's content sources, named below for the descriptions.
using ServerCurseforgeMod = ::tarnel::server::CurseforgeModFile;
using ServerModrinthMod = ::tarnel::server::ModrinthModVersion;
using ServerModPlatform = ::tarnel::server::ModPlatform;
using ServerModSource = ::tarnel::server::ModSource;
using ServerLatestModSource = ::tarnel::server::LatestModSource;

// Names an exact build: a CurseForge project and file, or a Modrinth project and version. Its
// counterpart below names just the project and leaves the choice of build to the manager.
struct InstallServerMod {
    FEServerId server_id;
    ServerModSource mod_source;
};
TARNEL_DESCRIBE_STRUCT(InstallServerMod, (), (server_id, mod_source))
TARNEL_SERDE_CONFIG(InstallServerMod, c) { c.rename_all(serde::Case::Camel); }

struct InstallLatestServerMod {
    FEServerId server_id;
    ServerLatestModSource mod_source;
};
TARNEL_DESCRIBE_STRUCT(InstallLatestServerMod, (), (server_id, mod_source))
TARNEL_SERDE_CONFIG(InstallLatestServerMod, c) { c.rename_all(serde::Case::Camel); }

// A server content file (mod or datapack) from the database cache.
using ServerAddon = ::tarnel::domain::server::ServerAddon;

}  // namespace tarnel::api::server

// The macros stand outside the namespace, so they spell the types in full. They give the aliased
// manager types the names used in descriptions: CurseforgeModFile, for one, appears as
// "ServerCurseforgeMod".
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::ServerCurseforgeMod, "ServerCurseforgeMod")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::ServerModrinthMod, "ServerModrinthMod")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::ServerModSource, "ServerModSource")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::ServerLatestModSource, "ServerLatestModSource")
