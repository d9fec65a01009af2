#pragma once
// A pass raced against the pause flag: when a game starts, the work is dropped
// where it is, and it starts over from its beginning once no game runs.

#include <functional>
#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::metadata {

inline rt::Task<void> wait_for_pause(rt::Watch<bool>::Receiver& paused, bool value) {
    while (paused.borrow_and_update() != value) {
        auto changing = paused.changed();
        auto changed = co_await std::move(changing);
        if (!changed.ok()) {
            // The flag's owner is gone: it never changes again.
            auto forever = rt::sleep(std::chrono::hours(24 * 365));
            co_await std::move(forever);
        }
    }
}

// `work()` makes a fresh attempt; `paused_line` and `resumed_line` are logged
// around each pause.
template <class MakeWork>
rt::Task<Result<void>> run_pausable(rt::Watch<bool>::Receiver paused, MakeWork work, std::string paused_line,
                                    std::string resumed_line) {
    for (;;) {
        auto attempt = work();
        auto pausing = wait_for_pause(paused, true);
        auto raced = co_await rt::race(std::move(attempt), std::move(pausing));
        if (raced.index() == 0) co_return std::move(std::get<0>(raced));
        TLOG_INFO("tarnel_app::managers::metadata::cache", "{}", paused_line);
        co_await wait_for_pause(paused, false);
        TLOG_INFO("tarnel_app::managers::metadata::cache", "{}", resumed_line);
    }
}

}  // namespace tarnel::metadata
