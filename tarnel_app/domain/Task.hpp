#pragma once
// Read-only snapshot of a visual task, computed from its live state.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <boost/describe/class.hpp>

#include "tarnel_app/domain/Translation.hpp"
#include "tarnel_core/error/Error.hpp"

namespace tarnel::domain {

using VisualTaskId = std::int32_t;

// Overall progress of a task.
struct ProgressIndeterminate {};
struct ProgressKnown {
    float value = 0.0f;  // recomputed from the subtasks for every snapshot
};
BOOST_DESCRIBE_STRUCT(ProgressKnown, (), (value))
struct ProgressFailed {
    Error error;  // shared with the task
};
using TaskProgress = std::variant<ProgressIndeterminate, ProgressKnown, ProgressFailed>;

// A subtask's progress as shown (without the completion flags).
struct DownloadSnapshot {
    std::uint32_t downloaded = 0;
    std::uint32_t total = 0;
};
BOOST_DESCRIBE_STRUCT(DownloadSnapshot, (), (downloaded, total))
struct ItemSnapshot {
    std::uint32_t current = 0;
    std::uint32_t total = 0;
};
BOOST_DESCRIBE_STRUCT(ItemSnapshot, (), (current, total))
struct OpaqueSnapshot {};
using SubtaskSnapshotProgress = std::variant<DownloadSnapshot, ItemSnapshot, OpaqueSnapshot>;

struct Subtask {
    domain::Translation name;
    SubtaskSnapshotProgress progress;
};
BOOST_DESCRIBE_STRUCT(Subtask, (), (name, progress))

struct Task {
    VisualTaskId id = 0;
    domain::Translation name;
    TaskProgress progress;
    std::uint32_t downloaded = 0;      // sum over download subtasks (wraps)
    std::uint32_t download_total = 0;  // sum over download subtasks (wraps)
    std::vector<Subtask> active_subtasks;
    // Completed by its owner: shown whole until the registry lets it go (not on the wire).
    bool finished = false;
};
BOOST_DESCRIBE_STRUCT(Task, (), (id, name, progress, downloaded, download_total, active_subtasks, finished))

}  // namespace tarnel::domain
