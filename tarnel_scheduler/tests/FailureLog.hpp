/*
 * Registers a hook that captures this object and stores each report as one "task: what" line. The
 * mutex guards the lines because reports can arrive on runtime threads while the test reads them.
 */
#pragma once
// Collects what the task failure hook receives while a test runs.

#include <mutex>
#include <string>
#include <vector>

#include "tarnel_scheduler/Task.hpp"

namespace tarnel::rt::test {

struct FailureLog {
    FailureLog() {
        set_task_failure_hook([this](const std::string& task, const std::string& what) {
            std::lock_guard lock(mutex);
            lines.push_back(task + ": " + what);
        });
    }
    // Unhooks first, since the hook points into this object.
    ~FailureLog() { set_task_failure_hook(nullptr); }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return lines.size();
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::move(lines);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

}  // namespace tarnel::rt::test
