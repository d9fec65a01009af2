/*
 * Brings the stored rows of one instance's mods, packs, shaders and worlds in line with its
 * folders on disk. The folders are listed into a map keyed by file name, which is compared with
 * the rows: rows without a file are deleted, files whose row still fits are dropped from the map,
 * and what remains is the work list. Those files are hashed and parsed side by side and stored in
 * batches. The instance is held throughout, a task shows the progress, and the notifier is
 * signalled when stored data changed.
 */
#include "tarnel_app/managers/metadata_loops/InstanceScan.hpp"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_app/domain/AddonType.hpp"
#include "tarnel_app/domain/Translation.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata/cache/MetadataRows.hpp"
#include "tarnel_app/managers/metadata/cache/ModFileHash.hpp"
#include "tarnel_app/managers/metadata/cache/ScanPipeline.hpp"
#include "tarnel_app/managers/metadata_loops/PassTask.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_core/digest/Hasher.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/Instance.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::metadata_loops {

using metadata::find_or_create_metadata;
using metadata::hash_and_parse_mod_file;
using metadata::kCacheLog;
using metadata::ModFileParseResult;
using metadata::prepare_and_store;
using metadata::scan_workers;
using metadata::take_icon;
using metadata::write_each_in_one_transaction;

namespace {

namespace mf = repos::db::mod_file_cache;
namespace fs = std::filesystem;
using domain::AddonType;

// The order matters, as the folders share one map: a name found again in a later folder replaces
// the earlier entry. The progress totals of 5 further down are the length of this list.
constexpr AddonType kFolders[] = {AddonType::Mods, AddonType::ResourcePacks, AddonType::Shaders, AddonType::DataPacks,
                                  AddonType::Worlds};

std::string_view type_name(AddonType t) {
    switch (t) {
        case AddonType::Mods: return "Mods";
        case AddonType::ResourcePacks: return "ResourcePacks";
        case AddonType::Shaders: return "Shaders";
        case AddonType::DataPacks: return "DataPacks";
        case AddonType::Worlds: return "Worlds";
    }
    return "";
}

// These three values are compared with the stored row to decide whether a file must be parsed
// again.
struct Entry {
    bool enabled = true;
    std::uint64_t size = 0;
    AddonType type = AddonType::Mods;
};
using ModPaths = std::map<std::string, Entry>;

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The key of an accepted file name and whether it is enabled.
std::optional<std::pair<std::string, bool>> accept(AddonType type, const std::string& name) {
    // Mods may end in .jar or .zip, the other types in .zip only. Case counts, so Foo.JAR is
    // passed over.
    const std::vector<std::string_view> suffixes =
        type == AddonType::Mods ? std::vector<std::string_view>{".jar", ".zip"} : std::vector<std::string_view>{".zip"};
    for (auto suffix : suffixes) {
        // The 9 is the length of ".disabled": foo.jar.disabled gives the key foo.jar and false, so
        // switching a file on or off keeps its row and changes the flag.
        if (ends_with(name, std::string(suffix) + ".disabled")) return std::pair(name.substr(0, name.size() - 9), false);
        if (ends_with(name, suffix)) return std::pair(name, true);
    }
    return std::nullopt;
}

// found counts accepted entries, also when two share a key, so it can be larger than the size of
// paths.
struct Walk {
    ModPaths paths;
    std::int32_t found = 0;
    std::uint32_t folders_read = 0;
};

// Lists one folder into `walk`; false when the folder was skipped or unreadable.
bool list_folder(AddonType type, const fs::path& folder, domain::InstanceId id, Walk& walk) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        TLOG_DEBUG(kCacheLog, "Skipping {} directory for instance {} - does not exist: {}", type_name(type),
                   domain::to_string(id), folder.string());
        return false;
    }
    TLOG_DEBUG(kCacheLog, "Scanning {} directory for instance {}: {}", type_name(type), domain::to_string(id),
               folder.string());
    fs::directory_iterator it(folder, ec);
    if (ec) {
        TLOG_ERROR(kCacheLog, "could not read {} folder for instance {} (dir: {}, error: {})", type_name(type),
                   domain::to_string(id), folder.string(), ec.message());
        return false;
    }
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().native();
        // Names that are not valid UTF-8 are left out, so no row is made for them.
        if (!text::valid_utf8(name)) continue;
        std::error_code stat_ec;
        // Links are not followed, so a linked world folder is not a directory here and is skipped.
        const auto status = it->symlink_status(stat_ec);
        if (stat_ec) continue;
        if (type == AddonType::Worlds) {
            if (!fs::is_directory(status)) continue;
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) != 0) continue;
            // The size is that of the directory entry itself, not of the files in the world.
            walk.paths[name] = Entry{true, static_cast<std::uint64_t>(st.st_size), type};
            ++walk.found;
            continue;
        }
        auto accepted = accept(type, name);
        if (!accepted || fs::is_directory(status)) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        walk.paths[accepted->first] = Entry{accepted->second, static_cast<std::uint64_t>(st.st_size), type};
        ++walk.found;
    }
    return true;
}

// What stands in for a parse result of a world folder.
ModFileParseResult world_result(const std::string& name, std::uint64_t size) {
    // Both digests are taken from the name and not from the contents, so they stay the same while
    // the world is played, and equal names give equal digests.
    const std::string text = "vxl-world-dir:" + name;
    ModFileParseResult out;
    auto sha512 = digest::digest_of(digest::Algorithm::Sha512, text);
    auto sha1 = digest::digest_of(digest::Algorithm::Sha1, text);
    std::copy(sha512.begin(), sha512.end(), out.sha512.begin());
    std::copy(sha1.begin(), sha1.end(), out.sha1.begin());
    out.filesize = size;
    out.metadata = metadata::mods::ModFileMetadata{};
    out.metadata->name = name;
    return out;
}

// Owns copies of what one file needs, so it does not depend on the call that made it. processed
// and subtask are shared by the jobs of a scan, which report to one progress count.
struct Job {
    AppHandle app;
    domain::InstanceId id;
    fs::path instance_dir;
    std::string key;
    Entry entry;
    std::uint32_t to_process = 0;
    std::shared_ptr<std::atomic<std::uint32_t>> processed;
    std::shared_ptr<std::optional<vtask::Subtask>> subtask;
    std::chrono::milliseconds pause{};
};

// A file hashed, parsed and its icon scaled, waiting for its rows.
struct Prepared {
    std::string key;
    Entry entry;
    ModFileParseResult result;
    std::optional<std::vector<std::uint8_t>> png;
};

void log_store_failure(const Job& job, const Error& error) {
    // A named pipe, a device or a folder under a content name: passed over, not a fault of the cache.
    if (const auto* odd = error.find<rt_path::NotRegularFileError>()) {
        TLOG_WARN(kCacheLog, "Skipping `{}` of instance {}: {}", job.key, domain::to_string(job.id), odd->display());
        return;
    }
    TLOG_ERROR(kCacheLog, "could not store scan result for `{}` of instance {} in db: {}", job.key,
               domain::to_string(job.id), error.debug());
}

// job refers into the frame of run_job, which waits for this to end. The enabled flag goes along
// to the hashing, because the key lacks the .disabled ending that the file may have on disk.
rt::Task<Result<Prepared>> prepare(const Job& job) {
    const fs::path folder = domain::get_folder_path(job.entry.type, rt_path::InstancePath(job.instance_dir));
    Prepared out{job.key, job.entry, {}, std::nullopt};
    if (job.entry.type == AddonType::Worlds) {
        const fs::path path = folder / job.key;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) co_return Error::msg("could not read the metadata of " + path.string());
        out.result = world_result(job.key, static_cast<std::uint64_t>(st.st_size));
        co_return out;
    }
    auto hashing = hash_and_parse_mod_file(folder, job.key, job.entry.enabled);
    CO_TRY(auto hashed, co_await std::move(hashing));
    out.result = std::move(hashed);
    // The icon has to come after the hashing, as it is taken from the parse result.
    auto icon = take_icon(job.app, job.key, out.result);
    out.png = co_await std::move(icon);
    co_return out;
}

rt::Task<std::optional<Prepared>> run_job(Job job) {
    auto preparing = prepare(job);
    auto prepared = co_await std::move(preparing);
    if (!prepared.ok()) log_store_failure(job, prepared.error());
    // Failed files count too, so the progress reaches to_process. fetch_add gives the old value,
    // hence the added 1.
    if (*job.subtask) {
        const auto done = job.processed->fetch_add(1) + 1;
        (*job.subtask)->update_progress(vtask::ItemProgress{done, job.to_process});
    }
    if (job.pause.count() > 0) co_await rt::sleep(job.pause);
    // A failed file yields nothing and is left out of the batches, while the others go on.
    if (!prepared.ok()) co_return std::nullopt;
    co_return std::move(*prepared);
}

// The rows of a batch of prepared files in one transaction; a file whose rows
// fail is rolled back alone. The outcome of each file in order.
rt::Task<std::vector<Result<void>>> store_batch(const AppHandle& app, domain::InstanceId id,
                                                const std::vector<Prepared>& batch) {
    const repos::DbClient& db = *app->db_client;
    auto write = [&db, &batch, id](repos::Connection& c, std::size_t i) -> Result<void> {
        const Prepared& file = batch[i];
        // The metadata row comes first, because the file's row refers to its id.
        auto metadata_id = TRY(find_or_create_metadata(db, c, file.result, file.png));
        const auto size = static_cast<std::int64_t>(file.result.filesize);
        const std::string type(domain::to_db_string(file.entry.type));
        // Keyed by instance and file name: an unknown file gets a new row with its addon type,
        // while a known one has the second list written over its row, including the new metadata
        // id.
        auto upsert = db.mod_file_cache().upsert(
            mf::instance_id_filename.equals(id.value, file.key), repos::db::instance::id.equals(id.value), file.key,
            size, file.entry.enabled, repos::db::mod_metadata::id.equals(metadata_id), {mf::addon_type.set(type)},
            {mf::filesize.set(size), mf::enabled.set(file.entry.enabled), mf::metadata_id.set(metadata_id),
             mf::addon_type.set(type)});
        if (auto row = upsert.run(c); !row.ok()) return std::move(row).error();
        return Result<void>();
    };
    auto writing = write_each_in_one_transaction(app, batch.size(), std::move(write));
    co_return co_await std::move(writing);
}

// Files whose rows are written in one transaction.
constexpr std::size_t kStoreBatch = 64;

}  // namespace

// Returns an error only when the row of a vanished file cannot be deleted. A single file that
// fails is logged, and an instance that cannot be held ends as a success.
rt::Task<Result<void>> scan_instance_content(AppHandle app, UpdateNotifier notifier, domain::InstanceId id) {
    // Brief work: a rename or a deletion waits for the scan, and the scan for them.
    auto holding = instance::hold_instance(app->instance_manager(app), id, instance::InstanceWork::Brief);
    auto held = co_await std::move(holding);
    if (!held.ok()) {
        TLOG_ERROR(kCacheLog, "invalid instance id {} for mod scanning", domain::to_string(id));
        co_return Result<void>();
    }
    const std::string shortpath = held->shortpath.readable();
    auto rows_query = app->db_client->mod_file_cache().find_many({mf::instance_id.equals(id.value)});

    PassTask pass(domain::Translation::cache_task_local(shortpath));
    co_await vtask::spawn_task(app->visual_task_manager(app), pass.task());
    TLOG_INFO(kCacheLog, "Starting local mod caching for instance {}", domain::to_string(id));

    const fs::path instance_dir = held->folder;
    auto scanning = pass.task().subtask(domain::Translation::of<domain::TranslationKey::CacheSubtaskScanningFiles>());
    scanning.update_progress(vtask::ItemProgress{0, 5});
    Walk walk;
    for (AddonType type : kFolders) {
        const fs::path folder = domain::get_folder_path(type, rt_path::InstancePath(instance_dir));
        // Listing blocks, so it is handed to a blocking thread. walk needs no lock, as each
        // listing is awaited before the next one starts.
        auto listing = rt::spawn_blocking([type, folder, id, &walk] { return list_folder(type, folder, id, walk); });
        if (co_await std::move(listing)) {
            // Missing folders do not advance the count: with mods and worlds alone it stops at 2
            // of 5, and complete_items below finishes the subtask.
            ++walk.folders_read;
            scanning.update_progress(vtask::ItemProgress{walk.folders_read, 5});
        }
    }
    TLOG_DEBUG(kCacheLog, "File scanning complete for instance {}: found {} files total", domain::to_string(id),
               walk.found);
    scanning.complete_items();

    ModPaths& paths = walk.paths;
    bool changed = false;
    auto rows = co_await rows_query.exec();
    // If the rows cannot be read, nothing is taken out of paths and every file in it is processed
    // again.
    if (rows.ok()) {
        // Unequal counts already prove a change. With equal counts, say rows a and b against files
        // a and c, the loop below finds it: b has no file, and c stays in paths.
        changed = rows->size() != paths.size();
        for (const auto& row : *rows) {
            auto at = paths.find(row.filename);
            if (at != paths.end()) {
                const Entry& e = at->second;
                // Sizes compare as full 64-bit values, so large files compare equal too.
                if (row.filesize == static_cast<std::int64_t>(e.size) && row.enabled == e.enabled &&
                    row.addon_type == domain::to_db_string(e.type))
                    paths.erase(at);
                else
                    changed = true;
                // The outdated row is kept and its file stays in paths, so the upsert later
                // overwrites it.
                continue;
            }
            auto removal = app->db_client->mod_file_cache().delete_(mf::instance_id_filename.equals(id.value, row.filename));
            auto removed = co_await removal.exec();
            // A failed deletion ends the scan before any file is stored, and the pass is ended
            // with that error first.
            if (!removed.ok()) {
                pass.end(removed.error());
                co_return std::move(removed).error();
            }
            changed = true;
        }
    }

    const auto to_process = static_cast<std::uint32_t>(paths.size());
    // Stays empty when there is no file to process, so no second subtask is shown.
    auto subtask = std::make_shared<std::optional<vtask::Subtask>>();
    if (to_process > 0) {
        subtask->emplace(pass.task().subtask(domain::Translation::of<domain::TranslationKey::CacheSubtaskFinalizingCache>()));
        (*subtask)->update_progress(vtask::ItemProgress{0, to_process});
    }
    auto processed = std::make_shared<std::atomic<std::uint32_t>>(0);
    const auto pause = app->meta_cache_manager(app)->scan_file_pause;
    // Hashed and parsed side by side; the rows are written a batch at a time, one
    // transaction each, while the next files are hashed.
    const std::vector<std::pair<std::string, Entry>> files(paths.begin(), paths.end());
    std::int64_t updated = 0;
    // Both lambdas capture this frame by reference, which holds because the pipeline is awaited
    // here; each Job takes its own copies.
    auto prepare_file = [&](std::size_t i) {
        return run_job(Job{app, id, instance_dir, files[i].first, files[i].second, to_process, processed, subtask, pause});
    };
    auto store_files = [&](std::vector<Prepared> batch) -> rt::Task<void> {
        auto storing = store_batch(app, id, batch);
        // batch lives in this coroutine's frame, so store_batch can refer to it until it is done.
        const auto outcomes = co_await std::move(storing);
        std::int64_t stored = 0;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (outcomes[i].ok()) {
                ++stored;
                continue;
            }
            TLOG_ERROR(kCacheLog, "could not store scan result for `{}` of instance {} in db: {}", batch[i].key,
                       domain::to_string(id), outcomes[i].error().debug());
        }
        updated += stored;
        // Signals after each batch that stored something, so the list can fill while later files
        // are still being worked on.
        if (stored > 0) notifier.notify();
    };
    auto pipeline = prepare_and_store<Prepared>(files.size(), scan_workers(), kStoreBatch, prepare_file, store_files);
    co_await std::move(pipeline);

    if (*subtask) (*subtask)->complete_items();
    // Covers changes that no batch reports, such as a scan that did nothing but delete rows.
    if (changed) notifier.notify();
    TLOG_INFO(kCacheLog, "Completed local mod caching for instance {}: scanned {} files, updated {} entries",
              domain::to_string(id), walk.found, updated);
    // Files that failed on their own do not make the pass fail.
    pass.end(Result<void>());
    co_return Result<void>();
}

}  // namespace tarnel::metadata_loops
