#include "tarnel_app/managers/launch/PrepareSequence.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"
#include "tarnel_app/managers/launch/JavaForLaunch.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/launch/LaunchState.hpp"
#include "tarnel_app/managers/launch/StepTiming.hpp"
#include "tarnel_app/managers/modpack/ProcessModpack.hpp"
#include "tarnel_app/managers/minecraft/Command.hpp"
#include "tarnel_app/managers/minecraft/Fetchers.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Replace.hpp"
#include "tarnel_core/text/ShellWords.hpp"
#include "tarnel_core/text/Trim.hpp"
#include "tarnel_net/http/HttpError.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/Race.hpp"

namespace tarnel::launch {

using instance::InstalledModEntry;

namespace {

namespace fs = std::filesystem;
using domain::Translation;
using domain::TranslationKey;
constexpr std::string_view kPrepareSequenceLog = "tarnel_app::managers::instance::run";

template <TranslationKey K>
vtask::Subtask make_subtask(vtask::VisualTask& task, float weight = 1.0f, vtask::FileSet files = {}) {
    vtask::Subtask s = task.subtask(Translation::of<K>(), files);
    if (weight != 1.0f) s.set_weight(weight);
    return s;
}

}  // namespace

TSubtasks create_launch_subtasks(vtask::VisualTask& task, const rt_path::InstancePath& instance, bool with_callback,
                                 std::optional<modpack::PackSubtasks>* pack) {
    std::error_code ec;
    const fs::path setup = instance.get_setup_path();
    const bool has_setup = fs::is_directory(setup, ec);
    const bool modpack_unfinished = has_setup && !fs::exists(setup / "modpack-complete", ec);
    if (modpack_unfinished) {
        // The modpack group: advanced by the modpack installation, which ends with it.
        modpack::PackSubtasks group{make_subtask<TranslationKey::InstanceTaskLaunchRequestModpack>(task),
                           make_subtask<TranslationKey::InstanceTaskLaunchDownloadModpack>(task),
                           make_subtask<TranslationKey::InstanceTaskLaunchDownloadModpackFiles>(task),
                           make_subtask<TranslationKey::InstanceTaskLaunchExtractModpackFiles>(task),
                           make_subtask<TranslationKey::InstanceTaskLaunchRequestAddonMetadata>(task)};
        if (pack) pack->emplace(std::move(group));
    }
    auto staged = make_subtask<TranslationKey::InstanceTaskLaunchApplyStagedPatches>(task);
    auto versions = make_subtask<TranslationKey::InstanceTaskLaunchRequestVersions>(task);
    // The check pass and the download pass go over the same files.
    const vtask::FileSet game_files = task.file_set();
    auto download = make_subtask<TranslationKey::InstanceTaskLaunchDownloadFiles>(task, 20.0f, game_files);
    auto checking = make_subtask<TranslationKey::InstanceTaskLaunchCheckingFiles>(task, 5.0f, game_files);
    auto packinfo = make_subtask<TranslationKey::InstanceTaskGeneratingPackInfo>(task);
    auto modloader = make_subtask<TranslationKey::InstanceTaskRequestModloaderInfo>(task);
    auto mc_files = make_subtask<TranslationKey::InstanceTaskRequestMinecraftFiles>(task);
    auto dl_java = make_subtask<TranslationKey::InstanceTaskLaunchDownloadJava>(task);
    auto ex_java = make_subtask<TranslationKey::InstanceTaskLaunchExtractJava>(task);
    auto cache = make_subtask<TranslationKey::InstanceTaskFillCache>(task);
    auto natives = make_subtask<TranslationKey::InstanceTaskLaunchExtractNatives>(task);
    auto assets = make_subtask<TranslationKey::InstanceTaskReconstructAssets>(task);
    std::optional<vtask::Subtask> forge, neoforge, finalizing;
    if (has_setup) {
        forge.emplace(make_subtask<TranslationKey::InstanceTaskLaunchRunForgeProcessors>(task));
        neoforge.emplace(make_subtask<TranslationKey::InstanceTaskLaunchRunNeoforgeProcessors>(task));
    }
    if (with_callback) finalizing.emplace(make_subtask<TranslationKey::FinalizingImport>(task));
    return std::make_shared<TSubtasksInner>(TSubtasksInner{
        std::move(staged), std::move(versions), std::move(download), std::move(checking), std::move(packinfo),
        std::move(modloader), std::move(mc_files), std::move(dl_java), std::move(ex_java), std::move(cache),
        std::move(natives), std::move(assets), std::move(forge), std::move(neoforge), std::move(finalizing)});
}

rt::Task<Result<ModpackOutcome>> process_modpack(PrepareContext& ctx) {
    const fs::path dir = ctx.in.instance_path.to_path();
    const fs::path setup = dir / ".setup";
    std::error_code ec;
    const bool first_run = fs::is_directory(setup, ec);
    const bool complete = fs::exists(setup / "modpack-complete", ec);
    CO_TRY(auto previous, modpack::read_installed_packinfo(dir));

    std::optional<modpack::PackSubtasks> pack;
    auto subtasks = create_launch_subtasks(*ctx.in.task, ctx.in.instance_path, ctx.in.callback_task.has_value(), &pack);
    ctx.in.task->edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    if (!first_run || complete || !pack) co_return ModpackOutcome{std::move(subtasks), std::nullopt};

    modpack::PackStep step{ctx.in.app, ctx.in.instance_id, dir, ctx.in.deep_check, ctx.in.config, *pack,
                           subtasks->generating_packinfo, subtasks->fill_cache};
    auto installing = modpack::install_pending_pack(step, std::move(previous));
    CO_TRY(auto version, co_await std::move(installing));
    co_return ModpackOutcome{std::move(subtasks), std::move(version)};
}

rt::Task<Result<void>> process_modpack_staging(PrepareContext& ctx) {
    auto applying = modpack::apply_staged_pack(ctx.in.app, ctx.in.instance_id, ctx.in.instance_path.to_path(),
                                               ctx.subtasks->apply_staged_patches);
    co_return co_await std::move(applying);
}

rt::Task<Result<pelmora::VersionInfo>> get_minecraft_version(AppHandle app, std::string release) {
    const auto src = app->minecraft_manager(app)->meta_source(app);
    auto found = co_await minecraft::minecraft::get_version(src, std::move(release), minecraft::FetchOrder::CacheFirst);
    if (!found.ok()) co_return std::move(found).error().context("Error getting minecraft version");
    co_return std::move(found).value();
}

std::shared_ptr<const PrepareSteps> default_prepare_steps() {
    auto steps = std::make_shared<PrepareSteps>();
    steps->process_modpack = &process_modpack;
    steps->process_modpack_staging = &process_modpack_staging;
    steps->get_minecraft_version = &get_minecraft_version;
    steps->check_and_install = [](PrepareContext& ctx, const pelmora::VersionInfo& info,
                                  const domain::StandardVersion& version)
        -> rt::Task<Result<domain::java::JavaComponent>> {
        const minecraft::LaunchLog* log = ctx.launch_log ? &*ctx.launch_log : nullptr;
        auto choosing = check_and_install(ctx.in.app, info, ctx.subtasks, version, log, ctx.in.java_override,
                                          ctx.in.auto_manage_java);
        co_return co_await std::move(choosing);
    };
    steps->process_minecraft = [](PrepareContext& ctx, pelmora::VersionInfo info,
                                  const domain::StandardVersion& version, const domain::java::JavaComponent& java,
                                  std::vector<net::Downloadable>& downloads) -> rt::Task<Result<GameFiles>> {
        auto installing = process_minecraft(ctx.in.app, ctx.in.shortpath, std::move(info), ctx.subtasks, version, java,
                                            downloads, ctx.launch_log, ctx.in.instance_id, ctx.in.deep_check);
        co_return co_await std::move(installing);
    };
    steps->generate_startup_command = [](PrepareContext& ctx, const GameFiles& files,
                                         const domain::java::JavaComponent& java)
        -> rt::Task<Result<std::vector<std::string>>> {
        if (!ctx.in.launch_account) co_return Error::msg("A launch needs an account");
        std::optional<minecraft::WindowSize> size;
        if (ctx.in.resolution) size = minecraft::WindowSize{ctx.in.resolution->width, ctx.in.resolution->height};
        co_return minecraft::generate_startup_command(
            files.assets_dir, java, *ctx.in.launch_account, files.version, ctx.in.instance_path.to_path(),
            ctx.in.java_args, ctx.in.runtime_root, files.lwjgl, size, ctx.in.max_mb, ctx.in.min_mb);
    };
    steps->list_mods = [](AppHandle app, InstanceId id) -> rt::Task<Result<std::vector<InstalledModEntry>>> {
        CO_TRY(auto mods, co_await list_mods(app->instance_manager(app), id));
        std::vector<InstalledModEntry> entries;
        entries.reserve(mods.size());
        for (auto& mod : mods) entries.push_back({std::move(mod.filename), mod.enabled});
        co_return entries;
    };
    return steps;
}

Result<std::pair<std::string, std::vector<std::string>>> make_program(const std::optional<std::string>& wrapper,
                                                                      const std::string& java_path,
                                                                      std::vector<std::string> args) {
    if (wrapper) {
        const std::string trimmed(text::trim_ascii(*wrapper));
        if (!trimmed.empty()) {
            auto words = text::split_shell_words(trimmed);
            if (!words) return Error::msg("Invalid wrapper command: `" + trimmed + "`");
            if (!words->empty()) {
                std::string program = std::move(words->front());
                std::vector<std::string> out(std::make_move_iterator(words->begin() + 1),
                                             std::make_move_iterator(words->end()));
                out.push_back(java_path);
                out.insert(out.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
                return std::pair{std::move(program), std::move(out)};
            }
        }
    }
    return std::pair{java_path, std::move(args)};
}

std::string redact_command_line(const std::vector<std::string>& args, const std::optional<std::string>& token) {
    std::string joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) joined.push_back(' ');
        joined += args[i];
    }
    if (!token) return joined;
    return text::replace_all(joined, *token, "<REDACTED>");
}

namespace {

rt::Task<Result<void>> run_pre_launch_hook(const LaunchInputs& in) {
    if (!in.pre_launch_hook || in.pre_launch_hook->empty()) co_return ok();
    auto words = text::split_shell_words(*in.pre_launch_hook);
    if (!words) co_return Error::msg("Failed to parse pre-launch hook");
    if (words->empty()) co_return Error::msg("Pre-launch hook is empty");
    const auto limit = in.app->launch_manager(in.app)->timings.hook_limit;
    auto outcome = co_await run_hook(std::move(*words), in.instance_path.get_data_path(), limit);
    if (std::holds_alternative<HookTimedOut>(outcome))
        co_return Error::msg("Pre-launch hook did not finish within " + duration_debug(limit));
    if (auto* failed = std::get_if<HookSpawnFailed>(&outcome))
        co_return Error::msg("Pre-launch hook failed to start: " + failed->error);
    auto& exited = std::get<HookExited>(outcome);
    if (!exited.status.success())
        co_return Error::msg("Pre-launch hook failed with status: " + exited.status.debug() + " \n" +
                             utf8_or_empty(exited.err));
    TLOG_INFO(kPrepareSequenceLog, "Pre-launch hook completed successfully {}", utf8_or_empty(exited.out));
    co_return ok();
}

Result<void> not_stopped(const LaunchInputs& in) {
    if (in.stop.is_cancelled()) return preparation_cancelled(in.app);
    return ok();
}

std::optional<std::string> access_token(const std::optional<account::FullAccount>& account) {
    if (!account || !account->microsoft) return std::nullopt;
    return account->microsoft->access_token.expose();
}

// One preparation at a time: the state Preparing, the check for a game an
// earlier run left in the folder, then the steps.
rt::Task<Result<std::unique_ptr<ChildProcess>>> wait_turn_and_prepare(LaunchInputs& in) {
    const AppHandle app = in.app;
    auto permit = co_await app->launch_manager(app)->launch_semaphore.lock();
    {
        auto registry = co_await app->instance_manager(app)->instances.write();
        set_state_locked(*registry, in.instance_id, domain::LaunchState::preparing(in.task_id));
    }
    publish_state_keys(app, in.instance_id);
    // A game an earlier run of the service left running plays in this folder still.
    auto checking = instance::check_no_earlier_game(in.instance_path.to_path());
    CO_TRY_VOID(co_await std::move(checking));
    auto sequence = prepare_sequence(in);
    co_return co_await std::move(sequence);
}

}  // namespace

rt::Task<Result<std::unique_ptr<ChildProcess>>> prepare_in_turn(LaunchInputs& in) {
    auto preparing = wait_turn_and_prepare(in);
    auto racing = rt::race(std::move(preparing), in.stop.cancelled());
    auto raced = co_await std::move(racing);
    if (raced.index() == 1) {
        TLOG_INFO(kPrepareSequenceLog, "Instance {}: its preparation was cancelled", in.instance_id.value);
        co_return preparation_cancelled(in.app);
    }
    co_return std::move(std::get<0>(raced));
}

Error preparation_cancelled(const AppHandle& app) {
    if (app->jobs.stopping()) return Error::msg("The preparation was cancelled: the launcher's service is stopping");
    return Error::msg("The preparation was cancelled");
}

rt::Task<Result<std::unique_ptr<ChildProcess>>> prepare_sequence(LaunchInputs& in) {
    const auto steps = in.app->launch_manager(in.app)->prepare_steps;
    PrepareContext ctx{in, nullptr, make_launch_log(in.log, in.log_file)};
    StepTimer timing("prepare");

    CO_TRY_VOID(not_stopped(in));
    CO_TRY(auto modpack, co_await steps->process_modpack(ctx));
    ctx.subtasks = modpack.subtasks;
    CO_TRY_VOID(not_stopped(in));
    CO_TRY_VOID(co_await steps->process_modpack_staging(ctx));

    std::optional<domain::StandardVersion> version = modpack.version ? std::move(modpack.version) : in.version;
    if (!version) co_return Error::msg("Instance has no associated game version and cannot be launched");

    ctx.subtasks->request_versions.update_progress(vtask::OpaqueProgress{false});
    CO_TRY(auto info, co_await steps->get_minecraft_version(in.app, version->release));
    ctx.subtasks->request_versions.update_progress(vtask::OpaqueProgress{true});
    timing.lap("modpack and version");

    CO_TRY_VOID(not_stopped(in));
    CO_TRY(auto java, co_await steps->check_and_install(ctx, info, *version));
    in.java_in_use = in.app->java_manager(in.app)->runtimes_in_use().use(java.path);
    in.java = java.path;
    timing.lap("java");
    std::vector<net::Downloadable> downloads;
    CO_TRY_VOID(not_stopped(in));
    CO_TRY(auto files, co_await steps->process_minecraft(ctx, std::move(info), *version, java, downloads));
    timing.lap("game files");
    // The steps this instance did not need (a modpack, a Java download, the loaders' processors) are behind it.
    in.task->skip_unstarted();

    CO_TRY_VOID(not_stopped(in));
    // From here on the instance counts as set up.
    const fs::path setup = in.instance_path.get_setup_path();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(setup, ec))) {
        fs::remove_all(setup, ec);
        if (ec) co_return rt_path::IoError(ec);
    }

    if (!in.launch_account) {
        if (in.callback_task) {
            if (!ctx.subtasks->finalizing_import) co_return Error::msg("the import subtask is missing");
            CO_TRY_VOID(co_await (*in.callback_task)(*ctx.subtasks->finalizing_import));
        }
        auto flushing = flush_game_files(std::move(files.unflushed));
        co_await std::move(flushing);
        auto resetting = change_launch_state(in.app->instance_manager(in.app), in.instance_id,
                                             domain::LaunchState::inactive(), std::move(in.lease));
        auto reset = co_await std::move(resetting);
        (void)reset;
        co_return std::unique_ptr<ChildProcess>();
    }

    CO_TRY_VOID(not_stopped(in));
    CO_TRY_VOID(co_await run_pre_launch_hook(in));
    CO_TRY(auto args, co_await steps->generate_startup_command(ctx, files, java));
    CO_TRY(auto program, make_program(in.wrapper_command, java.path, std::move(args)));
    TLOG_INFO(kPrepareSequenceLog, "Starting Minecraft with command: {} {}", program.first,
              redact_command_line(program.second, access_token(in.launch_account)));
    CO_TRY(auto child, spawn_process(program.first, program.second, in.instance_path.get_data_path(),
                                     ChildProcess::Stdin::Inherit));
    timing.lap("command and start");
    // The game reads its files from the page cache meanwhile.
    if (files.unflushed) in.files_flush.emplace(flush_game_files(std::move(files.unflushed)), "game files flush");
    co_return std::move(child);
}

}  // namespace tarnel::launch
