#pragma once
// The metadata cache of installed content: its work lists, the flags its
// background loops watch, the service-wide limits of its icon work, and the
// requests other managers make of it. The loops themselves (local scans and
// the two platform pipelines) are started by `launch_background_tasks`
// (cache/BackgroundTasks.hpp); the requests here only change the work lists,
// except `override_caching_and_wait`, which waits for the work.

#include <chrono>
#include <deque>
#include <mutex>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/metadata/cache/AsyncSemaphore.hpp"
#include "tarnel_app/managers/metadata/cache/CacheTargets.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/AsyncRwLock.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Task.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::metadata {

// What a platform fetch of a modpack answered after storing its cache row, with
// the same texts the row holds (for CurseForge the version name is the file's
// display name).
struct FetchedModpack {
    std::string name;
    std::string version_name;
    std::string url_slug;
    bool stored_image = false;
};

// Retry instant and count of consecutive failures.
using Backoff = std::pair<std::chrono::steady_clock::time_point, std::uint32_t>;

// At most 210 Modrinth requests of the cache in any 60 seconds.
class ModrinthCacheThrottle {
public:
    rt::Task<void> acquire();

private:
    rt::Locked<std::deque<std::chrono::steady_clock::time_point>> history_;  // the requests' times
    std::size_t max_requests_ = 210;
    std::chrono::steady_clock::duration window_ = std::chrono::seconds(60);
};

class MetaCacheManager {
public:
    MetaCacheManager();
    virtual ~MetaCacheManager() = default;

    // Queues an instance's content for the background cache.
    virtual rt::Task<void> queue_caching(AppHandle app, domain::InstanceId instance);
    // Queues an instance or a server.
    rt::Task<void> queue_entity(CacheEntityId entity);
    // The entity whose content list the user looks at (none: nothing watched);
    // it is scanned ahead of the queue and then fetched from both platforms.
    rt::Task<void> watch_and_prioritize(AppHandle app, std::optional<CacheEntityId> entity);
    rt::Task<void> cache_with_priority(AppHandle app, CacheEntityId entity);
    // Makes the entity an override of the local loop and, once that pass ended
    // well, of the chosen platform pipelines; returns when all of them ended.
    // Overrides of different entities queue; two of the same entity end together.
    rt::Task<Result<void>> override_caching_and_wait(AppHandle app, CacheEntityId entity, bool curseforge,
                                                     bool modrinth);
    // The same with both platforms, but waiting only while caching runs: once
    // a game pauses it, the call returns and the passes run after the game.
    rt::Task<Result<void>> override_caching_unless_paused(AppHandle app, CacheEntityId entity);
    // Drops metadata rows no installed file refers to; never fails.
    virtual rt::Task<void> gc_mod_metadata(AppHandle app);
    // Fetches a modpack's metadata from its platform into the pack cache
    // (`has_logo_row`: the cache already holds a logo row for it). The fetch
    // runs as a task of its own: a caller that stops waiting leaves it to store
    // its rows. The project and the pack file or version are asked together;
    // the logo is downloaded past the response cache and scaled to the icon
    // size. The pack row is upserted; the logo row is written when there is a
    // logo or there was a logo row. A logo that cannot be fetched or decoded
    // leaves the texts stored and no image. Any other failure ends the fetch
    // with nothing stored.
    virtual rt::Task<Result<FetchedModpack>> fetch_modpack_metadata(AppHandle app, domain::Modpack pack,
                                                                    bool has_logo_row);

    // Platform lookups not repeated during this run.
    struct Skipped {
        std::set<std::uint32_t> curseforge_fingerprints;
        std::set<std::string> modrinth_hashes;
    };
    rt::RwLocked<Skipped> skipped;
    // Failure back-off of the platform queries per entity, and of logo downloads per project.
    struct Backoffs {
        std::map<CacheEntityId, Backoff> curseforge_entity;
        std::map<CacheEntityId, Backoff> modrinth_entity;
        std::map<std::uint32_t, Backoff> curseforge_icon;
        std::map<std::string, Backoff> modrinth_icon;
    };
    rt::Locked<Backoffs> backoffs;

    TargetsNotify local_targets{CacheTargets{}};
    TargetsNotify curseforge_targets{CacheTargets{}};
    TargetsNotify modrinth_targets{CacheTargets{}};

    // Held while scaling an image past kSharedScaleBytes decoded (and every
    // downloaded logo): one such image at a time in the whole service.
    rt::AsyncMutex image_scale_semaphore;
    // At most ten icon downloads at a time.
    AsyncSemaphore image_download_semaphore{10};
    // Finding or creating a content's metadata row, so one content has one row.
    rt::AsyncMutex metadata_row_lock;

    // Written by the requests, read by the refresh task.
    rt::Watch<std::optional<CacheEntityId>>::Sender watched_entity;
    // True while a game runs; written by the pause task, read by the loops.
    rt::Watch<bool>::Sender paused;
    ModrinthCacheThrottle modrinth_throttle;
    // How long each file of an instance scan holds its permit after its work.
    std::chrono::milliseconds scan_file_pause{50};

private:
    MetaCacheManager(std::pair<rt::Watch<std::optional<CacheEntityId>>::Sender,
                               rt::Watch<std::optional<CacheEntityId>>::Receiver>
                         watched,
                     std::pair<rt::Watch<bool>::Sender, rt::Watch<bool>::Receiver> paused);
};

// `watch_and_prioritize` of the server or the instance whose content list the
// user looks at (none: nothing watched).
rt::Task<void> prioritize_server(ManagerRef<MetaCacheManager> self, std::optional<std::int32_t> server);
rt::Task<void> prioritize_instance(ManagerRef<MetaCacheManager> self, std::optional<domain::InstanceId> instance);

}  // namespace tarnel::metadata
