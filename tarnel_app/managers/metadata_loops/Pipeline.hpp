/*
 * Carries one platform's metadata from query to save to icons. A selection from the targets
 * watcher becomes a query_work pass, whose BundleSender puts messages on one shared channel. The
 * save stage takes them off, answers the completion that the pass waits on, and writes the entity
 * into the icon target that the icon stage watches. The Cacher type supplies what differs between
 * platforms as static members. The stages borrow or copy their state from the cache_modplatform
 * frame, which has to stay alive until they end.
 */
#pragma once
// The platform caching pipeline: one per platform, three stages in one task.
// The query stage takes entities from the platform's targets (override, then
// priority, then queue), asks the cacher to query the platform and hand over
// bundles, and waits once per pass for the last bundle to be saved. The save
// stage stores bundles in arrival order. The icon stage fetches the logos of
// the entity the last saved message asked icons for. Only the query stage
// stops while a game runs.

#include <cstdint>
#include <optional>
#include <string>

#include "tarnel_app/domain/Translation.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/metadata/Pausable.hpp"
#include "tarnel_app/managers/metadata/cache/BundleSender.hpp"
#include "tarnel_app/managers/metadata/cache/UpdateNotifier.hpp"
#include "tarnel_app/managers/metadata_loops/PassTask.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_scheduler/Combinators.hpp"
#include "tarnel_scheduler/Mpsc.hpp"
#include "tarnel_scheduler/Oneshot.hpp"

namespace tarnel::metadata_loops {

using metadata::BundleChannel;
using metadata::BundleSender;
using metadata::CacheEntityId;
using metadata::CacheTargets;
using metadata::Fired;
using metadata::IconTarget;
using metadata::LoopWatcher;
using metadata::run_pausable;
using metadata::Selection;
using metadata::TargetsNotify;
using metadata::UpdateNotifier;

namespace pipeline_detail {

// Gives the name shown in the pass title. A server is named by number without a lookup, so id 3
// reads "Server 3". An instance shows its folder name and falls back to its number when the read
// fails, so a failed read does not stop the pass.
inline rt::Task<std::string> display_name(const AppHandle& app, CacheEntityId entity) {
    if (entity.kind == CacheEntityId::Kind::Server) co_return "Server " + std::to_string(entity.id);
    auto reading = instance::read_instance(app->instance_manager(app), domain::InstanceId{entity.id});
    auto entry = co_await std::move(reading);
    if (!entry.ok()) co_return "Instance " + std::to_string(entity.id);
    co_return entry->shortpath.readable();
}

// Runs one pass for one entity. The channel's sender is held by reference and must outlive the
// task. A failed query is logged and returned as the outcome, yet the steps after it still run.
template <class Cacher>
rt::Task<Result<void>> query_work(AppHandle app, Selection selection,
                                  const typename BundleChannel<typename Cacher::Bundle>::Sender& channel) {
    const CacheEntityId entity = selection.entity;
    const std::string name = co_await display_name(app, entity);
    // Lives in this coroutine's frame, so a pass dropped at a later co_await still closes its
    // visual task through the destructor.
    PassTask pass(Cacher::task_title(name));
    co_await vtask::spawn_task(app->visual_task_manager(app), pass.task());
    TLOG_INFO("tarnel_app::managers::metadata::cache", "Starting {} mod caching for {} (is_priority: {}, is_override: {})",
              Cacher::kPlatform, to_string(entity), selection.is_priority, selection.is_override);
    auto subtask = pass.task().subtask(domain::Translation::cache_subtask_querying_platform(std::string(Cacher::kPlatform)));
    subtask.update_progress(vtask::OpaqueProgress{false});
    BundleSender<typename Cacher::Bundle> sender(entity, channel, selection.is_priority);
    auto querying = Cacher::query_platform(app, entity, sender);
    Result<void> outcome = co_await std::move(querying);
    if (!outcome.ok()) {
        TLOG_ERROR("tarnel_app::managers::metadata::cache", "Could not query {} mod metadata for {}: {}",
                   Cacher::kPlatform, to_string(entity), outcome.error().debug());
    } else {
        // Set only after a successful query; on failure the subtask stays at false and pass.end
        // puts the error on the whole task.
        subtask.update_progress(vtask::OpaqueProgress{true});
        TLOG_INFO("tarnel_app::managers::metadata::cache", "Completed {} mod caching for {}", Cacher::kPlatform,
                  to_string(entity));
    }
    // Has to come before pass.end: the save stage runs independently, so bundles may still be
    // queued when the query returns. It is awaited after a failed query too, for bundles handed
    // over before the error.
    co_await sender.wait();
    pass.end(outcome);
    // The instance's platform data is fresh: so is its pack's update badge. A
    // queued pass (after a start or a content change) leaves a check of the
    // last minute standing; the passes the user asks for do not.
    if (entity.kind == CacheEntityId::Kind::Instance) {
        std::optional<std::chrono::steady_clock::duration> unless_within;
        if (!selection.is_priority && !selection.is_override) unless_within = std::chrono::minutes(1);
        // The result of the recheck is dropped, so it cannot change the outcome of the pass. The
        // outcome is returned only afterwards, so the target stays taken until the recheck has
        // finished.
        auto rechecking = instance::recheck_modpack_update(app->instance_manager(app), domain::InstanceId{entity.id},
                                                           Cacher::kPackPlatform, unless_within);
        co_await std::move(rechecking);
    }
    co_return outcome;
}

template <class Cacher>
rt::Task<void> query_stage(AppHandle app, TargetsNotify targets,
                           const typename BundleChannel<typename Cacher::Bundle>::Sender& channel) {
    auto watcher = co_await LoopWatcher<CacheTargets>::create(std::move(targets));
    // Releases the entity with the requests recorded in the selection when the pass was chosen,
    // not with whatever the targets hold by the time it ends.
    auto complete = [](CacheTargets& t, const Selection& pass, const Result<void>& outcome) {
        return t.release_target(pass.entity, outcome, pass.requests);
    };
    // A lambda coroutine reads its captures through the closure, not from its own frame. The
    // closure and what it refers to must stay alive while a body runs, which holds because
    // query_stage keeps them while it awaits the loop.
    auto body = [&app, &channel](Selection selection) -> rt::Task<Result<void>> {
        const std::string entity = to_string(selection.entity);
        auto paused = app->meta_cache_manager(app)->paused.subscribe();
        // A factory instead of a task: a dropped coroutine cannot be resumed, so each call builds
        // a new query_work that starts from the beginning. The selection is captured by value and
        // stays the same for each of them.
        auto make_work = [&app, selection, &channel] { return query_work<Cacher>(app, selection, channel); };
        std::string paused_line =
            "Remote " + std::string(Cacher::kPlatform) + " mod caching paused for " + entity + " - waiting for unpause";
        std::string resumed_line =
            "Remote " + std::string(Cacher::kPlatform) + " mod caching unpaused for " + entity + " - resuming";
        co_return co_await run_pausable(std::move(paused), make_work, std::move(paused_line), std::move(resumed_line));
    };
    co_await loop_interrupt(std::move(watcher), complete, body);
}

// Handles one message at a time, so the saves of one platform do not overlap, and icons are asked
// for only after the bundle in the same message has been saved.
template <class Cacher>
rt::Task<void> save_stage(AppHandle app, typename BundleChannel<typename Cacher::Bundle>::Receiver receiver,
                          IconTarget icon_target, UpdateNotifier notifier) {
    for (;;) {
        auto message = co_await receiver.recv();
        // An empty receive means that the senders are gone; it is the only way out of the loop.
        if (!message) co_return;
        if (message->bundle) {
            TLOG_DEBUG("tarnel_app::managers::metadata::cache", "Saving {} mod cache update bundle for {}",
                       Cacher::kPlatform, to_string(message->entity));
            auto saving = Cacher::save_batch(app, message->entity, std::move(*message->bundle));
            co_await std::move(saving);
            // Sent after the save because it lets the waiting pass go on. The send result is
            // ignored: if the pass was dropped, there is no receiver left.
            if (message->completion) (void)message->completion->send(Fired{});
            notifier.notify();
        }
        // Stands outside the bundle check, so a message without a bundle can still ask for icons.
        if (message->icon_flag) co_await icon_target.send(message->entity);
    }
}

template <class Cacher>
rt::Task<void> icon_stage(AppHandle app, IconTarget icon_target, UpdateNotifier notifier) {
    auto watcher = co_await LoopWatcher<std::optional<CacheEntityId>>::create(std::move(icon_target));
    // Leaves the entity as it is and returns false whatever the outcome, unlike the query stage,
    // which releases its target.
    auto complete = [](std::optional<CacheEntityId>&, const Selection&, const Result<void>&) { return false; };
    auto body = [&app, &notifier](Selection selection) -> rt::Task<Result<void>> {
        TLOG_INFO("tarnel_app::managers::metadata::cache", "Starting {} mod icon caching for {}", Cacher::kPlatform,
                  to_string(selection.entity));
        co_await Cacher::cache_icons(app, selection.entity, notifier);
        TLOG_INFO("tarnel_app::managers::metadata::cache", "Completed {} mod icon caching for {}", Cacher::kPlatform,
                  to_string(selection.entity));
        co_return Result<void>();
    };
    co_await loop_interrupt(std::move(watcher), complete, body);
}

}  // namespace pipeline_detail

// Never returns while the service runs.
template <class Cacher>
rt::Task<void> cache_modplatform(AppHandle app, TargetsNotify targets, UpdateNotifier notifier) {
    auto [sender, receiver] = BundleChannel<typename Cacher::Bundle>::channel(std::size_t{4096});
    // Starts empty, so there is no entity to fetch icons for until the save stage sends one
    // through its clone.
    IconTarget icon_target{std::nullopt};
    std::vector<rt::Task<void>> stages;
    // Takes the sender by reference. It stays in this frame until run_at_most returns, which also
    // keeps the channel open for the save stage.
    stages.push_back(pipeline_detail::query_stage<Cacher>(app, std::move(targets), sender));
    stages.push_back(pipeline_detail::save_stage<Cacher>(app, std::move(receiver), icon_target.clone(), notifier));
    stages.push_back(pipeline_detail::icon_stage<Cacher>(app, icon_target.clone(), notifier));
    // The limit has to match the number of stages. With 2, the icon stage could not start before
    // one of the two long-running loops ahead of it ended.
    co_await rt::run_at_most(3, std::move(stages));
}

}  // namespace tarnel::metadata_loops
