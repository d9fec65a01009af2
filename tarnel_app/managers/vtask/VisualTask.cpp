#include "tarnel_app/managers/vtask/VisualTask.hpp"

#include "tarnel_core/log/Logger.hpp"

namespace tarnel::vtask {
namespace {

constexpr std::string_view kVisualTaskLog = "tarnel_app::managers::vtask";

bool finished(const SubtaskProgress& p) {
    if (auto* d = std::get_if<DownloadProgress>(&p)) return d->complete;
    if (auto* i = std::get_if<ItemProgress>(&p)) return i->current >= i->total;
    return std::get<OpaqueProgress>(p).complete;
}

float ratio(const SubtaskProgress& p) {
    if (auto* d = std::get_if<DownloadProgress>(&p))
        return static_cast<float>(d->downloaded) / static_cast<float>(d->total);
    if (auto* i = std::get_if<ItemProgress>(&p)) return static_cast<float>(i->current) / static_cast<float>(i->total);
    return std::get<OpaqueProgress>(p).complete ? 1.0f : 0.0f;
}

domain::SubtaskSnapshotProgress shown(const SubtaskProgress& p) {
    if (auto* d = std::get_if<DownloadProgress>(&p)) return domain::DownloadSnapshot{d->downloaded, d->total};
    if (auto* i = std::get_if<ItemProgress>(&p)) return domain::ItemSnapshot{i->current, i->total};
    return domain::OpaqueSnapshot{};
}

}  // namespace

void Subtask::notify() { (void)notify_->send(NotifyState::Update); }

void Subtask::update_progress(SubtaskProgress progress) {
    update([&](SubtaskData& d) {
        d.started = true;
        d.progress = progress;
    });
}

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

VisualTask::VisualTask(domain::Translation title)
    : VisualTask(std::move(title), rt::Watch<NotifyState>::channel(NotifyState::Update)) {}

VisualTask::VisualTask(domain::Translation title, NotifyChannel channel)
    : data_(std::make_shared<SharedData>()),
      notify_rx_(std::move(channel.second)),
      notify_tx_(std::make_shared<NotifySender>(std::move(channel.first))),
      subtasks_(std::make_shared<SubtaskList>()),
      owner_(true) {
    data_->lock()->title = std::move(title);
}

VisualTask::VisualTask(const VisualTask& other)
    : data_(other.data_),
      notify_rx_(other.notify_rx_),
      notify_tx_(other.notify_tx_),
      subtasks_(other.subtasks_),
      owner_(false) {}

VisualTask::VisualTask(VisualTask&& other) noexcept
    : data_(other.data_),
      notify_rx_(other.notify_rx_),
      notify_tx_(other.notify_tx_),
      subtasks_(other.subtasks_),
      owner_(std::exchange(other.owner_, false)) {}

VisualTask::~VisualTask() {
    if (!owner_) return;
    // Neither completed nor failed: the operation was abandoned.
    TLOG_WARN(kVisualTaskLog, "VisualTask owner dropped without completing, marking it failed");
    mark_failed(Error::msg("the operation ended before it completed"));
}

Subtask VisualTask::subtask(domain::Translation title) {
    SubtaskData initial;
    initial.title = std::move(title);
    auto [tx, rx] = rt::Watch<SubtaskData>::channel(std::move(initial));
    subtasks_->lock()->push_back(std::move(rx));
    return Subtask(notify_tx_, std::move(tx));
}

void VisualTask::notify(NotifyState state) { (void)notify_tx_->send(state); }

void VisualTask::complete() && {
    if (!owner_) return;
    owner_ = false;
    TLOG_INFO(kVisualTaskLog, "VisualTask owner dropped, sending Drop notification");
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
        TLOG_EVENT_ERROR(kVisualTaskLog, {log::msg("task failed: {}", data->title.debug_text()), {"error", log::Display{error.debug()}}});
        data->progress = domain::ProgressFailed{std::move(error)};
    }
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
    std::vector<SubtaskData> subs;
    {
        auto cells = subtasks_->lock();
        subs.reserve(cells->size());
        for (const auto& cell : *cells) subs.push_back(cell.borrow());
    }

    for (const auto& s : subs) {
        if (auto* d = std::get_if<DownloadProgress>(&s.progress)) {
            task.downloaded += d->downloaded;
            task.download_total += d->total;
        }
    }
    if (std::holds_alternative<domain::ProgressKnown>(task.progress)) {
        float weights = -0.0f;
        for (const auto& s : subs) weights += s.weight;
        float value = -0.0f;
        for (const auto& s : subs) value += (s.weight / weights) * ratio(s.progress);
        task.progress = domain::ProgressKnown{value};
    }
    for (const auto& s : subs)
        if (s.started && !finished(s.progress)) task.active_subtasks.push_back({s.title, shown(s.progress)});
    return task;
}

}  // namespace tarnel::vtask
