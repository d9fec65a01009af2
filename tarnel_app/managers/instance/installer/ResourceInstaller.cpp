#include "tarnel_app/managers/instance/installer/ResourceInstaller.hpp"

#include <set>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/instance/InstanceKeys.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/metadata/MetaCacheManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/ModFileCache.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/ChildProgress.hpp"

namespace tarnel::instance {

namespace fs = std::filesystem;
using domain::InstanceId;

namespace {

constexpr std::string_view kInstallLog = "tarnel_app::managers::instance::installer";
constexpr auto kDownloadPause = std::chrono::milliseconds(30);

std::string claim_key(InstanceId id, const fs::path& path) { return std::to_string(id.value) + "\n" + path.string(); }

// One install run: what every step and background task of it shares.
struct Run {
    AppHandle app;
    InstanceId id;
    fs::path instance_dir;
    std::shared_ptr<ContentInstalls> installs;
    rt::CancellationToken cancel;

    std::mutex mutex;  // guards everything below; never held across an await
    std::optional<vtask::VisualTask> task;
    std::set<std::string> visited;
    std::vector<fs::path> added;  // files this run created
    std::size_t running = 0;      // background tasks not yet ended
    bool resolving = true;        // install_resource still starts tasks
    bool failed = false;
    bool rolled_back = false;

    // Marks the run failed (the visual task shows the first error) and cancels its tasks.
    void fail(const Error& error) {
        std::lock_guard lock(mutex);
        if (task) std::move(*task).fail(error);
        task.reset();
        failed = true;
        cancel.cancel();
    }

    // Once nothing runs any more: completes the visual task, or rolls the run back.
    void settle() {
        std::vector<fs::path> remove;
        {
            std::lock_guard lock(mutex);
            if (running > 0 || resolving) return;
            if (!failed) {
                if (task) std::move(*task).complete();
                task.reset();
                return;
            }
            if (rolled_back) return;
            rolled_back = true;
            remove.swap(added);
        }
        for (auto it = remove.rbegin(); it != remove.rend(); ++it) {
            std::error_code ec;
            fs::remove(*it, ec);
            if (ec) TLOG_ERROR(kInstallLog, "Error rolling back install of {}: {}", it->string(), ec.message());
        }
    }
};

struct TaskEnd {
    std::shared_ptr<Run> run;
    ~TaskEnd() {
        {
            std::lock_guard lock(run->mutex);
            --run->running;
        }
        run->settle();
    }
};

struct Replaced {
    std::string mod_id;
    std::optional<fs::path> path;  // its file, when its row could be read
};

rt::Task<Result<void>> download_one(std::shared_ptr<Run> run, net::Downloadable file, vtask::Subtask& subtask) {
    rt::ChildProgress<net::Progress> progress(
        net::Progress{},
        [&subtask](const net::Progress& p) {
            subtask.update_progress(vtask::DownloadProgress{static_cast<std::uint32_t>(p.downloaded_size),
                                                            static_cast<std::uint32_t>(p.total_size), false});
        },
        kDownloadPause);
    std::vector<net::Downloadable> files{file};
    // Not cancelled with the run: a download already under way ends by itself,
    // and the rollback waits for it, so no part file outlives the run.
    auto options = net::DownloadOptionsBuilder().concurrency(1).deep_check(true).progress_sender(progress.sink()).build();
    auto fetched = co_await run->app->downloader.download_multiple(files, std::move(options));
    (void)co_await progress.finish();
    subtask.complete_download();
    if (!fetched.ok())
        co_return std::move(fetched).error().context("Failed to download addon file for `" + file.debug_string() + "`");
    co_return ok();
}

// The body of one resource's background task.
rt::Task<Result<void>> install_body(std::shared_ptr<Run> run, std::shared_ptr<ResourceInstaller> resource,
                                    vtask::Subtask subtask, std::optional<Replaced> replaced) {
    CO_TRY(auto file, co_await resource->downloadable(run->instance_dir));
    {
        std::lock_guard lock(run->mutex);
        if (run->task) run->task->edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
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
            auto fetched = co_await download_one(run, *file, subtask);
            if (fetched.ok() && !existed) {
                std::lock_guard lock(run->mutex);
                run->added.push_back(*target);
            }
            if (fetched.ok()) fetched = co_await resource->post_process(run->instance_dir);
            run->installs->release(run->id, *target, fetched.ok());
            CO_TRY_VOID(std::move(fetched));
        }
    }
    if (replaced) {
        // A replaced file under the new file's own name is the new file now: only its row goes.
        if (target && replaced->path && *replaced->path == *target) {
            namespace mfc = repos::db::mod_file_cache;
            auto remove = run->app->db_client->mod_file_cache().delete_many(
                {mfc::id.equals(replaced->mod_id), mfc::instance_id.equals(run->id.value)});
            CO_TRY_VOID(co_await remove.exec());
        } else {
            CO_TRY_VOID(co_await delete_mod(run->app->instance_manager(run->app), run->id, replaced->mod_id));
        }
    }
    co_await run->app->meta_cache_manager(run->app)->queue_caching(run->app, run->id);
    run->app->invalidate(keys::kGetInstanceMods, Json(run->id.value));
    co_return ok();
}

rt::Task<void> background(std::shared_ptr<Run> run, std::shared_ptr<ResourceInstaller> resource,
                          vtask::Subtask subtask, std::optional<Replaced> replaced) {
    TaskEnd end{run};
    auto result = co_await install_body(run, resource, std::move(subtask), std::move(replaced));
    if (!result.ok()) {
        TLOG_ERROR(kInstallLog, "Error installing dependency: {}", result.error().display_chain());
        run->fail(result.error());
    }
}

// One step: the resource's dependencies (depth first), then its own task.
rt::Task<Result<void>> install_inner(std::shared_ptr<Run> run, std::shared_ptr<ResourceInstaller> resource,
                                     const Instance& record, bool resolve_dependencies,
                                     std::optional<Replaced> replaced) {
    {
        std::lock_guard lock(run->mutex);
        if (!run->visited.insert(resource->id()).second) co_return ok();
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
            auto step = co_await install_inner(run, dep, record, true, std::nullopt);
            if (!step.ok())
                co_return std::move(step).error().context("Error installing dependency `" + dep_name + "` for `" +
                                                          name + "`");
        }
    }
    std::optional<vtask::Subtask> subtask;
    {
        std::lock_guard lock(run->mutex);
        if (run->failed || !run->task) co_return Error::msg("the install of `" + name + "` was abandoned");
        subtask.emplace(run->task->subtask(domain::Translation::of<domain::TranslationKey::InstanceTaskInstallModDownloadFile>()));
        ++run->running;
    }
    rt::spawn(background(run, std::move(resource), std::move(*subtask), std::move(replaced)), "install resource");
    co_return ok();
}

}  // namespace

ContentInstalls::Claim ContentInstalls::claim(InstanceId id, const fs::path& path) {
    std::lock_guard lock(mutex_);
    const auto key = claim_key(id, path);
    auto it = entries_.find(key);
    if (it != entries_.end()) return Claim{false, it->second->receiver};
    auto [tx, rx] = Done::channel(std::nullopt);
    auto entry = std::make_shared<Entry>(Entry{std::move(tx), rx});
    entries_.emplace(key, entry);
    return Claim{true, std::move(rx)};
}

void ContentInstalls::release(InstanceId id, const fs::path& path, bool success) {
    std::shared_ptr<Entry> entry;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(claim_key(id, path));
        if (it == entries_.end()) return;
        entry = std::move(it->second);
        entries_.erase(it);
    }
    (void)entry->sender.send(success);
}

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
    CO_TRY(auto settings, co_await settings::get_settings(app->settings_manager(app)));
    const bool resolve = install_deps && settings.download_dependencies;

    std::optional<Instance> record;
    {
        auto guard = co_await self->instances_lock.read();
        CO_TRY(auto* entry, find_instance(self->instances, id));
        if (!entry->data()) co_return Error::msg("install called with invalid instance");
        record = *entry;
    }
    std::shared_ptr<ResourceInstaller> root = std::move(resource);
    const fs::path instance_dir = app->runtime_path / "instances" / record->shortpath;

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
    const bool updates_in_place = replaced && replaced->path && *replaced->path == root->get_install_path(instance_dir);
    if (present && !updates_in_place) co_return Error::msg("resource is already installed");

    auto run = std::make_shared<Run>();
    run->app = app;
    run->id = id;
    run->instance_dir = instance_dir;
    run->installs = self->content_installs;
    run->task.emplace(domain::Translation::instance_task_install_mod(root->display_name(), record->data()->config.name));
    const auto task_id = co_await vtask::spawn_task(app->visual_task_manager(app), *run->task);

    auto started = co_await install_inner(run, root, *record, resolve, std::move(replaced));
    if (!started.ok()) run->fail(started.error());
    {
        std::lock_guard lock(run->mutex);
        run->resolving = false;
    }
    run->settle();
    if (!started.ok()) co_return std::move(started).error();
    co_return task_id;
}

}  // namespace tarnel::instance
