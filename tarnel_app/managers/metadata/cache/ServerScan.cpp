#include "tarnel_app/managers/metadata/cache/ServerScan.hpp"

#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/cache/MetadataRows.hpp"
#include "tarnel_app/managers/metadata/cache/ModFileHash.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerModFileCache.hpp"

namespace tarnel::metadata {
namespace {

namespace sf = repos::db::server_mod_file_cache;
namespace fs = std::filesystem;

struct ServerEntry {
    std::string key;
    std::string type;  // "mods" or "datapacks"
    bool enabled = true;
};

bool has_suffix(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The accepted entries of one folder; none when it does not exist.
Result<std::vector<ServerEntry>> list_server_folder(const fs::path& folder, std::string_view suffix, std::string_view type) {
    std::error_code ec;
    if (!fs::exists(folder, ec)) return std::vector<ServerEntry>();
    fs::directory_iterator it(folder, ec);
    if (ec) return Error::msg("could not read " + folder.string() + ": " + ec.message());
    std::vector<ServerEntry> out;
    const std::string disabled = std::string(suffix) + ".disabled";
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return Error::msg("could not read " + folder.string() + ": " + ec.message());
        const std::string name = text::utf8_lossy(it->path().filename().native());
        if (has_suffix(name, disabled)) out.push_back({name.substr(0, name.size() - 9), std::string(type), false});
        else if (has_suffix(name, suffix)) out.push_back({name, std::string(type), true});
    }
    if (ec) return Error::msg("could not read " + folder.string() + ": " + ec.message());
    return out;
}

std::int64_t size_on_disk(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

rt::Task<Result<void>> cache_server_entry(const AppHandle& app, std::int32_t server_id, const fs::path& folder, const ServerEntry& f) {
    auto hashing = hash_and_parse_mod_file(folder, f.key, f.enabled);
    CO_TRY(auto result, co_await std::move(hashing));
    auto ensuring = ensure_mod_metadata(app, f.key, result);
    CO_TRY(auto metadata_id, co_await std::move(ensuring));
    const auto size = static_cast<std::int64_t>(result.filesize);
    auto upsert = app->db_client->server_mod_file_cache().upsert(
        sf::server_id_filename.equals(server_id, f.key), repos::db::server::id.equals(server_id), f.key, size,
        repos::db::mod_metadata::id.equals(metadata_id), {sf::enabled.set(f.enabled), sf::addon_type.set(f.type)},
        {sf::filesize.set(size), sf::enabled.set(f.enabled), sf::metadata_id.set(metadata_id),
         sf::addon_type.set(f.type)});
    CO_TRY_VOID(co_await upsert.exec());
    co_return Result<void>();
}

}  // namespace

rt::Task<Result<void>> cache_server_local(AppHandle app, std::int32_t server_id, std::string shortpath) {
    auto query = app->db_client->server_mod_file_cache().find_many({sf::server_id.equals(server_id)});
    CO_TRY(auto rows, co_await query.exec());
    std::map<std::string, std::pair<std::int64_t, bool>> existing;
    for (const auto& row : rows) existing[row.filename] = {row.filesize, row.enabled};

    const fs::path server_dir = app->runtime_path / "servers" / shortpath;
    const fs::path mods = server_dir / "server" / "mods";
    const fs::path datapacks = server_dir / "server" / "world" / "datapacks";
    auto listing = rt::spawn_blocking([mods, datapacks]() -> Result<std::vector<ServerEntry>> {
        auto found = TRY(list_server_folder(mods, ".jar", "mods"));
        auto packs = TRY(list_server_folder(datapacks, ".zip", "datapacks"));
        found.insert(found.end(), packs.begin(), packs.end());
        return found;
    });
    CO_TRY(auto found, co_await std::move(listing));

    std::set<std::string> keys;
    for (const auto& f : found) keys.insert(f.key);
    for (const auto& row : rows)
        if (!keys.count(row.filename)) {
            auto removal = app->db_client->server_mod_file_cache().delete_(sf::id.equals(row.id));
            (void)co_await removal.exec();
        }

    for (const auto& f : found) {
        const fs::path& folder = f.type == "mods" ? mods : datapacks;
        if (auto at = existing.find(f.key); at != existing.end()) {
            const fs::path file = folder / (f.enabled ? f.key : f.key + ".disabled");
            auto sizing = rt::spawn_blocking([file] { return size_on_disk(file); });
            const std::int64_t size = co_await std::move(sizing);
            if (size == at->second.first && f.enabled == at->second.second) continue;
        }
        auto cached = co_await cache_server_entry(app, server_id, folder, f);
        if (!cached.ok()) TLOG_WARN(kCacheLog, "Failed to cache server addon '{}': {}", f.key, cached.error().display());
    }
    TLOG_INFO(kCacheLog, "Completed local caching for server {}", server_id);
    co_return Result<void>();
}

}  // namespace tarnel::metadata
