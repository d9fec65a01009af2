#pragma once
// The query side shared by the platform cachers: the candidates not known to
// be missing on the platform are asked about a batch at a time, each answer is
// sent on to be saved, and an entity whose queries keep failing backs off. A
// bundle that lacks a part (`complete()` false) is saved as it is; the entity
// then backs off as after a failure, and its next pass asks again.

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata/cache/Backoff.hpp"
#include "tarnel_app/managers/metadata/cache/BundleSender.hpp"
#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_app/managers/metadata/cache/CacheTargets.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::metadata {

// How a platform is named in the log lines: `title` as "CurseForge", `lower` as "curseforge".
struct PlatformNames {
    std::string_view title;
    std::string_view lower;
};

// `all` holds (candidate, key) pairs; a key in the manager's `skipped` set is
// known to be missing; `backoffs` names the entity back-off map. `query_batch(app, entity, batch)` gives a Task<Result<Bundle>>; the
// `app` it is given lives until that task is done.
template <class Candidate, class Bundle, class KnownSet, class Key, class QueryBatch>
rt::Task<Result<void>> query_in_batches(AppHandle app, CacheEntityId entity, BundleSender<Bundle>& sender,
                                        std::vector<Candidate> all, KnownSet MetaCacheManager::Skipped::*skipped,
                                        BackoffMap<Key> backoffs,
                                        std::size_t batch_size, PlatformNames names, QueryBatch query_batch) {
    auto manager = app->meta_cache_manager(app);
    std::vector<Candidate> queue;
    {
        auto known = co_await manager->skipped.read();
        for (auto& c : all)
            if (!((*known).*skipped).count(c.second)) queue.push_back(std::move(c));
    }
    if (queue.empty()) co_return Result<void>();
    TLOG_DEBUG(kCacheLog, "Found {} mods to process for {} caching", queue.size(), names.title);
    if (backing_off(manager->backoffs, backoffs, entity)) {
        TLOG_WARN(kCacheLog, "Not attempting to cache {} mods for {} as too many attempts have failed recently",
                  names.lower, to_string(entity));
        co_return Result<void>();
    }
    bool complete = true;
    for (std::size_t at = 0; at < queue.size(); at += batch_size) {
        const auto end = std::min(queue.size(), at + batch_size);
        std::vector<Candidate> batch(queue.begin() + static_cast<std::ptrdiff_t>(at),
                                     queue.begin() + static_cast<std::ptrdiff_t>(end));
        auto querying = query_batch(app, entity, std::move(batch));
        auto bundle = co_await std::move(querying);
        if (!bundle.ok()) {
            TLOG_ERROR(kCacheLog, "Error occured while caching {} mods for {}: {}", names.lower, to_string(entity),
                       bundle.error().debug());
            add_failure(manager->backoffs, backoffs, entity);
            co_return Result<void>();
        }
        complete = complete && bundle->complete();
        sender.send(std::move(*bundle));
    }
    if (complete) clear_backoff(manager->backoffs, backoffs, entity);
    else add_failure(manager->backoffs, backoffs, entity);
    co_return Result<void>();
}

}  // namespace tarnel::metadata
