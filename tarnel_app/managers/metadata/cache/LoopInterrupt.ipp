#pragma once
// The selection loop shared by the local caching loop and the platform pipelines.

#include "tarnel_scheduler/Race.hpp"

namespace tarnel::metadata {

template <class T, class Complete, class Body>
rt::Task<void> loop_interrupt(LoopWatcher<T> watcher, Complete complete, Body body) {
    std::optional<Selection> pending;
    for (;;) {
        if (!pending) pending = co_await watcher.next();
        Selection current = *pending;
        pending.reset();
        // The interrupt watcher: returns the first selection of another entity;
        // a fresh selection of the same entity schedules one more pass.
        auto interrupt = [](LoopWatcher<T>& w, CacheEntityId entity, std::optional<Selection>& again) -> rt::Task<Selection> {
            for (;;) {
                Selection s = co_await w.next();
                if (s.entity != entity) co_return s;
                again = s;
            }
        };
        auto pass = body(current);
        auto interrupting = interrupt(watcher, current.entity, pending);
        auto raced = co_await rt::race(std::move(pass), std::move(interrupting));
        if (raced.index() == 1) {
            pending = std::get<1>(raced);
            continue;
        }
        Result<void> outcome = std::move(std::get<0>(raced));
        // Requests of the entity made during the pass are left to another pass;
        // it runs even when the interrupt watcher missed them.
        std::optional<Selection> again;
        auto completing = [&](T& value) {
            const bool changed = complete(value, current, outcome);
            auto left = select_of(static_cast<const T&>(value));
            if (left && left->entity == current.entity && left->requests > current.requests) again = left;
            return changed;
        };
        co_await watcher.notify().send_modify(std::move(completing));
        if (!pending) pending = again;
    }
}

}  // namespace tarnel::metadata
