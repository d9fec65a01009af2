#pragma once
// The metadata cache of installed content: what the instance library asks of
// it. Until the content cache is part of the service, queued caching and
// garbage collection do nothing; a modpack's metadata is fetched from its
// platform through the mod-platform manager.

#include <string>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::metadata {

// What a platform fetch of a modpack answered after storing its cache row. For
// CurseForge the answer's version name is the file's display name, while the
// row keeps the file name.
struct FetchedModpack {
    std::string name;
    std::string version_name;
    std::string url_slug;
    bool stored_image = false;
};

class MetaCacheManager {
public:
    virtual ~MetaCacheManager() = default;

    // Queues an instance's content for the background cache.
    virtual rt::Task<void> queue_caching(AppHandle app, domain::InstanceId instance);
    // Drops metadata rows no installed file refers to; never fails.
    virtual rt::Task<void> gc_mod_metadata(AppHandle app);
    // Fetches a modpack's metadata from its platform into the pack cache
    // (`has_logo_row`: the cache already holds a logo row for it). The fetch
    // runs as a task of its own: a caller that stops waiting leaves it to store
    // its rows. The project and the pack file or version are asked together;
    // the logo is downloaded past the response cache and scaled to the icon
    // size; the pack row is upserted, then the logo row when there is a logo
    // or there was a logo row. Any failure ends the fetch with nothing more stored.
    virtual rt::Task<Result<FetchedModpack>> fetch_modpack_metadata(AppHandle app, domain::Modpack pack,
                                                                    bool has_logo_row);

    // One icon is scaled at a time in the whole service.
    rt::AsyncMutex image_scale_semaphore;
};

}  // namespace tarnel::metadata
