/*
 * Runs the background work of the metadata cache as detached coroutines that are linked by watch
 * channels. The local loop takes a target, scans it and pushes it onto the target lists of both
 * platforms, which the platform loops work from. A paused flag, fed from the state of the running
 * games, is subscribed to for each local pass. The loops share one notifier, and its signals lead
 * the refresh task to invalidate the list of the watched entity.
 */
#include "tarnel_app/managers/metadata_loops/BackgroundTasks.hpp"

#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/metadata/cache/CacheLog.hpp"
#include "tarnel_app/managers/metadata/cache/ServerScan.hpp"
#include "tarnel_app/managers/metadata/cache/curseforge/CurseForgeCacher.hpp"
#include "tarnel_app/managers/metadata/cache/modrinth/ModrinthCacher.hpp"
#include "tarnel_app/managers/metadata_loops/InstanceScan.hpp"
#include "tarnel_app/managers/metadata_loops/Pipeline.hpp"
#include "tarnel_core/Json.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/Server.hpp"

namespace tarnel::metadata_loops {

using metadata::cache_server_local;
using metadata::CacheTargets;
using metadata::CurseForgeCacher;
using metadata::kCacheLog;
using metadata::loop_interrupt;
using metadata::ModrinthCacher;
using metadata::run_pausable;

namespace {


// Anything that is not an instance is taken as a server, whose row has to exist and hold a short
// path that makes a valid folder name; otherwise the scan ends with an error.
rt::Task<Result<void>> scan_entity(const AppHandle& app, const UpdateNotifier& notifier, CacheEntityId entity) {
    if (entity.kind == CacheEntityId::Kind::Instance) {
        const domain::InstanceId instance{entity.id};
        co_return co_await scan_instance_content(app, notifier, instance);
    }
    auto query = app->db_client->server().find_unique(repos::db::server::id.equals(entity.id));
    CO_TRY(auto row, co_await query.exec());
    if (!row) co_return Error::msg("Server " + std::to_string(entity.id) + " not found");
    CO_TRY(auto folder_name, rt_path::FolderName::make(row->shortpath));
    co_return co_await cache_server_local(app, entity.id, std::move(folder_name));
}

rt::Task<Result<void>> local_work(AppHandle app, UpdateNotifier notifier, Selection selection) {
    const CacheEntityId entity = selection.entity;
    TLOG_INFO(kCacheLog, "Beginning local mod caching for {}", to_string(entity));
    auto outcome = co_await scan_entity(app, notifier, entity);
    if (!outcome.ok())
        TLOG_ERROR(kCacheLog, "Could not query local mod metadata for {}: {}", to_string(entity), outcome.error().debug());
    // A failed scan was only logged above, so the platforms still get the entity and can work with
    // the rows that exist.
    if (!selection.is_override && !selection.is_priority) {
        TLOG_INFO(kCacheLog, "Cascading to platform caching for {}", to_string(entity));
        auto manager = app->meta_cache_manager(app);
        std::vector<rt::Task<void>> both;
        both.push_back(manager->curseforge_targets.send_modify_always([entity](CacheTargets& t) { t.push_back(entity); }));
        both.push_back(manager->modrinth_targets.send_modify_always([entity](CacheTargets& t) { t.push_back(entity); }));
        co_await rt::run_at_most(2, std::move(both));
    }
    // A failure still reaches the loop this way, which passes the outcome to release_target.
    co_return outcome;
}

rt::Task<void> pause_task(AppHandle app) {
    auto running = instance::watch_running_games(app->instance_manager(app));  // a receiver of its own
    auto manager = app->meta_cache_manager(app);
    for (;;) {
        // Marks the value as seen, so changed() below waits for a newer one. The first round
        // publishes the current state without waiting.
        const bool value = running.borrow_and_update();
        if (value) TLOG_INFO(kCacheLog, "Pausing mod caching - instance is running");
        else TLOG_INFO(kCacheLog, "Resuming mod caching - no instances running");
        manager->paused.send_modify([value](bool& v) { v = value; });
        auto changing = running.changed();
        auto changed = co_await std::move(changing);
        if (!changed.ok()) co_return;
    }
}

rt::Task<void> refresh_task(AppHandle app, rt::Watch<std::optional<CacheEntityId>>::Receiver watched,
                            rt::Watch<std::uint64_t>::Receiver updates) {
    for (;;) {
        const auto entity = watched.borrow();
        if (!entity) {
            auto changing = watched.changed();
            auto changed = co_await std::move(changing);
            if (!changed.ok()) co_return;
            continue;
        }
        auto updated = updates.changed();
        auto switched = watched.changed();
        auto raced = co_await rt::race(std::move(updated), std::move(switched));
        // Index 1 is a switch of the watched entity: go round to read the new one, with nothing to
        // invalidate yet. Index 0 is a data change, which invalidates the list of the entity read
        // at the top.
        if (raced.index() == 1) {
            if (!std::get<1>(raced).ok()) co_return;
            continue;
        }
        if (entity->kind == CacheEntityId::Kind::Instance)
            app->invalidate(QueryKey{"getInstanceMods", "instance.getInstanceMods"}, Json(entity->id));
        else
            app->invalidate(QueryKey{"getServerAddons", "server.getServerAddons"}, Json(entity->id));
        // A watch holds just its latest value, so a burst of notifications during this sleep costs
        // one further invalidation, not one each.
        co_await rt::sleep(std::chrono::seconds(2));
    }
}

}  // namespace

rt::Task<void> cache_local(AppHandle app, UpdateNotifier notifier, TargetsNotify targets) {
    auto watcher = co_await LoopWatcher<CacheTargets>::create(std::move(targets));
    auto complete = [](CacheTargets& t, const Selection& pass, const Result<void>& outcome) {
        return t.release_target(pass.entity, outcome, pass.requests);
    };
    // app and notifier are captured by reference: they live in the frame of cache_local, which
    // stays suspended in loop_interrupt while body is in use.
    auto body = [&app, &notifier](Selection selection) -> rt::Task<Result<void>> {
        const std::string entity = to_string(selection.entity);
        auto paused = app->meta_cache_manager(app)->paused.subscribe();
        // A factory and not a task, since a task runs once: each call gives a scan from the
        // beginning with its own copies.
        auto make_work = [&app, &notifier, selection] { return local_work(app, notifier, selection); };
        std::string paused_line = "Local mod caching paused for " + entity + " - waiting for unpause";
        std::string resumed_line = "Local mod caching unpaused for " + entity + " - resuming";
        co_return co_await run_pausable(std::move(paused), make_work, std::move(paused_line), std::move(resumed_line));
    };
    co_await loop_interrupt(std::move(watcher), complete, body);
}

void launch_background_tasks(const AppHandle& app) {
    auto manager = app->meta_cache_manager(app);
    rt::spawn(pause_task(app), "mod cache pause");
    // The sender goes into the notifier, whose copies are handed to the three caching loops; the
    // one receiver goes to the refresh task.
    auto [update_tx, update_rx] = rt::Watch<std::uint64_t>::channel(0);
    UpdateNotifier notifier(std::move(update_tx));
    rt::spawn(refresh_task(app, manager->watched_entity.subscribe(), std::move(update_rx)), "mod cache refresh");
    rt::spawn(cache_local(app, notifier, manager->local_targets.clone()), "local mod caching");
    rt::spawn(cache_modplatform<CurseForgeCacher>(app, manager->curseforge_targets.clone(), notifier),
              "curseforge mod caching");
    rt::spawn(cache_modplatform<ModrinthCacher>(app, manager->modrinth_targets.clone(), notifier),
              "modrinth mod caching");
}

}  // namespace tarnel::metadata_loops
