#pragma once
// Servers made from modpacks: creation from a CurseForge server pack or a
// Modrinth pack version, the install task that provisions them, and the
// reinstall from the source stored in the server's record.
//
// The install task lets the pack fill the data directory, then completes what
// the pack did not bring: the vanilla jar (when no server/server.jar is
// there), the mod loader and its launch configuration (when the pack names a
// loader and its version), and a default server.properties (when none is
// there). Files already present stay. It ends by writing the pack's game
// version and loader into the record (a failure there fails the install), and
// moves the server to stopped (with the failed task on failure). Deleting or
// killing the server cancels it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "tarnel_app/domain/server/ServerId.hpp"
#include "tarnel_app/managers/server/ServerManager.hpp"
#include "tarnel_app/managers/vtask/VisualTask.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::server {

struct CurseforgeModpackSource {
    std::uint32_t project_id = 0;
    std::uint32_t file_id = 0;  // the client pack's file; not used
    std::uint32_t server_pack_file_id = 0;
    bool operator==(const CurseforgeModpackSource&) const = default;
};
BOOST_DESCRIBE_STRUCT(CurseforgeModpackSource, (), (project_id, file_id, server_pack_file_id))
struct ModrinthModpackSource {
    std::string project_id;
    std::string version_id;
    bool operator==(const ModrinthModpackSource&) const = default;
};
BOOST_DESCRIBE_STRUCT(ModrinthModpackSource, (), (project_id, version_id))

// {"curseforge": {...}} or {"modrinth": {...}}.
enum class ServerModpackSourceKind { Curseforge, Modrinth };
TARNEL_DESCRIBE_ENUM(ServerModpackSourceKind, Curseforge, Modrinth)
TARNEL_SERDE_CONFIG(ServerModpackSourceKind, c) { c.rename_all(serde::Case::Lower); }
struct ServerModpackSource : serde::Sum<ServerModpackSourceKind, CurseforgeModpackSource, ModrinthModpackSource> {
    using Sum::Sum;
    ServerModpackSource() = default;
    ServerModpackSource(CurseforgeModpackSource s)  // NOLINT: implicit by design
        : Sum(serde::kind<ServerModpackSourceKind::Curseforge>, std::move(s)) {}
    ServerModpackSource(ModrinthModpackSource s)  // NOLINT: implicit by design
        : Sum(serde::kind<ServerModpackSourceKind::Modrinth>, std::move(s)) {}
};

// A pack server as the UI asks for it (members left out that are optional read as null).
struct CreateFromModpackArgs {
    std::string name;
    std::optional<std::int32_t> port;                      // 25565 when absent
    std::optional<domain::server::ServerGroupId> group;   // the default group when absent
    ServerModpackSource modpack_source;
    std::optional<std::string> icon_url;
};
BOOST_DESCRIBE_STRUCT(CreateFromModpackArgs, (), (name, port, group, modpack_source, icon_url))
TARNEL_SERDE_CONFIG(CreateFromModpackArgs, c) { c.rename_all(serde::Case::Camel); }

// Folder, record (type "modded", game version "unknown", the stored source),
// installing entry and install registered together (a deletion from then on
// cancels the install and waits for it), the pack's icon when `icon_url`
// answers with a PNG within the icon bound (icon revision 1; its failures only
// logged), then the install task. Answers with the new id at once. The name is
// checked first (`rt_path::check_ui_name`, field "name").
rt::Task<Result<ServerId>> create_server_from_modpack(ServerManagerRef self, CreateFromModpackArgs args);

// `create_server_from_modpack` of what the UI asks for, checked first by
// `check_requested_server` (its group resolved there).
rt::Task<Result<ServerId>> create_requested_server_from_modpack(ServerManagerRef self, CreateFromModpackArgs args);


// The source stored in a record: "curseforge" (ids in decimal, an optional
// "+"; the stored file id is the server pack's) or "modrinth"; none for any
// other platform or a missing column.
Result<std::optional<ServerModpackSource>> stored_modpack_source(const std::optional<std::string>& platform,
                                                                 const std::optional<std::string>& project_id,
                                                                 const std::optional<std::string>& file_id);

// For a stopped server, under the install's lease: removes server/mods,
// server/libraries, server/defaultconfigs, modloader_config.json and the jars
// directly in server/ (worlds, settings, the EULA and the player lists stay),
// then installs the stored pack again. Answers with the new task's id at once.
rt::Task<Result<VisualTaskId>> reinstall_server_from_modpack(ServerManagerRef self, ServerId id);

}  // namespace tarnel::server
