/*
 * Brings the copies of four settings in a server's database row (port, MOTD, player limit, online
 * mode) in line with its server.properties. The file wins: its properties are parsed, reduced to
 * usable values, compared with the row, and only the differences become columns of an update. A
 * setting that is absent from the file or unusable leaves its column alone. Servers are handled
 * one after another, and a failure is logged without stopping the rest.
 */
#include "tarnel_app/managers/server/PropertyCopies.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/server/Creation.hpp"
#include "tarnel_app/managers/server/Files.hpp"
#include "tarnel_app/managers/server/ServerSettings.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"

namespace tarnel::server {
namespace {

namespace db = repos::db;
constexpr std::string_view kPropertyCopiesLog = "tarnel_app::managers::server";

std::optional<std::string> value_of(const PropertyMap& properties, const std::string& key) {
    auto it = properties.find(key);
    if (it == properties.end()) return std::nullopt;
    return it->second;
}

// The file's properties; nothing when it is missing or cannot be read.
std::optional<PropertyMap> file_properties(const std::filesystem::path& path) {
    // Nothing is not the same as an empty map: an existing file without properties gives the map.
    // Both end without a change to the row, but only an unreadable file is logged.
    if (!exists_blocking(path)) return std::nullopt;
    auto read = read_properties_text_blocking(path);
    if (!read.ok()) {
        TLOG_WARN(kPropertyCopiesLog, "The server's row keeps its copies: {}", read.error().display_chain());
        return std::nullopt;
    }
    return parse_properties(read->text);
}

}  // namespace

// Each value is taken on its own, so a bad port does not keep the MOTD from being copied. For
// online-mode any text other than exactly "true" counts as false, "TRUE" included.
PropertyValues property_values(const PropertyMap& properties) {
    PropertyValues out;
    if (auto port = value_of(properties, "server-port"))
        if (auto v = property_int(*port); v && check_port(*v).ok()) out.port = v;
    if (auto motd = value_of(properties, "motd"); motd && motd->size() <= kMaxServerTextBytes && text::valid_utf8(*motd))
        out.motd = std::move(*motd);
    if (auto max = value_of(properties, "max-players")) out.max_players = property_int(*max);
    if (auto online = value_of(properties, "online-mode")) out.online_mode = *online == "true";
    return out;
}

// An unset value adds no column, so the update does not clear what the row holds.
std::vector<db::server::SetParam> property_columns(const PropertyValues& values) {
    std::vector<db::server::SetParam> out;
    if (values.port) out.push_back(db::server::port.set(*values.port));
    if (values.motd) out.push_back(db::server::motd.set(*values.motd));
    if (values.max_players) out.push_back(db::server::max_players.set(*values.max_players));
    if (values.online_mode) out.push_back(db::server::online_mode.set(*values.online_mode));
    return out;
}

std::vector<db::server::SetParam> property_copy_changes(const db::server::Data& row, const PropertyMap& properties) {
    PropertyValues values = property_values(properties);
    // With port 25565 in the row and 25570 in the file, and the rest equal, only the port is left.
    // A value the file lacks is unset already and stays so.
    if (values.port == row.port) values.port.reset();
    if (values.motd == row.motd) values.motd.reset();
    if (values.max_players == row.max_players) values.max_players.reset();
    if (values.online_mode == row.online_mode) values.online_mode.reset();
    return property_columns(values);
}

// Takes the rows by value, as the coroutine uses them across its suspensions.
rt::Task<void> copy_properties_to_rows(AppHandle app, std::vector<db::server::Data> rows) {
    for (const auto& row : rows) {
        // A row whose folder name is no plain name is left out by the load.
        auto name = rt_path::FolderName::make(row.shortpath);
        if (!name.ok()) continue;
        // The path is worked out here, so the blocking job needs neither the row nor the app.
        auto reading = [path = server_root(app, *name).get_data_path() / "server.properties"] {
            return file_properties(path);
        };
        const std::optional<PropertyMap> properties = co_await rt::spawn_blocking(std::move(reading));
        if (!properties) continue;
        auto changes = property_copy_changes(row, *properties);
        // Without a difference the database is not touched.
        if (changes.empty()) continue;
        auto update = app->db_client->server().update(db::server::id.equals(row.id), std::move(changes));
        if (auto updated = co_await update.exec(); !updated.ok())
            TLOG_WARN(kPropertyCopiesLog, "Server {} keeps copies that differ from its server.properties: {}", row.id,
                      updated.error().display_chain());
        else
            TLOG_INFO(kPropertyCopiesLog, "Server {} (\"{}\") takes its port, MOTD and player limit from its server.properties",
                      row.id, text::utf8_lossy(row.name));
    }
}

}  // namespace tarnel::server
