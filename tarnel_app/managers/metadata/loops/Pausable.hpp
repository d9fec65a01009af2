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
    for (;;) {
        if (paused.borrow_and_update() == value) co_return;
        if (!(co_await paused.changed()).ok()) {
            // The flag's owner is gone: it never changes again.
            co_await rt::sleep(std::chrono::hours(24 * 365));
        }
    }
}

// `work()` makes a fresh attempt; `paused_line` and `resumed_line` are logged
// around each pause.
template <class MakeWork>
rt::Task<Result<void>> run_pausable(rt::Watch<bool>::Receiver paused, MakeWork work, std::string paused_line,
                                    std::string resumed_line) {
    for (;;) {
        auto raced = co_await rt::race(work(), wait_for_pause(paused, true));
        if (raced.index() == 0) co_return std::move(std::get<0>(raced));
        TLOG_INFO("tarnel_app::managers::metadata::cache", "{}", paused_line);
        co_await wait_for_pause(paused, false);
        TLOG_INFO("tarnel_app::managers::metadata::cache", "{}", resumed_line);
    }
}

}  // namespace tarnel::metadata
