#include "tarnel_app/managers/installer/ResourceInstaller.hpp"

#include <set>

#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/instance/InstallsInFlight.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/ChildProgress.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"
#include "tarnel_rt_path/RootDir.hpp"

namespace tarnel::installer {

using domain::InstanceId;
using instance::find_instance;
using instance::Instance;
using instance::InstanceId;
using instance::InstanceLeases;
using instance::InstanceManager;
using instance::InstanceWork;
using instance::is_plain_file_name;

namespace keys = instance::keys;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kInstallLog = "tarnel_app::managers::instance::installer";
constexpr auto kDownloadPause = std::chrono::milliseconds(30);

struct Replaced {
    std::string mod_id;
    std::optional<fs::path> path;  // its file, when its row could be read
    bool in_place = false;         // the new file takes the replaced file's own name
};

// One install run: what every step and background task of it shares.
struct Run {
    AppHandle app;
    InstanceId id;
    fs::path instance_dir;
    std::shared_ptr<instance::InstallsInFlight> installs;
    // The service's stop cancels the run through it and waits for the run's end.
    std::optional<rt::RunningJobs::Ticket> job;
    // Cancelled by a failure of the run, and with the job.
    rt::CancellationToken cancel;

    struct State {
        std::optional<vtask::VisualTask> task;
        std::set<std::string> visited;
        // The files this run created, and the one it replaced in place: removed,
        // or put back, when the run fails (domain/Rollback.hpp).
        domain::Rollback rollback;
        std::optional<Replaced> replaced;    // goes only once the whole run has succeeded
        std::size_t running = 0;             // background tasks not yet ended
        bool resolving = true;               // install_resource still starts tasks
        bool failed = false;
        bool finished = false;
        // Keeps the folder and version in place until the run has ended.
        InstanceLeases::Lease lease;
    };
    rt::Locked<State> state;  // never held across an await

    // Marks the run failed (the visual task shows the first error) and cancels its tasks.
    void fail(const Error& error) {
        auto locked = state.lock();
        if (locked->task) std::move(*locked->task).fail(error);
        locked->task.reset();
        locked->failed = true;
        cancel.cancel();
    }
};

// Ends the run once nothing of it runs any more, all of it or none: the file
// it replaces goes, then the run is committed and the visual task completes.
// Failure: the rollback, and the content cache is told about the files that
// went away.
rt::Task<void> finish(std::shared_ptr<Run> run) {
    std::optional<vtask::VisualTask> task;
    domain::Rollback rollback;
    std::optional<Replaced> replaced;
    InstanceLeases::Lease lease;
    bool failed = false;
    {
        auto state = run->state.lock();
        if (state->running > 0 || state->resolving || state->finished) co_return;
        state->finished = true;
        failed = state->failed;
        if (state->task) task.emplace(std::move(*state->task));
        state->task.reset();
        rollback.adopt(std::move(state->rollback));
        replaced = std::move(state->replaced);
        lease = std::move(state->lease);
    }
    // A file the new one replaces under another name goes before the run is
    // committed: when it cannot, the run fails and the new file goes instead.
    if (!failed && replaced && !replaced->in_place) {
        auto deleting = delete_mod(run->app->instance_manager(run->app), run->id, replaced->mod_id);
        auto deleted = co_await std::move(deleting);
        if (!deleted.ok()) {
            TLOG_ERROR(kInstallLog, "Error removing the replaced file after an install: {}", deleted.error().display_chain());
            if (task) std::move(*task).fail(std::move(deleted).error().context("Failed to remove the replaced file"));
            task.reset();
            failed = true;
        }
    }
    if (failed) {
        auto rolling_back = rollback.roll_back();
        co_await std::move(rolling_back);
        lease.release();
        co_await run->app->meta_cache_manager(run->app)->queue_caching(run->app, run->id);
        run->app->invalidate(keys::kGetInstanceMods, Json(run->id.value));
        co_return;
    }
    auto committing = rollback.commit();
    co_await std::move(committing);
    // Released before the task ends: whoever sees it ended may rename the instance.
    lease.release();
    if (task) std::move(*task).complete();
}

enum class Part { Resolution, Task };

// A part of the run has ended; the last one finishes the run.
rt::Task<void> part_ended(std::shared_ptr<Run> run, Part part) {
    {
        auto state = run->state.lock();
        if (part == Part::Task) --state->running;
        else state->resolving = false;
    }
    co_await finish(std::move(run));
}

rt::Task<Result<void>> download_one(std::shared_ptr<Run> run, net::Downloadable file, vtask::Subtask& subtask) {
    rt::ChildProgress<net::Progress> progress(
        net::Progress{},
        [&subtask](const net::Progress& p) {
            subtask.update_progress(vtask::DownloadProgress{static_cast<std::uint32_t>(p.downloaded_size),
                                                            static_cast<std::uint32_t>(p.total_size), false});
        },
        kDownloadPause);
    std::vector<net::Downloadable> files{file};
    // Not cancelled with the run: a download already under way ends by itself
    // (only the service's stop cuts it short), and the rollback waits for it,
    // so no part file outlives the run.
    auto options = net::DownloadOptionsBuilder()
                       .concurrency(1)
                       .deep_check(true)
                       .progress_sender(progress.sink())
                       .cancellation_token(run->job->token())
                       .build();
    auto fetched = co_await run->app->downloader().download_multiple(files, std::move(options));
    (void)co_await progress.finish();
    subtask.complete_download();
    if (!fetched.ok())
        co_return std::move(fetched).error().context("Failed to download addon file `" +
                                                     text::utf8_lossy(file.path.to_path().filename().native()) + "`");
    co_return ok();
}

// Whether the resource is the one that replaces the run's replaced file.
enum class ReplacesFile { No, Yes };

// The body of one resource's background task.
rt::Task<Result<void>> install_body(std::shared_ptr<Run> run, std::shared_ptr<ResourceInstaller> resource,
                                    vtask::Subtask subtask, ReplacesFile replaces) {
    std::optional<Replaced> replaced;
    if (replaces == ReplacesFile::Yes) {
        auto state = run->state.lock();
        replaced = state->replaced;
    }
    CO_TRY(auto file, co_await resource->downloadable(run->instance_dir));
    {
        auto state = run->state.lock();
        if (state->task) state->task->edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    }
    std::optional<fs::path> target;
    if (file) {
        target = file->path;
        auto claim = run->installs->claim(run->id, *target);
        if (!claim.owner) {
            // Another run installs this very file: wait for it, holding nothing.
            while (!claim.done.borrow()) {
                if (!(co_await claim.done.changed()).ok()) break;
            }
            subtask.complete_download();
            const auto outcome = claim.done.borrow();
            if (!outcome || !*outcome)
                co_return Error::msg("`" + resource->display_name() + "` failed to install in another task");
        } else {
            if (run->cancel.is_cancelled()) {
                run->installs->release(run->id, *target, false);
                subtask.complete_download();
                co_return Error::msg("the install of `" + resource->display_name() + "` was abandoned");
            }
            std::error_code ec;
            const bool existed = fs::exists(fs::symlink_status(*target, ec));
            // The replaced file is kept until the run has succeeded, a new one
            // removed when it fails.
            std::optional<Result<void>> kept;
            if (existed && replaced && replaced->in_place) {
                auto keeping = [path = *target] {
                    domain::Rollback steps;
                    auto done = domain::keep_previous(steps, path);
                    return std::pair{std::move(steps), std::move(done)};
                };
                auto [steps, done] = co_await rt::spawn_blocking(std::move(keeping));
                run->state.lock()->rollback.adopt(std::move(steps));
                kept.emplace(std::move(done));
            }
            Result<void> fetched = ok();
            if (kept && !kept->ok()) fetched = std::move(*kept);
            else fetched = co_await download_one(run, *file, subtask);
            if (fetched.ok() && !existed)
                run->state.lock()->rollback.undo("removing " + target->string(), [path = *target]() -> Result<void> {
                    if (auto removed = rt_path::remove_entry(path); !removed.ok())
                        return std::move(removed).error().context("removing " + path.string() + " after a failed install");
                    return ok();
                });
            if (fetched.ok()) fetched = co_await resource->post_process(run->instance_dir);
            run->installs->release(run->id, *target, fetched.ok());
            CO_TRY_VOID(std::move(fetched));
        }
    }
    if (replaced && replaced->in_place) {
        // The replaced file's name holds the new file now: its row goes before the new file is described.
        namespace mfc = repos::db::mod_file_cache;
        auto remove = run->app->db_client->mod_file_cache().delete_many(
            {mfc::id.equals(replaced->mod_id), mfc::instance_id.equals(run->id.value)});
        CO_TRY_VOID(co_await remove.exec());
    }
    // The content list published next already holds the new file. A cache that
    // fails is only logged: the file is installed, and a later pass describes it.
    auto caching = run->app->meta_cache_manager(run->app)->override_caching_unless_paused(
        run->app, metadata::CacheEntityId::instance(run->id.value));
    if (auto cached = co_await std::move(caching); !cached.ok())
        TLOG_WARN(kInstallLog, "The content cache of instance {} was not brought up to date after an install: {}",
                  domain::to_string(run->id), cached.error().display_chain());
    run->app->invalidate(keys::kGetInstanceMods, Json(run->id.value));
    co_return ok();
}

rt::Task<void> background(std::shared_ptr<Run> run, std::shared_ptr<ResourceInstaller> resource,
                          vtask::Subtask subtask, ReplacesFile replaces) {
    auto result = co_await install_body(run, resource, std::move(subtask), replaces);
    if (!result.ok()) {
        TLOG_ERROR(kInstallLog, "Error installing dependency: {}", result.error().display_chain());
        run->fail(result.error());
    }
    co_await part_ended(std::move(run), Part::Task);
}

// One step: the resource's dependencies (depth first), then its own task.
rt::Task<Result<void>> install_inner(std::shared_ptr<Run> run, std::shared_ptr<ResourceInstaller> resource,
                                     const Instance& record, bool resolve_dependencies, ReplacesFile replaces) {
    {
        auto state = run->state.lock();
        if (!state->visited.insert(resource->id()).second) co_return ok();
    }
    const std::string name = resource->display_name();
    if (resolve_dependencies) {
        for (auto& thunk : resource->dependencies(run->app, run->id, record, platforms::ModChannel::Stable)) {
            auto dependency = co_await thunk();
            if (!dependency.ok())
                co_return std::move(dependency).error().context("Error processing dependencies for `" + name + "`");
            if (!*dependency) continue;
            std::shared_ptr<ResourceInstaller> dep = std::move(*dependency);
            const std::string dep_name = dep->display_name();
            auto installed = co_await dep->is_already_installed(run->app, run->id);
            if (installed.ok() && *installed) continue;
            auto step = co_await install_inner(run, dep, record, true, ReplacesFile::No);
            if (!step.ok())
                co_return std::move(step).error().context("Error installing dependency `" + dep_name + "` for `" +
                                                          name + "`");
        }
    }
    std::optional<vtask::Subtask> subtask;
    {
        auto state = run->state.lock();
        if (state->failed || !state->task) co_return Error::msg("the install of `" + name + "` was abandoned");
        subtask.emplace(state->task->subtask(domain::Translation::of<domain::TranslationKey::InstanceTaskInstallModDownloadFile>()));
        ++state->running;
    }
    // A job of its own beside the run's: the stop waits for each part, whose
    // cancellation follows the run's ticket.
    run->app->jobs().spawn("a resource install part", background(run, std::move(resource), std::move(*subtask), replaces));
    co_return ok();
}

}  // namespace

std::optional<InstanceGameVersion> instance_game_version(const Instance& instance) {
    const auto* data = instance.data();
    if (!data || !data->config.game_configuration.version) return std::nullopt;
    const auto* standard = data->config.game_configuration.version->get_if<domain::GameVersionKind::Standard>();
    if (!standard) return std::nullopt;
    InstanceGameVersion out{standard->release, {}};
    for (const auto& l : standard->modloaders) out.loaders.emplace_back(domain::to_string(l.type_));
    return out;
}

rt::Task<Result<domain::VisualTaskId>> install_resource(ManagerRef<InstanceManager> self, InstanceId id,
                                                        std::unique_ptr<ResourceInstaller> resource,
                                                        bool install_deps, std::optional<std::string> replaces_mod) {
    const AppHandle app = self.app;
    CO_TRY(auto settings, co_await settings::read_settings(app->settings_manager(app)));
    const bool resolve = install_deps && settings.download_dependencies;

    // Held first: the record read next, its folder and its game version, stays true for the whole run.
    auto holding = hold_instance(self, id, InstanceWork::ContentInstall);
    CO_TRY(auto held, co_await std::move(holding));
    auto reading = read_instance(self, id);
    CO_TRY(auto entry, co_await std::move(reading));
    if (!entry.data()) co_return Error::msg("install called with invalid instance");
    const std::optional<Instance> record = std::move(entry);
    std::shared_ptr<ResourceInstaller> root = std::move(resource);
    const fs::path instance_dir = held.folder;

    std::optional<Replaced> replaced;
    if (replaces_mod) {
        replaced = Replaced{*replaces_mod, std::nullopt};
        namespace mfc = repos::db::mod_file_cache;
        auto query = app->db_client->mod_file_cache().find_first(
            {mfc::id.equals(*replaces_mod), mfc::instance_id.equals(id.value)});
        auto row = co_await query.exec();
        if (row.ok() && *row && is_plain_file_name((*row)->filename)) {
            const auto type = domain::addon_type_from_db_string((*row)->addon_type).value_or(domain::AddonType::Mods);
            replaced->path = domain::get_folder_path(type, rt_path::InstancePath(instance_dir)) / (*row)->filename;
        }
    }

    CO_TRY(const bool present, co_await root->is_already_installed(app, id));
    // A new version under the replaced file's own name is an update, not a second copy.
    if (replaced) replaced->in_place = replaced->path && *replaced->path == root->get_install_path(instance_dir);
    if (present && !(replaced && replaced->in_place)) co_return Error::msg("resource is already installed");

    auto run = std::make_shared<Run>();
    run->app = app;
    run->id = id;
    run->instance_dir = instance_dir;
    run->installs = installs_in_flight(self);
    run->job.emplace(app->jobs().begin("an install"));
    run->cancel = run->job->token().child_token();
    const ReplacesFile replaces = replaced ? ReplacesFile::Yes : ReplacesFile::No;
    vtask::VisualTask task(domain::Translation::instance_task_install_mod(root->display_name(), record->data()->config.name));
    const auto task_id = co_await vtask::spawn_task(app->visual_task_manager(app), task);
    {
        auto state = run->state.lock();
        state->replaced = std::move(replaced);
        state->task.emplace(std::move(task));
        state->lease = std::move(held.lease);
    }

    auto started = co_await install_inner(run, root, *record, resolve, replaces);
    if (!started.ok()) run->fail(started.error());
    co_await part_ended(run, Part::Resolution);
    if (!started.ok()) co_return std::move(started).error();
    co_return task_id;
}

}  // namespace tarnel::installer
