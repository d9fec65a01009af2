#include "tarnel_app/managers/server/ServerStartup.hpp"

#include <map>
#include <set>

#include "tarnel_app/domain/PendingFolder.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/server/FolderAdoption.hpp"
#include "tarnel_app/managers/server/PropertyCopies.hpp"
#include "tarnel_app/managers/server/ServerRuntime.hpp"
#include "tarnel_app/managers/server/internal/ServerManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::server {
namespace {
namespace fs = std::filesystem;
constexpr std::string_view kStartupLog = "tarnel_app::managers::server";
}  // namespace

namespace {

// The folders of `servers` against the records' short paths: a folder placed
// before its record (or about to lose it) is settled as domain/PendingFolder.hpp
// says, an empty folder without a record (a creation killed right after making
// it) is removed, any other real folder without a record is answered, to be
// listed again (FolderAdoption.hpp); a link without a record and a record
// without a folder are reported and kept.
std::vector<rt_path::FolderName> settle_server_folders(const fs::path& servers,
                                                       const std::map<std::string, std::pair<ServerId, std::string>>& rows) {
    std::vector<rt_path::FolderName> unrecorded;
    std::set<std::string> seen;
    std::error_code ec;
    fs::directory_iterator it(servers, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path folder = it->path();
        const std::string name = folder.filename().string();
        std::error_code status_ec;
        const auto status = it->symlink_status(status_ec);
        const bool recorded = rows.contains(name);
        if (fs::is_symlink(status)) {
            // A folder moved elsewhere by the user is used through its link; one without a record is not followed.
            seen.insert(name);
            if (!recorded)
                TLOG_WARN(kStartupLog, "Server folder {} is a link and has no record; it is not listed", text::utf8_lossy(name));
            continue;
        }
        if (!fs::is_directory(status)) continue;
        seen.insert(name);
        if (domain::row_pending(folder)) {
            auto settled = domain::settle_pending_folder(folder, recorded);
            if (!settled.ok())
                TLOG_WARN(kStartupLog, "Server folder {} was left between its folder and its record: {}",
                          text::utf8_lossy(name), settled.error().display_chain());
            else if (!recorded)
                TLOG_INFO(kStartupLog, "Removed server folder {}: it was left without its record", text::utf8_lossy(name));
            continue;
        }
        if (recorded) continue;
        std::error_code empty_ec;
        if (fs::is_empty(folder, empty_ec) && rt_path::remove_entry(folder).ok()) {
            TLOG_INFO(kStartupLog, "Removed empty server folder {}: it has no record", text::utf8_lossy(name));
            continue;
        }
        auto checked = rt_path::FolderName::make(name);
        if (checked.ok()) unrecorded.push_back(std::move(checked).value());
    }
    if (ec && ec != std::errc::no_such_file_or_directory)
        TLOG_WARN(kStartupLog, "Failed to read the servers folder {}: {}", servers.string(), ec.message());
    for (const auto& [shortpath, row] : rows)
        if (!seen.contains(shortpath))
            TLOG_WARN(kStartupLog, "Server {} (\"{}\") has no folder {} in the servers folder", row.first.value, row.second,
                      rt_path::readable_name(shortpath));
    return unrecorded;
}

}  // namespace

rt::Task<Result<void>> load_servers(ServerManagerRef self) {
    // No creation places a folder while the folders are settled.
    auto library = co_await self->library_lock.lock();
    auto query = self.app->db_client->server().find_many({});
    CO_TRY(auto rows, co_await query.exec());
    auto copying = copy_properties_to_rows(self.app, rows);
    co_await std::move(copying);
    std::map<std::string, std::pair<ServerId, std::string>> recorded;
    std::vector<std::pair<ServerId, rt_path::FolderName>> loaded;
    for (auto& row : rows) {
        // A folder name that is no plain name (a damaged or edited database)
        // is never joined to a path: the row is left out.
        auto name = rt_path::FolderName::make(row.shortpath);
        if (!name.ok()) {
            TLOG_ERROR(kStartupLog, "Server {} (\"{}\") is not listed: {}", row.id,
                       text::utf8_lossy(row.name), name.error().display());
            continue;
        }
        recorded.emplace(row.shortpath, std::make_pair(ServerId{row.id}, row.name));
        loaded.emplace_back(ServerId{row.id}, std::move(name).value());
    }
    {
        auto servers = co_await self->servers.write();
        // An entry already there is a server this run made or changed since: it stays.
        for (auto& [id, name] : loaded)
            servers->try_emplace(id, ServerData{std::move(name), std::nullopt, Stopped{}, std::nullopt});
    }
    auto settling = [servers = servers_root(self.app).to_path(), recorded = std::move(recorded)] {
        return settle_server_folders(servers, recorded);
    };
    auto unrecorded = co_await rt::spawn_blocking(std::move(settling));
    auto adopting = adopt_server_folders(self, std::move(unrecorded));
    auto adopted = co_await std::move(adopting);
    if (!adopted.empty()) {
        auto servers = co_await self->servers.write();
        for (auto& [id, name] : adopted)
            servers->try_emplace(id, ServerData{std::move(name), std::nullopt, Stopped{}, std::nullopt});
    }
    co_return ok();
}

rt::Task<void> launch_background_tasks(ServerManagerRef self) {
    auto loaded = co_await load_servers(self);
    if (!loaded.ok()) TLOG_ERROR(kStartupLog, "Failed to load servers: {}", loaded.error().display());
    co_await adopt_recorded_processes(self);
    // Every known server's content goes to the metadata cache, loaded or not.
    auto cache = self.app->meta_cache_manager(self.app);
    auto servers = co_await self->servers.read();
    for (const auto& [id, data] : *servers) co_await cache->queue_entity(metadata::CacheEntityId::server(id.value));
}

}  // namespace tarnel::server
