/*
 * Finds or creates the metadata row for a mod file's content, identified by its sha512 and murmur2
 * together, and prepares the icon stored with it. Creation has to be serialised by
 * metadata_row_lock, since a lookup followed by an insert could otherwise store the same content
 * twice. Icon scaling is slow CPU work and is kept outside that lock where this code does it
 * itself.
 */
#include "tarnel_app/managers/metadata/cache/MetadataRows.hpp"

#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata/ScaleModImage.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/LocalModImageCache.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_repos/engine/Engine.hpp"
#include "tarnel_repos/engine/Uuid.hpp"
#include "tarnel_scheduler/CpuPool.hpp"

namespace tarnel::metadata {
namespace {

namespace mm = repos::db::mod_metadata;
using Png = std::vector<std::uint8_t>;

repos::FindFirst<mm::Tag> find_query(const repos::DbClient& db, const ModFileParseResult& result) {
    repos::Bytes sha512(result.sha512.begin(), result.sha512.end());
    return db.mod_metadata().find_first(
        {mm::sha512.equals(std::move(sha512)), mm::murmur2.equals(stored_murmur2(result.murmur2))});
}

rt::Task<Result<std::optional<std::string>>> find_row(const AppHandle& app, const ModFileParseResult& result) {
    auto query = find_query(*app->db_client, result);
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return std::optional<std::string>();
    co_return std::optional<std::string>(row->id);
}

// The metadata row and its icon row, in one savepoint.
Result<std::string> create_metadata(const repos::DbClient& db, repos::Connection& c, const ModFileParseResult& result,
                                    const std::optional<Png>& png) {
    const auto& meta = result.metadata;
    // The id is made here rather than read back, because the icon row refers to it and the caller
    // gets it as the result.
    std::string id = repos::new_uuid_v4();
    // A file without parsed metadata still gets a row: its loader text is empty and its name,
    // modid, version, description and authors are unset.
    auto create = db.mod_metadata().create(
        id, stored_murmur2(result.murmur2), repos::Bytes(result.sha512.begin(), result.sha512.end()),
        repos::Bytes(result.sha1.begin(), result.sha1.end()), meta ? mods::loader_text(meta->modloaders) : "",
        {mm::name.set(meta ? meta->name : std::nullopt), mm::modid.set(meta ? meta->modid : std::nullopt),
         mm::version.set(meta ? meta->version : std::nullopt),
         mm::description.set(meta ? meta->description : std::nullopt),
         mm::authors.set(meta ? meta->authors : std::nullopt)});
    auto written = repos::engine::atomically(c, [&]() -> Result<void> {
        if (auto row = create.run(c); !row.ok()) return std::move(row).error();
        if (png) {
            auto icon = db.local_mod_image_cache().create({.metadata_id = id, .data = repos::Bytes(png->begin(), png->end())});
            // An error here also undoes the metadata row written just before, so a later lookup
            // does not find a row whose icon was lost.
            if (auto row = icon.run(c); !row.ok()) return std::move(row).error();
        }
        return Result<void>();
    });
    if (!written.ok()) return std::move(written).error();
    return id;
}

}  // namespace

// Looks the content up twice: once without the lock, which is enough for known files, and again
// under it before creating. The caller must keep `result` alive until the task is done.
rt::Task<Result<std::string>> ensure_mod_metadata(AppHandle app, std::string name, const ModFileParseResult& result) {
    CO_TRY(auto existing, co_await find_row(app, result));
    if (existing) co_return std::move(*existing);

    // Scaled before the row lock is taken; an icon for a content another scan
    // stores first is thrown away.
    std::optional<std::vector<std::uint8_t>> png;
    // A ready PNG wins over raw icon data. If scaling the raw data fails, png stays empty and the
    // row is created without an icon.
    if (result.icon_png) {
        png = result.icon_png;
    } else if (result.icon_data) {
        auto scaling = scale_icon(app, name, *result.icon_data);
        png = co_await std::move(scaling);
    }

    auto manager = app->meta_cache_manager(app);
    auto guard = co_await manager->metadata_row_lock.lock();
    // Two scans of the same file can both miss in the first lookup. The one that gets the lock
    // second finds the other's row here and returns its id.
    CO_TRY(auto again, co_await find_row(app, result));
    if (again) co_return std::move(*again);

    // The lambda borrows this coroutine's variables, which is sound because the job is awaited
    // below, with the row lock still held.
    auto creating = app->db_client->run<std::string>(
        [&app, &result, &png](repos::Connection& c) { return create_metadata(*app->db_client, c, result, png); });
    co_return co_await std::move(creating);
}

// The lookup and creation on a connection the caller already has. It takes no row lock itself; a
// callback of write_each_in_one_transaction runs with that lock held.
Result<std::string> find_or_create_metadata(const repos::DbClient& db, repos::Connection& c,
                                            const ModFileParseResult& result, const std::optional<Png>& png) {
    auto found = TRY(find_query(db, result).run(c));
    if (found) return std::move(found->id);
    return create_metadata(db, c, result, png);
}

// Runs `write` for 0 to count - 1 in one transaction, each call in a nested one of its own. If
// call 1 of 3 fails, only its changes are undone and the outcomes read ok, error, ok. `write` runs
// under metadata_row_lock, so it must not wait for that lock again.
rt::Task<std::vector<Result<void>>> write_each_in_one_transaction(
    AppHandle app, std::size_t count, std::function<Result<void>(repos::Connection&, std::size_t)> write) {
    auto manager = app->meta_cache_manager(app);
    auto guard = co_await manager->metadata_row_lock.lock();
    auto work = [count, &write](repos::Connection& c) -> Result<std::vector<Result<void>>> {
        std::vector<Result<void>> outcomes;
        outcomes.reserve(count);
        auto written = repos::engine::atomically(c, [&]() -> Result<void> {
            for (std::size_t i = 0; i < count; ++i)
                outcomes.push_back(repos::engine::atomically(c, [&] { return write(c, i); }));
            // Success is returned whatever the single outcomes are; an error here would undo the
            // writes that worked.
            return Result<void>();
        });
        if (!written.ok()) return std::move(written).error();
        return outcomes;
    };
    auto writing = app->db_client->run<std::vector<Result<void>>>(std::move(work));
    auto written = co_await std::move(writing);
    if (written.ok()) co_return std::move(*written);
    // When the transaction as a whole fails, nothing was kept, so each item reports that error,
    // including those whose own write had succeeded.
    co_return std::vector<Result<void>>(count, Result<void>(written.error()));
}

// The job reads `icon` through a span without copying it, so the caller must keep the vector alive
// and unchanged until the task is done.
rt::Task<std::optional<std::vector<std::uint8_t>>> scale_icon(AppHandle app, std::string name,
                                                             const std::vector<std::uint8_t>& icon) {
    const std::span<const std::uint8_t> image(icon.data(), icon.size());
    // Small icons scale side by side on the CPU pool; a large one (or one with an
    // unknown header, which fails fast) waits for the shared permit.
    std::optional<rt::AsyncMutex::Guard> permit;
    if (!scales_without_permit(image)) {
        auto guard = co_await app->meta_cache_manager(app)->image_scale_semaphore.lock();
        permit.emplace(std::move(guard));
    }
    auto scale = [&name, image] { return scale_icon_here(name, image); };
    auto job = rt::cpu_block(std::move(scale));
    co_return co_await std::move(job);
}

// Scales on the calling thread and takes no permit, so a caller with a large image must hold one
// already. A failure is logged and gives nullopt, which lets the file be stored without an icon.
std::optional<std::vector<std::uint8_t>> scale_icon_here(std::string_view name, std::span<const std::uint8_t> image) {
    auto png = scale_mod_image(image);
    if (!png.ok()) {
        TLOG_ERROR(kCacheLog, "could not scale mod icon for {}: {}", name, png.error().debug());
        return std::nullopt;
    }
    return std::move(*png);
}

// Takes the icon out of `result`, scaling the raw data only if there is no ready PNG. Both icon
// fields are empty afterwards, even when scaling failed, so a second call gives nullopt.
rt::Task<std::optional<std::vector<std::uint8_t>>> take_icon(AppHandle app, std::string name,
                                                            ModFileParseResult& result) {
    std::optional<std::vector<std::uint8_t>> png = std::move(result.icon_png);
    // Moving from an optional leaves it engaged, so without the reset the field would still count
    // as holding a PNG.
    result.icon_png.reset();
    if (!png && result.icon_data) {
        auto scaling = scale_icon(app, std::move(name), *result.icon_data);
        png = co_await std::move(scaling);
    }
    // Cleared only now because the scaling job reads these bytes in place.
    result.icon_data.reset();
    co_return png;
}

}  // namespace tarnel::metadata
