#pragma once
// Runs a piece of work while a cache cleanup holds the runtime's shared
// folders, as a running cleanup does, to show that the work keeps out of
// `temp` until the cleanup has ended.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_scheduler/TaskGroup.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::testing {

struct UnderCleanup {
    bool waited = false;  // unfinished, with nothing in `temp`, while the cleanup held the folders
    std::string outcome;  // the work's outcome once the cleanup had ended ("" for success)
};

// `work` returns "" on success, otherwise what went wrong; `run` awaits a task
// from the test thread (the fixture's runner).
template <class Run>
UnderCleanup run_under_cleanup(Run&& run, AppHandle app, rt::Task<std::string> work,
                               std::chrono::milliseconds hold = std::chrono::seconds(1)) {
    return run([](AppHandle app, rt::Task<std::string> work, std::chrono::milliseconds hold) -> rt::Task<UnderCleanup> {
        UnderCleanup out;
        std::string busy;
        auto claim = app->settings_manager(app)->runtime_work.try_claim(app, busy);
        if (!claim) {
            out.outcome = "the cleanup could not claim the folders: " + busy + " runs";
            co_return out;
        }
        std::optional<std::string> result;
        rt::TaskGroup group;
        group.spawn([](rt::Task<std::string> w, std::optional<std::string>& r) -> rt::Task<void> {
            r = co_await std::move(w);
        }(std::move(work), result));
        co_await rt::sleep(hold);
        const auto temp = app->runtime_path / "temp";
        std::error_code ec;
        out.waited = !result && (!std::filesystem::exists(temp, ec) || std::filesystem::is_empty(temp, ec));
        claim.reset();
        co_await group.wait();
        out.outcome = result.value_or("the work did not end");
        co_return out;
    }(std::move(app), std::move(work), hold));
}

}  // namespace tarnel::testing
