/*
 * Requests are turned into edits of three shared target lists and two watch channels, which
 * background loops read. An entity enters the local list first; a completion attached to that
 * entry runs with the outcome of the local pass and, on success, spawns a task that hands the same
 * entity to the CurseForge and Modrinth lists. Callers that wait get each stage's outcome over its
 * own one-shot channel. Completions stored in the lists refer to the shared state weakly, because
 * the state owns the manager and the manager owns the lists.
 */
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/metadata/InstallManager.hpp"
#include "tarnel_app/managers/metadata/Pausable.hpp"
#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_scheduler/Combinators.hpp"
#include "tarnel_scheduler/Oneshot.hpp"

namespace tarnel::metadata {
namespace {


using Reply = rt::Oneshot<Result<void>>;

// A completion that sends the outcome on a one-shot channel; nobody waiting is fine.
Completion reply_completion(Reply::Sender sender) {
    // Copies of the completion share this one sender. The first call takes it out of the optional,
    // so later calls through any copy do nothing. The receiver sees a closed channel only when the
    // last copy is destroyed uncalled.
    auto shared = std::make_shared<std::optional<Reply::Sender>>(std::move(sender));
    return [shared](Result<void> outcome) {
        if (auto s = std::exchange(*shared, std::nullopt)) (void)s->send(std::move(outcome));
    };
}

// Two layers of failure are flattened into one result: a channel that closed without an answer
// becomes an error here, while an error sent by the pass is handed on unchanged.
rt::Task<Result<void>> wait_reply(Reply::Receiver receiver) {
    auto received = co_await receiver.recv();
    if (!received.ok()) co_return Error::msg("channel closed");
    co_return std::move(*received);
}

}  // namespace

// A channel comes as a sender and receiver pair, so the pairs go through the private constructor,
// which keeps just the senders as members.
MetaCacheManager::MetaCacheManager()
    : MetaCacheManager(rt::Watch<std::optional<CacheEntityId>>::channel(std::nullopt), rt::Watch<bool>::channel(false)) {}

// The receivers made with the channels are dropped at once: readers subscribe later.
MetaCacheManager::MetaCacheManager(
    std::pair<rt::Watch<std::optional<CacheEntityId>>::Sender, rt::Watch<std::optional<CacheEntityId>>::Receiver> watched,
    std::pair<rt::Watch<bool>::Sender, rt::Watch<bool>::Receiver> paused_channel)
    : watched_entity(std::move(watched.first)), paused(std::move(paused_channel.first)) {}

rt::Task<void> MetaCacheManager::queue_caching(AppHandle, domain::InstanceId instance) {
    co_await queue_entity(CacheEntityId::instance(instance.value));
}

rt::Task<void> MetaCacheManager::queue_entity(CacheEntityId entity) {
    TLOG_INFO(kCacheLog, "Queuing mod caching for {}", to_string(entity));
    auto queue = [entity](CacheTargets& t) { t.push_back(entity); };
    co_await local_targets.send_modify_always(std::move(queue));
}

// Without an entity only the watched value changes; a priority already placed in the target lists
// stays there.
rt::Task<void> MetaCacheManager::watch_and_prioritize(AppHandle app, std::optional<CacheEntityId> entity) {
    if (!entity) {
        TLOG_INFO(kCacheLog, "Clearing cache priority - no entity being watched");
        (void)watched_entity.send(std::nullopt);  // kept only while the refresh task listens
        co_return;
    }
    TLOG_INFO(kCacheLog, "Switching cache priority to {}", to_string(*entity));
    (void)watched_entity.send(entity);
    co_await cache_with_priority(std::move(app), *entity);
}

rt::Task<void> MetaCacheManager::cache_with_priority(AppHandle app, CacheEntityId entity) {
    // After a good local pass, the entity becomes the priority of both platform pipelines.
    // The completion waits in the manager's targets, which the shared state owns: it holds the state weakly.
    Completion cascade = [weak = std::weak_ptr<AppInner>(app), entity](Result<void> outcome) {
        if (!outcome.ok()) return;
        // The state may have been torn down before the local pass ended; then there is nothing
        // left to prioritize.
        auto app = weak.lock();
        if (!app) return;
        // A completion is a plain function and cannot await the list updates, so they run in a
        // task. The lambda captures nothing: its closure dies at the end of this statement,
        // whereas parameters are copied into the coroutine frame. The `app` parameter also keeps
        // the manager behind `m` alive.
        rt::spawn(
            [](AppHandle app, CacheEntityId entity) -> rt::Task<void> {
                auto& m = *app->meta_cache_manager(app).operator->();
                std::vector<rt::Task<void>> both;
                // The empty completion ends the chain: nothing further follows a platform pass.
                both.push_back(m.curseforge_targets.send_modify_always(
                    [entity](CacheTargets& t) { t.set_priority({entity, {}}); }));
                both.push_back(m.modrinth_targets.send_modify_always(
                    [entity](CacheTargets& t) { t.set_priority({entity, {}}); }));
                co_await rt::run_at_most(2, std::move(both));
            }(app, entity),
            "cache priority cascade");
    };
    // The cascade is moved out of this frame through a reference, so the update must be awaited
    // here before the function returns.
    auto prioritize = [&](CacheTargets& t) { t.set_priority({entity, std::move(cascade)}); };
    co_await local_targets.send_modify_always(std::move(prioritize));
}

rt::Task<Result<void>> MetaCacheManager::override_caching_and_wait(AppHandle app, CacheEntityId entity, bool curseforge,
                                                                   bool modrinth) {
    TLOG_INFO(kCacheLog, "Overriding caching and waiting for {}", to_string(entity));
    auto [local_tx, local_rx] = Reply::channel();
    // A platform that was not chosen keeps an empty receiver and an empty completion; both are
    // tested later, so it is neither queued nor waited for.
    std::optional<Reply::Receiver> curseforge_rx, modrinth_rx;
    Completion curseforge_done, modrinth_done;
    if (curseforge) {
        auto [tx, rx] = Reply::channel();
        curseforge_rx.emplace(std::move(rx));
        curseforge_done = reply_completion(std::move(tx));
    }
    if (modrinth) {
        auto [tx, rx] = Reply::channel();
        modrinth_rx.emplace(std::move(rx));
        modrinth_done = reply_completion(std::move(tx));
    }
    Completion local_done = reply_completion(std::move(local_tx));
    // Held by the manager's targets until the local pass runs: the shared state is held weakly, so a pass
    // that never runs (the cache paused, the service ending) does not keep the state alive.
    Completion cascade = [weak = std::weak_ptr<AppInner>(app), entity, local_done, curseforge_done,
                          modrinth_done](Result<void> outcome) mutable {
        // The outcome is moved to the waiting caller on the next line, so its success has to be
        // read first.
        const bool ok = outcome.ok();
        local_done(std::move(outcome));
        if (!ok) return;  // the platform senders go with this completion
        auto app = weak.lock();
        if (!app) return;
        rt::spawn(
            [](AppHandle app, CacheEntityId entity, Completion cf, Completion mr) -> rt::Task<void> {
                auto& m = *app->meta_cache_manager(app).operator->();
                std::vector<rt::Task<void>> both;
                // The list updates take `cf` and `mr` by reference from this coroutine's frame,
                // which lives until `run_at_most` has finished both.
                if (cf)
                    both.push_back(m.curseforge_targets.send_modify_always(
                        [&](CacheTargets& t) { t.set_override({entity, std::move(cf)}); }));
                if (mr)
                    both.push_back(m.modrinth_targets.send_modify_always(
                        [&](CacheTargets& t) { t.set_override({entity, std::move(mr)}); }));
                co_await rt::run_at_most(2, std::move(both));
            }(app, entity, std::move(curseforge_done), std::move(modrinth_done)),
            "cache override cascade");
    };
    auto override_targets = [&](CacheTargets& t) { t.set_override({entity, std::move(cascade)}); };
    co_await local_targets.send_modify_always(std::move(override_targets));

    // The stages are awaited in order although the platform passes may overlap. A local failure
    // returns here, before any platform was queued. A CurseForge failure returns without waiting
    // for Modrinth, whose later reply then finds no receiver and is ignored.
    CO_TRY_VOID(co_await wait_reply(std::move(local_rx)));
    if (curseforge_rx) CO_TRY_VOID(co_await wait_reply(std::move(*curseforge_rx)));
    if (modrinth_rx) CO_TRY_VOID(co_await wait_reply(std::move(*modrinth_rx)));
    TLOG_INFO(kCacheLog, "Overriding caching and waiting for {} done", to_string(entity));
    co_return Result<void>();
}

rt::Task<Result<void>> MetaCacheManager::override_caching_unless_paused(AppHandle app, CacheEntityId entity) {
    // `wait_for_pause` takes the receiver by reference, so it has to be a local that outlives the
    // race.
    auto paused_flag = paused.subscribe();
    auto waiting = override_caching_and_wait(std::move(app), entity, true, true);
    auto pausing = wait_for_pause(paused_flag, true);
    auto raced = co_await rt::race(std::move(waiting), std::move(pausing));
    // Index 0 means the passes ended first, and their result is returned. Losing to the pause
    // counts as success, so a caller cannot take success as proof that the entity is cached. An
    // override already in the local list stays queued, since the list holds its own copy of the
    // completions.
    if (raced.index() == 0) co_return std::move(std::get<0>(raced));
    TLOG_INFO(kCacheLog, "Caching of {} paused by a running game; not waiting for it", to_string(entity));
    co_return Result<void>();
}

rt::Task<void> MetaCacheManager::gc_mod_metadata(AppHandle app) {
    namespace mm = repos::db::mod_metadata;
    // `none({})` matches rows without a single related record, so a row goes only when neither
    // instance files nor server files refer to it. The result is discarded, which is why a
    // database error does not reach the caller.
    auto removal = app->db_client->mod_metadata().delete_many({mm::cached_files.none({}), mm::server_cached_files.none({})});
    (void)co_await removal.exec();
}

// A sliding window over the times of admitted requests: a caller either records its own time and
// returns, or sleeps until the oldest entry expires and tries again.
rt::Task<void> ModrinthCacheThrottle::acquire() {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        Clock::time_point wake;
        {
            // The lock covers only the bookkeeping and is released before the sleep, so waiting
            // callers do not block one another.
            auto history = history_.lock();
            const auto now = Clock::now();
            while (!history->empty() && now - std::min(history->front(), now) >= window_) history->pop_front();
            if (history->size() < max_requests_) {
                history->push_back(now);
                co_return;
            }
            // Times are appended under the lock, so the front is the oldest. With 210 entries, the
            // oldest at second 0, a caller at second 30 sleeps until second 60. It must check
            // again on waking, as another waiter may have taken the freed slot.
            wake = history->front() + window_;
        }
        co_await rt::sleep(wake - Clock::now());
    }
}

void install_manager(const AppHandle& app) { app->install(std::make_shared<MetaCacheManager>()); }

// An absent id stays an empty entity, which clears the watched value and queues nothing.
rt::Task<void> prioritize_server(ManagerRef<MetaCacheManager> self, std::optional<std::int32_t> server) {
    std::optional<CacheEntityId> entity;
    if (server) entity = CacheEntityId::server(*server);
    co_await self->watch_and_prioritize(self.app, entity);
}

rt::Task<void> prioritize_instance(ManagerRef<MetaCacheManager> self, std::optional<domain::InstanceId> instance) {
    std::optional<CacheEntityId> entity;
    if (instance) entity = CacheEntityId::instance(instance->value);
    co_await self->watch_and_prioritize(self.app, entity);
}

}  // namespace tarnel::metadata
