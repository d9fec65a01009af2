/*
 * Defines what server calls look like on the wire and declares the functions that register them.
 * Types the manager or the domain can already write are aliased, and the rest are structs filled
 * by conversion from manager records or decoded from call arguments. Choices, such as the run
 * state or the target of a move, are tagged sums that pair an enum of kinds with one payload type
 * per kind. The macros after each type fix its members and key spelling, and those at the end give
 * aliased types their names in descriptions. An adapter at the bottom turns a live running server
 * into plain status data.
 */
#pragma once
// The server procedures ("server." keys), their wire records, and the plain
// routes nested under "/server" (console and metrics streams, server icon,
// content-file icon). The procedures on a server's files and content are
// registered in files.cpp.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/api/rpc/RouterBuilder.hpp"
#include "tarnel_app/domain/server/ServerId.hpp"
#include "tarnel_app/domain/server/ServerType.hpp"
#include "tarnel_app/http/Router.hpp"
#include "tarnel_app/managers/server/ConsoleBuffer.hpp"
#include "tarnel_app/managers/server/Creation.hpp"
#include "tarnel_app/managers/server/Library.hpp"
#include "tarnel_app/managers/server/ModpackInstall.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::api::server {

// Ids: bare JSON integers, the domain's (named below for the descriptions).
using FEServerId = ::tarnel::domain::server::ServerId;
using FEServerGroupId = ::tarnel::domain::server::ServerGroupId;

using ServerType = ::tarnel::domain::server::ServerType;

// The manager's records that the wire writes as they are (named below for the
// descriptions): a server's pack, and the payloads of the run states that
// carry one (a running server's as read now).
using FEServerModpackInfo = ::tarnel::server::ServerModpackInfo;
using FEServerStopped = ::tarnel::server::Stopped;
using FEServerInstalling = ::tarnel::server::Installing;
using FEServerRunning = ::tarnel::server::RunningStatus;
using FEServerMetrics = ::tarnel::server::ServerMetrics;

// The run state, tagged by "status".

enum class FEServerStateKind { Stopped, Installing, Starting, Running, Stopping, Deleting };
// Kinds are written in lower case, so Installing becomes "installing". Renaming an enumerator
// changes the wire text.
TARNEL_DESCRIBE_ENUM(FEServerStateKind, Stopped, Installing, Starting, Running, Stopping, Deleting)
TARNEL_SERDE_CONFIG(FEServerStateKind, c) { c.rename_all(serde::Case::Lower); }
// Payloads are matched to kinds by position: Stopped, Installing and Running carry a record, while
// Starting, Stopping and Deleting carry Unit. Adding or reordering a kind means doing the same in
// this list.
struct FEServerState : serde::Sum<FEServerStateKind, FEServerStopped, FEServerInstalling, serde::Unit,
                                  FEServerRunning, serde::Unit, serde::Unit> {
    using Sum::Sum;
};
// Internal tagging puts the tag among the payload's own members, so a kind without payload is just
// {"status": "starting"}. No payload may have a member called "status" itself.
TARNEL_SERDE_CONFIG(FEServerState, c) { c.internal("status"); }

struct ListServerGroup {
    FEServerGroupId id;
    std::string name;
    // Written as libraryPosition, and optional: a group without a position is different from one
    // at position 0.
    std::optional<std::int32_t> library_position;
};
TARNEL_DESCRIBE_STRUCT(ListServerGroup, (), (id, name, library_position))
TARNEL_SERDE_CONFIG(ListServerGroup, c) { c.rename_all(serde::Case::Camel); }

using TimePoint = std::chrono::system_clock::time_point;

// The row for one server in getAllServers. It holds the placing (group, index, library position)
// that the details record lacks, and leaves out settings such as motd and the Java options.
struct ListServer {
    FEServerId id;
    FEServerGroupId group_id;
    std::int32_t index = 0;
    std::optional<std::int32_t> library_position;
    std::string name;
    bool favorite = false;
    ServerType server_type = ServerType::Vanilla;
    std::string game_version;
    std::int32_t port = 0;
    TimePoint date_created;
    std::optional<TimePoint> last_started;
    FEServerState state;
    std::optional<std::int32_t> icon_revision;
    std::optional<std::string> modloader_type;
    std::optional<std::string> modloader_version;
    std::optional<FEServerModpackInfo> modpack_info;
};
// Members are listed by hand, so a new one has to be added here too or it will not reach the
// client.
TARNEL_DESCRIBE_STRUCT(ListServer, (),
                       (id, group_id, index, library_position, name, favorite, server_type, game_version, port,
                       date_created, last_started, state, icon_revision, modloader_type, modloader_version,
                       modpack_info))
TARNEL_SERDE_CONFIG(ListServer, c) { c.rename_all(serde::Case::Camel); }

// The answer of getServerDetails, for a single server. It shares many members with ListServer, but
// the two are separate types: a member wanted in both has to be added to both structs and both
// lists.
struct FEServerDetails {
    FEServerId id;
    std::string name;
    bool favorite = false;
    ServerType server_type = ServerType::Vanilla;
    std::string game_version;
    std::int32_t port = 0;
    std::string motd;
    std::int32_t max_players = 0;
    bool online_mode = false;
    std::int32_t xmx = 0;
    std::int32_t xms = 0;
    std::string extra_java_args;
    bool auto_restart = false;
    TimePoint date_created;
    std::optional<TimePoint> last_started;
    FEServerState state;
    std::optional<std::int32_t> icon_revision;
    std::optional<std::string> modloader_type;
    std::optional<std::string> modloader_version;
    std::optional<FEServerModpackInfo> modpack_info;
};
TARNEL_DESCRIBE_STRUCT(FEServerDetails, (),
                       (id, name, favorite, server_type, game_version, port, motd, max_players, online_mode, xmx, xms,
                       extra_java_args, auto_restart, date_created, last_started, state, icon_revision, modloader_type,
                       modloader_version, modpack_info))
TARNEL_SERDE_CONFIG(FEServerDetails, c) { c.rename_all(serde::Case::Camel); }

// ---- Argument records (members left out that are optional read as null).

// The manager's requests and pack sources, named below for the descriptions.
using CreateServer = ::tarnel::server::ServerRequest;
using FEServerModpackCurseforge = ::tarnel::server::CurseforgeModpackSource;
using FEServerModpackModrinth = ::tarnel::server::ModrinthModpackSource;
using FEServerModpackSource = ::tarnel::server::ServerModpackSource;
using CreateServerFromModpack = ::tarnel::server::CreateFromModpackArgs;

// A patch: a member left out or null keeps the stored value.
struct UpdateServer {
    FEServerId id;
    // Null and a missing member both end as an empty optional, so null cannot be used to clear a
    // value. An empty string is a value like any other.
    std::optional<std::string> name;
    std::optional<std::int32_t> xmx;
    std::optional<std::int32_t> xms;
    std::optional<std::string> extra_java_args;
    // Three states: true and false are values to store, and empty leaves the setting alone. A
    // plain bool could not express the last.
    std::optional<bool> auto_restart;
};
TARNEL_DESCRIBE_STRUCT(UpdateServer, (), (id, name, xmx, xms, extra_java_args, auto_restart))
TARNEL_SERDE_CONFIG(UpdateServer, c) { c.rename_all(serde::Case::Camel); }

// Carries the wanted value, not a toggle, so a repeated call asks for the same state again.
struct SetServerFavorite {
    FEServerId id;
    bool favorite = false;
};
TARNEL_DESCRIBE_STRUCT(SetServerFavorite, (), (id, favorite))

struct SendCommand {
    FEServerId id;
    std::string command;
};
TARNEL_DESCRIBE_STRUCT(SendCommand, (), (id, command))

struct SetServerIcon {
    FEServerId id;
    // Read from the key base64Data and passed on still encoded.
    std::string base64_data;
};
TARNEL_DESCRIBE_STRUCT(SetServerIcon, (), (id, base64_data))
TARNEL_SERDE_CONFIG(SetServerIcon, c) { c.rename_all(serde::Case::Camel); }

enum class FEMoveServerTargetKind { BeforeServer, EndOfGroup, BeforeGroup };
TARNEL_DESCRIBE_ENUM(FEMoveServerTargetKind, BeforeServer, EndOfGroup, BeforeGroup)
TARNEL_SERDE_CONFIG(FEMoveServerTargetKind, c) { c.rename_all(serde::Case::Camel); }
// EndOfGroup and BeforeGroup both carry a group id, so the payload type does not tell them apart;
// code has to look at the kind.
struct FEMoveServerTarget : serde::Sum<FEMoveServerTargetKind, FEServerId, FEServerGroupId, FEServerGroupId> {
    using Sum::Sum;
};
// External tagging makes the kind the key around the payload. As ids are bare integers,
// {"beforeServer": 5} means ahead of server 5 and {"endOfGroup": 2} means last in group 2.
TARNEL_SERDE_CONFIG(FEMoveServerTarget, c) { c.external(); }

struct MoveServer {
    FEServerId server;
    FEMoveServerTarget target;
};
TARNEL_DESCRIBE_STRUCT(MoveServer, (), (server, target))

enum class FEMoveServerGroupTargetKind { BeforeGroup, BeforeServer, EndOfLibrary };
// The order differs from the enum for moving servers: BeforeServer is 1 here and 0 there. The two
// kinds must not be exchanged by number.
TARNEL_DESCRIBE_ENUM(FEMoveServerGroupTargetKind, BeforeGroup, BeforeServer, EndOfLibrary)
TARNEL_SERDE_CONFIG(FEMoveServerGroupTargetKind, c) { c.rename_all(serde::Case::Camel); }
// EndOfLibrary carries Unit because the library is one place and needs no id.
struct FEMoveServerGroupTarget
    : serde::Sum<FEMoveServerGroupTargetKind, FEServerGroupId, FEServerId, serde::Unit> {
    using Sum::Sum;
};
TARNEL_SERDE_CONFIG(FEMoveServerGroupTarget, c) { c.external(); }

struct MoveServerGroup {
    FEServerGroupId group;
    FEMoveServerGroupTarget target;
};
TARNEL_DESCRIBE_STRUCT(MoveServerGroup, (), (group, target))

struct CreateFolderFromServers {
    std::vector<FEServerId> servers;
    // describe.hpp lists this member as one that may be left out, under its wire name
    // "targetServerId". Renaming it here means changing that string as well.
    std::optional<FEServerId> target_server_id;
};
TARNEL_DESCRIBE_STRUCT(CreateFolderFromServers, (), (servers, target_server_id))
TARNEL_SERDE_CONFIG(CreateFolderFromServers, c) { c.rename_all(serde::Case::Camel); }

struct RenameServerGroup {
    FEServerGroupId group;
    std::string name;
};
TARNEL_DESCRIBE_STRUCT(RenameServerGroup, (), (group, name))

// The list of procedures; what each does is in server.cpp and files.cpp.
rpc::RouterBuilder mount();
// Registrations of the procedures that go through the server-file operations.
void mount_files(rpc::RouterBuilder& r);

// The plain routes, nested under "/server".
http::Router mount_http_router(AppHandle app);

}  // namespace tarnel::api::server

// These stand outside the namespace and spell the types in full. The names matter where the alias
// hides another C++ name: Stopped, for one, is described as "FEServerStopped".
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::FEServerId, "FEServerId")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::FEServerGroupId, "FEServerGroupId")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::CreateServer, "CreateServer")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::FEServerModpackSource, "FEServerModpackSource")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::CreateServerFromModpack, "CreateServerFromModpack")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::FEServerModpackCurseforge, "FEServerModpackCurseforge")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::FEServerModpackModrinth, "FEServerModpackModrinth")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::FEServerModpackInfo, "FEServerModpackInfo")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::FEServerStopped, "FEServerStopped")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::FEServerInstalling, "FEServerInstalling")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::FEServerRunning, "FEServerRunning")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::server::FEServerMetrics, "FEServerMetrics")

namespace tarnel::serde {
// A declaration of the primary template is enough to specialise it below, so this header need not
// include the conversion code.
template <class To, class From>
struct ConvertAdapter;
// A running server converts to its state as read now.
template <>
struct ConvertAdapter<api::server::FEServerRunning, ::tarnel::server::Running> {
    // Takes the status at the moment of conversion, so two conversions of the same running server
    // can give different values. The wire record holds that reading and not the live object.
    static api::server::FEServerRunning convert(const ::tarnel::server::Running& running) {
        return ::tarnel::server::status_now(running);
    }
};
}  // namespace tarnel::serde
