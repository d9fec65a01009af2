#pragma once
// A long operation the UI can watch: a title, weighted subtasks with their own
// progress, and an end state. The operation owns the `VisualTask`; subtask
// handles may be updated from any thread. The overall progress is never stored:
// it is computed from the subtasks when a snapshot is taken.
//
//   VisualTask task(Translation::instance_task_launch(name));
//   Subtask files = task.subtask(Translation::of<TranslationKey::InstanceTaskLaunchDownloadFiles>());
//   task.edit([](TaskData& d) { d.progress = ProgressKnown{}; });
//   co_await tasks.spawn_task(app, task);
//   files.update_progress(ItemProgress{3, 10});
//   ...
//   task.complete();            // success: shown finished for a moment, then gone
//   std::move(task).fail(err);  // failure: it stays until dismissed
//
// An owner that goes away without `complete` or `fail` (an exception, an early
// return) marks the task failed, so an abandoned operation never looks finished.
//
// What a snapshot shows adds up: a finished subtask counts whole in the
// fraction (a check that stopped at the first missing file is done), an
// unfinished one with a total of 0 counts nothing, so the fraction is always
// within 0 to 1 and reaches 1 when every subtask is finished or skipped. The
// task's bytes are those of its download subtasks, each file counted once:
// subtasks over the same files (a check pass and the download pass after it)
// share a `FileSet`, and the set counts as much as the furthest of them.
//
// A completed task is whole in every snapshot taken after `complete`,
// whatever its subtasks show (a step left out, the last bytes not reported
// yet): its fraction is 1, its bytes are its total and no subtask is active,
// so that the last state the UI sees of a task that succeeded is its end.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "tarnel_app/domain/Translation.hpp"
#include "tarnel_app/domain/Task.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Locked.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::vtask {

using domain::VisualTaskId;

// The value of a task's notification cell.
enum class NotifyState : std::uint8_t {
    Update = 0,  // something in the task changed
    Drop = 1,    // the owner completed the task
};

struct TaskData {
    domain::TaskProgress progress = domain::ProgressIndeterminate{};
    domain::Translation title;
};

struct DownloadProgress {
    std::uint32_t downloaded = 0;
    std::uint32_t total = 0;
    bool complete = false;
};
struct ItemProgress {
    std::uint32_t current = 0;
    std::uint32_t total = 0;
};
struct OpaqueProgress {
    bool complete = false;
};
using SubtaskProgress = std::variant<DownloadProgress, ItemProgress, OpaqueProgress>;

// Download subtasks of one task whose bytes are of the same files. Made by
// `VisualTask::file_set`; the default is a set of the subtask's own.
struct FileSet {
    std::uint32_t id = 0;
    bool operator==(const FileSet&) const = default;
};

struct SubtaskData {
    domain::Translation title;
    SubtaskProgress progress = OpaqueProgress{};
    float weight = 1.0f;   // share in the overall progress; 0 or below counts nothing
    bool started = false;  // set by the first update_progress
    FileSet files;
};

// A handle to one subtask. Dropping it keeps the subtask's last state in the task.
class Subtask {
public:
    Subtask(Subtask&&) noexcept = default;
    Subtask& operator=(Subtask&&) noexcept = default;

    // Applies `change(SubtaskData&)` (a retitle, for example).
    template <class F>
    void update(F&& change) {
        cell_.send_modify(std::forward<F>(change));
        notify();
    }
    void update_progress(SubtaskProgress progress);
    // Download: sets its completion flag; anything else becomes opaque complete.
    void complete_download();
    // Item: current becomes total; anything else becomes opaque complete.
    void complete_items();
    void set_weight(float weight);

private:
    friend class VisualTask;
    using NotifySender = rt::Watch<NotifyState>::Sender;
    Subtask(std::shared_ptr<NotifySender> notify, rt::Watch<SubtaskData>::Sender cell)
        : notify_(std::move(notify)), cell_(std::move(cell)) {}
    void notify();

    std::shared_ptr<NotifySender> notify_;
    rt::Watch<SubtaskData>::Sender cell_;
};

class VisualTask {
public:
    explicit VisualTask(domain::Translation title);
    // A copy shares everything but ownership: dropping it never ends the task.
    VisualTask(const VisualTask& other);
    VisualTask(VisualTask&& other) noexcept;
    VisualTask& operator=(const VisualTask&) = delete;
    VisualTask& operator=(VisualTask&&) = delete;
    ~VisualTask();

    Subtask subtask(domain::Translation title, FileSet files = {});
    // A new set of files that several subtasks count bytes of.
    FileSet file_set();
    // The operation got past the steps it did not need: every subtask that has
    // not started counts as done (and, unless it starts later, never shows as
    // active).
    void skip_unstarted();

    // Applies `change(TaskData&)`; sends no notification. The change must not block.
    template <class F>
    void edit(F&& change) {
        data_->with(std::forward<F>(change));
    }

    // Success: the task shows finished; the registry removes it shortly after.
    void complete() &&;
    // Failure: the task stays, showing `error`, until the user dismisses it.
    void fail(Error error) &&;

    domain::Task make_domain_task(VisualTaskId id) const;

    bool is_owner() const { return owner_; }
    bool is_failed() const;
    // Set by `complete`, before its notification; shared by every copy.
    std::shared_ptr<const std::atomic<bool>> finished_flag() const { return finished_; }
    // A new receiver of the notification cell, from this copy's last-seen version.
    rt::Watch<NotifyState>::Receiver notifications() const { return notify_rx_; }

private:
    using SharedData = rt::Locked<TaskData>;
    struct SubtaskCells {
        std::vector<rt::Watch<SubtaskData>::Receiver> cells;
        std::size_t skipped = 0;  // the cells before this that have not started are skipped steps
    };
    using SubtaskList = rt::Locked<SubtaskCells>;
    using NotifySender = rt::Watch<NotifyState>::Sender;
    using NotifyChannel = std::pair<NotifySender, rt::Watch<NotifyState>::Receiver>;

    VisualTask(domain::Translation title, NotifyChannel channel);
    void notify(NotifyState state);
    void mark_failed(Error error);

    std::shared_ptr<SharedData> data_;
    rt::Watch<NotifyState>::Receiver notify_rx_;
    std::shared_ptr<NotifySender> notify_tx_;
    std::shared_ptr<SubtaskList> subtasks_;
    std::shared_ptr<std::atomic<std::uint32_t>> file_sets_;
    std::shared_ptr<std::atomic<bool>> finished_;
    bool owner_;
};

}  // namespace tarnel::vtask
