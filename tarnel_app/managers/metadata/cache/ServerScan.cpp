/*
 * Brings the stored addon rows of one server into line with the files found on its disk.
 * cache_server_local reads the rows first, lists the two folders, deletes the rows without a file
 * and keeps just the entries that differ from their row. Those go through a pipeline in which
 * prepare hashes an entry and gets its icon while store_batch writes the finished ones. Entries
 * are handed on as pointers into one vector, so that vector has to stay unchanged until the
 * pipeline has ended.
 */
#include "tarnel_app/managers/metadata/cache/ServerScan.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/cache/MetadataRows.hpp"
#include "tarnel_app/managers/metadata/cache/ModFileHash.hpp"
#include "tarnel_app/managers/metadata/cache/ScanPipeline.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/Server.hpp"
#include "tarnel_repos/db/ServerModFileCache.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"

namespace tarnel::metadata {
namespace {

namespace sf = repos::db::server_mod_file_cache;
namespace fs = std::filesystem;

// One addon found on disk. The key is the file name without ".disabled", so switching an addon off
// or on keeps its key and its row.
struct ServerEntry {
    std::string key;
    std::string type;  // "mods" or "datapacks"
    bool enabled = true;
};

bool has_suffix(std::string_view s, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap around for a name shorter than
    // the suffix.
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
        // Nine is the length of ".disabled": "map.jar.disabled" has 16 characters and leaves
        // "map.jar". Names that match neither form are passed over.
        if (has_suffix(name, disabled)) out.push_back({name.substr(0, name.size() - 9), std::string(type), false});
        else if (has_suffix(name, suffix)) out.push_back({name, std::string(type), true});
    }
    // A failing increment turns the iterator into the end iterator, so the loop stops before its
    // own check; this one tells a broken listing from a finished one.
    if (ec) return Error::msg("could not read " + folder.string() + ": " + ec.message());
    return out;
}

// Gives 0 instead of an error when the size cannot be read. The entry then counts as changed,
// unless its row holds 0 as well.
std::int64_t size_on_disk(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// An entry hashed, parsed and its icon scaled, waiting for its row.
struct Prepared {
    // Points into the vector of found entries in cache_server_local and owns nothing.
    const ServerEntry* entry = nullptr;
    ModFileParseResult result;
    std::optional<std::vector<std::uint8_t>> png;
};

// The parameters are references held across suspensions, so folder and f must outlive the task. A
// hashing or parsing error returns before the icon is tried.
rt::Task<Result<Prepared>> prepare(const AppHandle& app, const fs::path& folder, const ServerEntry& f) {
    auto hashing = hash_and_parse_mod_file(folder, f.key, f.enabled);
    CO_TRY(auto result, co_await std::move(hashing));
    Prepared out{&f, std::move(result), std::nullopt};
    auto icon = take_icon(app, f.key, out.result);
    out.png = co_await std::move(icon);
    co_return out;
}

// The rows of a batch of prepared entries in one transaction; an entry whose
// rows fail is rolled back alone.
rt::Task<void> store_batch(const AppHandle& app, std::int32_t server_id, const std::vector<Prepared>& batch) {
    const repos::DbClient& db = *app->db_client;
    // Handles entry i on the connection it is given. An error returned here becomes the outcome
    // with the same index, which is logged below.
    auto write = [&db, &batch, server_id](repos::Connection& c, std::size_t i) -> Result<void> {
        const ServerEntry& f = *batch[i].entry;
        const ModFileParseResult& result = batch[i].result;
        // The metadata comes first because the cache row links to its id.
        auto metadata_id = TRY(find_or_create_metadata(db, c, result, batch[i].png));
        const auto size = static_cast<std::int64_t>(result.filesize);
        // The row is found by server and file name, so an update changes its other values and
        // leaves those two alone.
        auto upsert = db.server_mod_file_cache().upsert(
            sf::server_id_filename.equals(server_id, f.key), repos::db::server::id.equals(server_id), f.key, size,
            repos::db::mod_metadata::id.equals(metadata_id), {sf::enabled.set(f.enabled), sf::addon_type.set(f.type)},
            {sf::filesize.set(size), sf::enabled.set(f.enabled), sf::metadata_id.set(metadata_id),
             sf::addon_type.set(f.type)});
        if (auto row = upsert.run(c); !row.ok()) return std::move(row).error();
        return Result<void>();
    };
    auto writing = write_each_in_one_transaction(app, batch.size(), std::move(write));
    const auto outcomes = co_await std::move(writing);
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (!outcomes[i].ok())
            TLOG_WARN(kCacheLog, "Failed to cache server addon '{}': {}", batch[i].entry->key, outcomes[i].error().display());
}

// Entries whose rows are written in one transaction.
constexpr std::size_t kStoreBatch = 64;

}  // namespace

// A returned error comes from the row query or the folder listing; later failures are logged or
// ignored and the result is still ok.
rt::Task<Result<void>> cache_server_local(AppHandle app, std::int32_t server_id, rt_path::FolderName folder_name) {
    auto query = app->db_client->server_mod_file_cache().find_many({sf::server_id.equals(server_id)});
    CO_TRY(auto rows, co_await query.exec());
    // File name to stored size and enabled flag. One map serves both folders because mod keys end
    // in ".jar" and datapack keys in ".zip", so they cannot clash.
    std::map<std::string, std::pair<std::int64_t, bool>> existing;
    for (const auto& row : rows) existing[row.filename] = {row.filesize, row.enabled};

    const fs::path server_dir =
        rt_path::RuntimePath(app->runtime_path).get_servers().get_server_path(folder_name).to_path();
    const fs::path mods = server_dir / "server" / "mods";
    const fs::path datapacks = server_dir / "server" / "world" / "datapacks";
    auto listing = rt::spawn_blocking([mods, datapacks]() -> Result<std::vector<ServerEntry>> {
        auto found = TRY(list_server_folder(mods, ".jar", "mods"));
        auto packs = TRY(list_server_folder(datapacks, ".zip", "datapacks"));
        found.insert(found.end(), packs.begin(), packs.end());
        return found;
    });
    // A listing error returns before the deletions, so a folder whose listing breaks off keeps its
    // rows. A missing folder gives an empty list, and its rows are removed below.
    CO_TRY(auto found, co_await std::move(listing));

    std::set<std::string> keys;
    for (const auto& f : found) keys.insert(f.key);
    for (const auto& row : rows)
        if (!keys.count(row.filename)) {
            // A failed deletion does not stop the scan; the row stays, and a later scan tries
            // again if the file is still gone.
            auto removal = app->db_client->server_mod_file_cache().delete_(sf::id.equals(row.id));
            (void)co_await removal.exec();
        }

    auto comparing = rt::spawn_blocking([&found, &existing, &mods, &datapacks] {
        std::vector<const ServerEntry*> changed;
        for (const auto& f : found) {
            if (auto at = existing.find(f.key); at != existing.end()) {
                const fs::path file = (f.type == "mods" ? mods : datapacks) / (f.enabled ? f.key : f.key + ".disabled");
                // With a row of (2048, true), an enabled file of 2048 bytes is passed over;
                // disabling it, or a size of 2049, makes it changed. An entry without a row skips
                // this test.
                if (size_on_disk(file) == at->second.first && f.enabled == at->second.second) continue;
            }
            changed.push_back(&f);
        }
        return changed;
    });
    const std::vector<const ServerEntry*> changed = co_await std::move(comparing);

    // Hashed side by side; the rows are written a batch at a time while the next entries are hashed.
    auto prepare_entry = [&](std::size_t i) -> rt::Task<std::optional<Prepared>> {
        const ServerEntry& f = *changed[i];
        auto preparing = prepare(app, f.type == "mods" ? mods : datapacks, f);
        auto prepared = co_await std::move(preparing);
        if (prepared.ok()) co_return std::move(*prepared);
        TLOG_WARN(kCacheLog, "Failed to cache server addon '{}': {}", f.key, prepared.error().display());
        // The error ends here: the pipeline gets an empty optional, so the other entries go on.
        co_return std::nullopt;
    };
    // The batch is taken by value and lives in this coroutine's frame, because store_batch refers
    // to it until its transaction is done.
    auto store_entries = [&](std::vector<Prepared> batch) -> rt::Task<void> {
        auto storing = store_batch(app, server_id, batch);
        co_await std::move(storing);
    };
    auto pipeline = prepare_and_store<Prepared>(changed.size(), scan_workers(), kStoreBatch, prepare_entry, store_entries);
    // The lambdas refer to locals of this coroutine, so the pipeline must be finished before it
    // returns.
    co_await std::move(pipeline);
    TLOG_INFO(kCacheLog, "Completed local caching for server {}", server_id);
    co_return Result<void>();
}

}  // namespace tarnel::metadata
