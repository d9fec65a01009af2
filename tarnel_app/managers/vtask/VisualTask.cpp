/*
 * Keeps the state of a watched operation and turns it into the snapshot the UI shows. Subtask
 * handles write into their own watch cells and the task keeps the receiving ends, so a snapshot
 * reads the last state even after a handle is gone. Copies of a task share all state through
 * pointers, but one object at most is the owner, and only the owner can end the task. Changes to
 * subtasks and end states are stored first and notified after, so a woken reader finds them in
 * place.
 */
#include "tarnel_app/managers/vtask/VisualTask.hpp"

#include <algorithm>

#include "tarnel_core/log/Logger.hpp"

namespace tarnel::vtask {
namespace {

constexpr std::string_view kVisualTaskLog = "tarnel_app::managers::vtask";

// A download is finished by its flag alone: 10 of 10 bytes without the flag is still unfinished.
// Items are finished by count, so 0 of 0 is finished.
bool finished(const SubtaskProgress& p) {
    if (auto* d = std::get_if<DownloadProgress>(&p)) return d->complete;
    if (auto* i = std::get_if<ItemProgress>(&p)) return i->current >= i->total;
    return std::get<OpaqueProgress>(p).complete;
}

// Within 0 to 1: a finished subtask is whole, an unfinished one without a total is not begun.
float ratio(const SubtaskProgress& p) {
    if (finished(p)) return 1.0f;
    auto part = [](std::uint32_t done, std::uint32_t total) {
        if (total == 0) return 0.0f;
        // Caps a count that ran past its total.
        return std::min(1.0f, static_cast<float>(done) / static_cast<float>(total));
    };
    if (auto* d = std::get_if<DownloadProgress>(&p)) return part(d->downloaded, d->total);
    if (auto* i = std::get_if<ItemProgress>(&p)) return part(i->current, i->total);
    return 0.0f;
}

// Sums are made in 64 bits and cut here: 5000000000 bytes show as 4294967295 instead of wrapping
// round.
std::uint32_t saturated(std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX)); }

domain::SubtaskSnapshotProgress shown(const SubtaskProgress& p) {
    if (auto* d = std::get_if<DownloadProgress>(&p))
        return domain::DownloadSnapshot{std::min(d->downloaded, d->total), d->total};
    if (auto* i = std::get_if<ItemProgress>(&p)) return domain::ItemSnapshot{i->current, i->total};
    return domain::OpaqueSnapshot{};
}

}  // namespace

// The result is ignored because the change is already in the subtask's cell, where the next
// snapshot reads it.
void Subtask::notify() { (void)notify_->send(NotifyState::Update); }

// `started` makes the subtask eligible for the active list and exempts it from `skip_unstarted`.
// The other updates here leave it alone.
void Subtask::update_progress(SubtaskProgress progress) {
    update([&](SubtaskData& d) {
        d.started = true;
        d.progress = progress;
    });
}

// The byte counts stay as last reported: stopped at 40 of 100, the subtask counts whole in the
// fraction but adds only 40 to the task's bytes.
void Subtask::complete_download() {
    update([](SubtaskData& d) {
        if (auto* dl = std::get_if<DownloadProgress>(&d.progress)) dl->complete = true;
        else d.progress = OpaqueProgress{true};
    });
}

void Subtask::complete_items() {
    update([](SubtaskData& d) {
        if (auto* item = std::get_if<ItemProgress>(&d.progress)) item->current = item->total;
        else d.progress = OpaqueProgress{true};
    });
}

void Subtask::set_weight(float weight) {
    update([&](SubtaskData& d) { d.weight = weight; });
}


// Goes through the private constructor because the channel comes as a pair and both halves must be
// stored.
VisualTask::VisualTask(domain::Translation title)
    : VisualTask(std::move(title), rt::Watch<NotifyState>::channel(NotifyState::Update)) {}

VisualTask::VisualTask(domain::Translation title, NotifyChannel channel)
    : data_(std::make_shared<SharedData>()),
      notify_rx_(std::move(channel.second)),
      notify_tx_(std::make_shared<NotifySender>(std::move(channel.first))),
      subtasks_(std::make_shared<SubtaskList>()),
      file_sets_(std::make_shared<std::atomic<std::uint32_t>>(0)),
      finished_(std::make_shared<std::atomic<bool>>(false)),
      owner_(true) {
    data_->lock()->title = std::move(title);
}

VisualTask::VisualTask(const VisualTask& other)
    : data_(other.data_),
      notify_rx_(other.notify_rx_),
      notify_tx_(other.notify_tx_),
      subtasks_(other.subtasks_),
      file_sets_(other.file_sets_),
      finished_(other.finished_),
      owner_(false) {}

// Copies the shared pointers and hands over only the ownership, so the source stays usable as a
// plain copy and its destructor does nothing.
VisualTask::VisualTask(VisualTask&& other) noexcept
    : data_(other.data_),
      notify_rx_(other.notify_rx_),
      notify_tx_(other.notify_tx_),
      subtasks_(other.subtasks_),
      file_sets_(other.file_sets_),
      finished_(other.finished_),
      owner_(std::exchange(other.owner_, false)) {}

VisualTask::~VisualTask() {
    if (!owner_) return;
    // Neither completed nor failed: the operation was abandoned.
    TLOG_WARN(kVisualTaskLog, "VisualTask owner dropped without completing, marking it failed");
    mark_failed(Error::msg("the operation ended before it completed"));
}

Subtask VisualTask::subtask(domain::Translation title, FileSet files) {
    SubtaskData initial;
    initial.title = std::move(title);
    initial.files = files;
    auto [tx, rx] = rt::Watch<SubtaskData>::channel(std::move(initial));
    // The order of the cells matters: `skip_unstarted` marks them by position. Adding one sends no
    // notification.
    subtasks_->lock()->cells.push_back(std::move(rx));
    return Subtask(notify_tx_, std::move(tx));
}

// Ids start at 1, since 0 is the default that means no shared set. Relaxed order is enough, as the
// numbers only have to differ.
FileSet VisualTask::file_set() { return FileSet{file_sets_->fetch_add(1, std::memory_order_relaxed) + 1}; }

void VisualTask::skip_unstarted() {
    {
        auto list = subtasks_->lock();
        // Stores a count instead of changing the cells. With three subtasks now, a fourth added
        // later is not skipped, and one of the three that starts after all shows its real
        // progress.
        list->skipped = list->cells.size();
    }
    notify(NotifyState::Update);
}

void VisualTask::notify(NotifyState state) { (void)notify_tx_->send(state); }

void VisualTask::complete() && {
    if (!owner_) return;
    owner_ = false;
    TLOG_INFO(kVisualTaskLog, "VisualTask owner dropped, sending Drop notification");
    // Must be set before the notification, so that whoever wakes on `Drop` already gets a finished
    // snapshot.
    finished_->store(true);
    notify(NotifyState::Drop);
}

void VisualTask::fail(Error error) && {
    if (!owner_) return;
    owner_ = false;
    mark_failed(std::move(error));
}

void VisualTask::mark_failed(Error error) {
    owner_ = false;
    {
        auto data = data_->lock();
        // Logs before the next line moves the error away, and under the lock because it reads the
        // title.
        TLOG_EVENT_ERROR(kVisualTaskLog, {log::msg("task failed: {}", data->title.debug_text()), {"error", log::Display{error.debug()}}});
        data->progress = domain::ProgressFailed{std::move(error)};
    }
    // Sent after the lock is released, so a reader it wakes can take the lock for a snapshot.
    notify(NotifyState::Update);
}

bool VisualTask::is_failed() const {
    return std::holds_alternative<domain::ProgressFailed>(data_->lock()->progress);
}

domain::Task VisualTask::make_domain_task(VisualTaskId id) const {
    domain::Task task;
    task.id = id;
    {
        auto data = data_->lock();
        task.name = data->title;
        task.progress = data->progress;
    }
    // Works on copies, so the sums below run without the list's lock. Title and progress were read
    // under another lock, so a change in between may show in one part only.
    std::vector<SubtaskData> subs;
    {
        auto list = subtasks_->lock();
        subs.reserve(list->cells.size());
        for (const auto& cell : list->cells) {
            subs.push_back(cell.borrow());
            // The size after the push is the cell's position counted from 1: with `skipped` at 2,
            // the first two cells qualify. Only the copy is altered.
            if (subs.size() <= list->skipped && !subs.back().started) subs.back().progress = OpaqueProgress{true};
        }
    }

    // Bytes: a set of files counts as much as the furthest of its subtasks.
    struct SetBytes {
        FileSet files;
        std::uint64_t downloaded = 0, total = 0;
    };
    std::vector<SetBytes> sets;
    std::uint64_t downloaded = 0, total = 0;
    for (const auto& s : subs) {
        const auto* d = std::get_if<DownloadProgress>(&s.progress);
        if (!d) continue;
        const std::uint32_t done = std::min(d->downloaded, d->total);
        if (s.files == FileSet{}) {
            downloaded += done;
            total += d->total;
            continue;
        }
        auto set = std::find_if(sets.begin(), sets.end(), [&](const SetBytes& b) { return b.files == s.files; });
        if (set == sets.end()) set = sets.insert(sets.end(), SetBytes{s.files});
        // A check pass at 100 of 100 and a download at 30 of 100 over the same set give 100 of
        // 100, not 130 of 200. The two maxima are taken separately.
        set->downloaded = std::max<std::uint64_t>(set->downloaded, done);
        set->total = std::max<std::uint64_t>(set->total, d->total);
    }
    for (const auto& set : sets) {
        downloaded += set.downloaded;
        total += set.total;
    }
    task.downloaded = saturated(downloaded);
    task.download_total = saturated(total);
    // An indeterminate or failed task keeps its stored progress; only a known one gets a computed
    // fraction, which is 0 without subtasks.
    if (std::holds_alternative<domain::ProgressKnown>(task.progress)) {
        // Weights of 0 or below count nothing; with none above 0 every subtask weighs the same.
        float weights = 0.0f;
        for (const auto& s : subs) weights += std::max(0.0f, s.weight);
        float value = 0.0f;
        if (!subs.empty()) {
            for (const auto& s : subs) {
                // Weights 3, 1 and -2 add up to 4. With the first half done and the second
                // finished, the value is 0.75 * 0.5 + 0.25 * 1 = 0.625.
                const float weight = weights > 0.0f ? std::max(0.0f, s.weight) / weights : 1.0f / static_cast<float>(subs.size());
                value += weight * ratio(s.progress);
            }
        }
        // Rounding in the shares could push the sum slightly above 1.
        task.progress = domain::ProgressKnown{std::min(1.0f, value)};
    }
    // Comes after the computed values to override them, and returns before the active list is
    // filled.
    if (finished_->load()) {
        task.finished = true;
        task.progress = domain::ProgressKnown{1.0f};
        task.downloaded = task.download_total;
        return task;
    }
    for (const auto& s : subs)
        if (s.started && !finished(s.progress)) task.active_subtasks.push_back({s.title, shown(s.progress)});
    return task;
}

}  // namespace tarnel::vtask
