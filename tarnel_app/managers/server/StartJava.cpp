/*
 * Chooses the Java for a server's start and shows its download while that runs. choose_java races
 * the search against the cancellation token; the search reports its steps through a ChildProgress,
 * whose handler passes them to a JavaDownloadTask. That object makes its visual task on the first
 * step that is not Idle and keeps it until end settles it. The race, the finish of the progress
 * and end run in that order, because end uses up the task that show updates.
 */
#include "tarnel_app/managers/server/StartJava.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_scheduler/ChildProgress.hpp"
#include "tarnel_scheduler/Race.hpp"

namespace tarnel::server {
namespace {

// The visual task of a start's Java download, made at the download's first
// step (a start that finds its Java shows none), titled with the UI's key of
// a Java download.
class JavaDownloadTask {
public:
    explicit JavaDownloadTask(AppHandle app) : app_(std::move(app)) {}

    // Takes the step by value: the coroutine can suspend while the task registers, and its own
    // copy lives on in its frame.
    rt::Task<void> show(java::Step step) {
        using Kind = java::Step::Kind;
        using Key = domain::TranslationKey;
        if (step.kind == Kind::Idle) co_return;
        if (!task_) {
            task_.emplace(domain::Translation::of<Key::InstanceTaskLaunchDownloadJava>());
            download_.emplace(task_->subtask(domain::Translation::of<Key::InstanceTaskLaunchDownloadJava>()));
            extract_.emplace(task_->subtask(domain::Translation::of<Key::InstanceTaskLaunchExtractJava>()));
            task_->edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
            auto registering = vtask::spawn_task(app_->visual_task_manager(app_), *task_);
            (void)co_await std::move(registering);
        }
        // Caps a 64-bit count at the 32-bit maximum instead of wrapping: 5000000000 becomes
        // 4294967295. The finished flag below compares the uncapped counts, so 4500000000 of
        // 5000000000 is not finished although both cap alike.
        const auto low32 = [](std::uint64_t v) {
            return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
        };
        switch (step.kind) {
            case Kind::Idle: break;
            case Kind::Downloading:
                download_->update_progress(
                    vtask::DownloadProgress{low32(step.done), low32(step.total), step.done >= step.total});
                break;
            case Kind::Extracting:
                download_->update_progress(vtask::OpaqueProgress{true});
                extract_->update_progress(vtask::ItemProgress{low32(step.done), low32(step.total)});
                break;
            case Kind::Done:
                download_->update_progress(vtask::OpaqueProgress{true});
                extract_->update_progress(vtask::OpaqueProgress{true});
                break;
        }
    }

    // A Java found, or a start cancelled, completes the task; an error fails it.
    void end(const Result<std::string>& java, bool cancelled) {
        if (!task_) return;
        // A cancelled start arrives here with an error in `java`, so the flag is what keeps it
        // from being shown as failed.
        if (java.ok() || cancelled) std::move(*task_).complete();
        else std::move(*task_).fail(java.error());
    }

private:
    AppHandle app_;
    // Empty until the first step other than Idle; the two subtasks are made together with it, so a
    // check of task_ covers all three.
    std::optional<vtask::VisualTask> task_;
    std::optional<vtask::Subtask> download_, extract_;
};

}  // namespace

Error start_cancelled() { return Error::msg("The server's start was cancelled"); }

rt::Task<Result<std::string>> choose_java(AppHandle app, db::server::Data row, rt::CancellationToken cancel) {
    auto view = std::make_shared<JavaDownloadTask>(app);
    auto show = [view](const java::Step& step) { return view->show(step); };
    rt::ChildProgress<java::Step> progress(java::Step::Idle, std::move(show), {}, "server java progress");
    auto choosing = java::find_java_for_server_version(app->java_manager(app), row.game_version, row.modloader_type,
                                                       progress.sink());
    auto racing = rt::race(std::move(choosing), cancel.cancelled());
    auto outcome = co_await std::move(racing);
    (void)co_await progress.finish();  // showing never fails
    // Index 1 is the token's side of the race; index 0 holds the search's result, which may itself
    // be an error.
    const bool cancelled = outcome.index() == 1;
    Result<std::string> java = cancelled ? Result<std::string>(start_cancelled()) : std::move(std::get<0>(outcome));
    view->end(java, cancelled);
    co_return java;
}

}  // namespace tarnel::server
