#pragma once
// The metadata cache of installed content: what the instance library asks of
// it. Until the cache is part of the service, queued caching and garbage
// collection do nothing and a modpack metadata fetch fails with
// NotAvailableError.

#include <string>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::metadata {

// What a platform fetch of a modpack stored in its cache row and answered. For
// CurseForge the version name is the file's display name, the text the row keeps.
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
    // (`has_logo_row`: the cache already holds a logo row for it).
    virtual rt::Task<Result<FetchedModpack>> fetch_modpack_metadata(AppHandle app, domain::Modpack pack,
                                                                    bool has_logo_row);
};

}  // namespace tarnel::metadata
