/*
 * Turns the inputs of a launch into a running game process by passing one PrepareContext through
 * an ordered list of steps. `prepare_in_turn` races the whole work against the launch's stop
 * token; inside that race the launch waits for its turn, marks the instance as preparing and runs
 * `prepare_sequence`. Each step leaves its result in the context (version, version info, Java,
 * files, arguments, game) for later steps to read, so their order matters. The first error ends
 * the sequence, and a step can also end it early with success by setting `finished`.
 */
#include "tarnel_app/managers/launch/PrepareSequence.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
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
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"

namespace tarnel::launch {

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

// Creates the progress subtasks of one launch; which ones exist depends on the instance's folder
// and on `with_callback`. The modpack group is handed out through `pack` only when the setup
// folder exists without its `modpack-complete` marker. With a null `pack` those subtasks are still
// made on the task, but the caller gets no handles to them.
TSubtasks create_launch_subtasks(vtask::VisualTask& task, const rt_path::InstancePath& instance, bool with_callback,
                                 std::optional<modpack::PackSubtasks>* pack) {
    // The error_code overloads report a failed lookup as false instead of throwing, so a setup
    // folder that can't be examined counts as absent.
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
    // The two passes over the game files outweigh the rest, which have weight 1. Without a setup
    // folder or a callback there are 12 subtasks with a total weight of 35: 20 for the download, 5
    // for the check and 10 for the others.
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
    // These three stay empty when the launch has no use for them, so code that reports on them
    // must test them first, as PreparedOnlyStep does with `finalizing_import`.
    std::optional<vtask::Subtask> forge, neoforge, finalizing;
    if (has_setup) {
        forge.emplace(make_subtask<TranslationKey::InstanceTaskLaunchRunForgeProcessors>(task));
        neoforge.emplace(make_subtask<TranslationKey::InstanceTaskLaunchRunNeoforgeProcessors>(task));
    }
    if (with_callback) finalizing.emplace(make_subtask<TranslationKey::FinalizingImport>(task));
    // The initializers are matched to the members by position, and nearly all have the same type.
    // A swapped pair would compile and report progress under the wrong title, so a new subtask has
    // to be added at the same place here and in TSubtasksInner.
    return std::make_shared<TSubtasksInner>(TSubtasksInner{
        std::move(staged), std::move(versions), std::move(download), std::move(checking), std::move(packinfo),
        std::move(modloader), std::move(mc_files), std::move(dl_java), std::move(ex_java), std::move(cache),
        std::move(natives), std::move(assets), std::move(forge), std::move(neoforge), std::move(finalizing)});
}

// Must run first even for an instance without a modpack, because it fills `ctx.subtasks`, which
// later steps dereference without a check. It installs a pack only when the setup folder exists,
// the marker is absent and the pack subtasks were made.
rt::Task<Result<void>> process_modpack(PrepareContext& ctx) {
    const fs::path dir = ctx.in.instance_path.to_path();
    const fs::path setup = dir / ".setup";
    std::error_code ec;
    const bool first_run = fs::is_directory(setup, ec);
    const bool complete = fs::exists(setup / "modpack-complete", ec);
    // Read before the installation starts, which receives it as the state the folder had until
    // now. A read error ends the preparation before any subtask is created.
    CO_TRY(auto previous, modpack::read_installed_packinfo(dir));

    std::optional<modpack::PackSubtasks> pack;
    ctx.subtasks = create_launch_subtasks(*ctx.in.task, ctx.in.instance_path, ctx.in.callback_task.has_value(), &pack);
    ctx.in.task->edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    // On this path `ctx.version` stays empty, and VersionStep then falls back to the instance's
    // own version. After an installation it holds the version the pack asked for.
    if (!first_run || complete || !pack) co_return ok();

    modpack::PackStep step{ctx.in.app, ctx.in.instance_id, dir, ctx.in.deep_check, ctx.in.config, *pack,
                           ctx.subtasks->generating_packinfo, ctx.subtasks->fill_cache};
    auto installing = modpack::install_pending_pack(step, std::move(previous));
    CO_TRY(ctx.version, co_await std::move(installing));
    co_return ok();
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

// Builds the program and its arguments, with the wrapper's words in front of Java. With the
// wrapper `wrap --fast`, Java at `/j/java` and the argument `-Xmx2G`, the program is `wrap` and
// its arguments are `--fast`, `/j/java`, `-Xmx2G`. A missing or blank wrapper gives Java itself
// with `args` unchanged; one that can't be split into shell words is an error.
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

// Makes the text for the log, never the command that is run. Arguments are joined with single
// spaces and no quoting, so one that contains a space looks like two. With the token `abc`, the
// arguments `--accessToken` and `abc` become `--accessToken <REDACTED>`; each further occurrence
// of the token is replaced as well.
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

Result<void> not_stopped(const LaunchInputs& in) {
    if (in.stop.is_cancelled()) return preparation_cancelled(in.app);
    return ok();
}

// None for a missing account or one without a Microsoft part; `redact_command_line` then returns
// the joined text as it is.
std::optional<std::string> access_token(const std::optional<account::FullAccount>& account) {
    if (!account || !account->microsoft) return std::nullopt;
    return account->microsoft->access_token.expose();
}

// What a step needs from one before it; a list without that step is a fault of its maker.
template <class T>
Result<const T*> left_by(const std::optional<T>& part, std::string_view step) {
    if (!part) return Error::msg("the preparation has no " + std::string(step) + " step before this one");
    // Points into the context's own optional, so it is valid only until that part is reset or
    // assigned again.
    return &*part;
}

class ModpackStep final : public PrepareStep {
public:
    std::string_view name() const override { return kModpackStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override { return process_modpack(ctx); }
};

class StagedPackStep final : public PrepareStep {
public:
    std::string_view name() const override { return kStagedPackStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override { return process_modpack_staging(ctx); }
};

// The pack's game version, else the instance's.
class VersionStep final : public PrepareStep {
public:
    std::string_view name() const override { return kVersionStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override {
        if (!ctx.version) ctx.version = ctx.in.version;
        // Ends the preparation before anything is fetched for the game, since the version info,
        // the Java choice and the game files all depend on this value.
        if (!ctx.version) co_return Error::msg("Instance has no associated game version and cannot be launched");
        co_return ok();
    }
};

class VersionInfoStep final : public PrepareStep {
public:
    std::string_view name() const override { return kVersionInfoStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override {
        CO_TRY(const auto* version, left_by(ctx.version, kVersionStep));
        // Shown as begun before the fetch and as done only after it succeeds; when the fetch
        // fails, CO_TRY leaves the step first and the subtask stays unfinished.
        ctx.subtasks->request_versions.update_progress(vtask::OpaqueProgress{false});
        auto fetching = get_minecraft_version(ctx.in.app, version->release);
        CO_TRY(ctx.version_info, co_await std::move(fetching));
        ctx.subtasks->request_versions.update_progress(vtask::OpaqueProgress{true});
        co_return ok();
    }
};

class JavaStep final : public PrepareStep {
public:
    std::string_view name() const override { return kJavaStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override {
        CO_TRY(const auto* info, left_by(ctx.version_info, kVersionInfoStep));
        // A null pointer stands for a launch without a log.
        const minecraft::LaunchLog* log = ctx.launch_log ? &*ctx.launch_log : nullptr;
        auto choosing = check_and_install(ctx.in.app, *info, ctx.subtasks, *ctx.version, log, ctx.in.java_override,
                                          ctx.in.auto_manage_java);
        CO_TRY(ctx.java, co_await std::move(choosing));
        co_return ok();
    }
};

// The chosen Java is marked in use from here until the game has ended.
class JavaInUseStep final : public PrepareStep {
public:
    std::string_view name() const override { return kJavaInUseStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override {
        CO_TRY(const auto* java, left_by(ctx.java, kJavaStep));
        // The mark is stored in the launch inputs and not in a local, because it has to outlast
        // this step and the context, which ends with `prepare_sequence`.
        ctx.in.java_in_use = ctx.in.app->java_manager(ctx.in.app)->runtimes_in_use().use(java->path);
        ctx.in.java = java->path;
        co_return ok();
    }
};

class GameFilesStep final : public PrepareStep {
public:
    std::string_view name() const override { return kGameFilesStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override {
        CO_TRY_VOID(left_by(ctx.version_info, kVersionInfoStep));
        CO_TRY(const auto* java, left_by(ctx.java, kJavaStep));
        // The description goes to the files, which merge the mod loaders into theirs (files->version).
        pelmora::VersionInfo info = std::move(*ctx.version_info);
        // The move leaves a hollow value behind. Resetting the optional makes a later `left_by` on
        // it fail with a clear message instead of handing out the emptied description.
        ctx.version_info.reset();
        std::vector<net::Downloadable> downloads;
        auto installing = process_minecraft(ctx.in.app, ctx.in.instance_path.to_path(), std::move(info), ctx.subtasks, *ctx.version,
                                            *java, downloads, ctx.launch_log, ctx.in.instance_id, ctx.in.deep_check,
                                            ctx.in.download_concurrency);
        CO_TRY(ctx.files, co_await std::move(installing));
        co_return ok();
    }
};

// The steps this instance did not need (a modpack, a Java download, the
// loaders' processors) are behind it, and from here on it counts as set up.
class SetUpStep final : public PrepareStep {
public:
    std::string_view name() const override { return kSetUpStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override {
        ctx.in.task->skip_unstarted();
        const fs::path setup = ctx.in.instance_path.get_setup_path();
        // The setup folder is what marks an instance as not yet set up, so it goes only after the
        // modpack and game files are in place. If an earlier step fails, the folder remains and
        // the next launch takes the first-run path again. A failed removal ends the preparation.
        CO_TRY_VOID(rt_path::remove_tree(setup));
        co_return ok();
    }
};

// Without an account the preparation ends here: the import's callback, the
// fetched files on disk, the instance inactive again.
class PreparedOnlyStep final : public PrepareStep {
public:
    std::string_view name() const override { return kPreparedOnlyStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override {
        LaunchInputs& in = ctx.in;
        // With an account the launch goes on to the hook and the game, and the import callback is
        // not called.
        if (in.launch_account) co_return ok();
        if (in.callback_task) {
            if (!ctx.subtasks->finalizing_import) co_return Error::msg("the import subtask is missing");
            CO_TRY_VOID(co_await (*in.callback_task)(*ctx.subtasks->finalizing_import));
        }
        if (ctx.files) {
            // Awaited here, as no game start follows that the flush could run beside; the instance
            // turns inactive only once it has ended.
            auto flushing = flush_game_files(std::move(ctx.files->unflushed));
            co_await std::move(flushing);
        }
        auto resetting = change_launch_state(in.app->launch_manager(in.app), in.instance_id,
                                             domain::LaunchState::inactive(), in.launch_action, std::move(in.lease));
        // The result is dropped on purpose: the files are prepared by now, and a failed state
        // change does not turn that into a failed preparation.
        auto reset = co_await std::move(resetting);
        (void)reset;
        // Makes `prepare_sequence` return a null process as a success, so callers must test the
        // pointer before using the game.
        ctx.finished = true;
        co_return ok();
    }
};

// Runs the user's command to its end before the game starts; a failure of any kind stops the
// launch. No hook or an empty string is skipped, while a non-empty string that yields no words is
// an error. The hook runs in the instance's data folder, the same one the game is started in.
class PreLaunchHookStep final : public PrepareStep {
public:
    std::string_view name() const override { return kPreLaunchHookStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override {
        const LaunchInputs& in = ctx.in;
        if (!in.pre_launch_hook || in.pre_launch_hook->empty()) co_return ok();
        auto words = text::split_shell_words(*in.pre_launch_hook);
        if (!words) co_return Error::msg("Failed to parse pre-launch hook");
        if (words->empty()) co_return Error::msg("Pre-launch hook is empty");
        const auto limit = in.app->launch_manager(in.app)->timings().hook_limit;
        auto outcome = co_await run_hook(std::move(*words), in.instance_path.get_data_path(), limit);
        if (std::holds_alternative<HookTimedOut>(outcome))
            co_return Error::msg("Pre-launch hook did not finish within " + duration_debug(limit));
        if (auto* failed = std::get_if<HookSpawnFailed>(&outcome))
            co_return Error::msg("Pre-launch hook failed to start: " + failed->error);
        // With the timeout and the failed start handled above, the hook has exited by itself. Its
        // standard error goes into the message of a non-zero exit, its standard output into the
        // log of a successful one.
        auto& exited = std::get<HookExited>(outcome);
        if (!exited.status.success())
            co_return Error::msg("Pre-launch hook failed with status: " + exited.status.debug() + " \n" +
                                 utf8_or_empty(exited.err));
        TLOG_INFO(kPrepareSequenceLog, "Pre-launch hook completed successfully {}", utf8_or_empty(exited.out));
        co_return ok();
    }
};

class CommandStep final : public PrepareStep {
public:
    std::string_view name() const override { return kCommandStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override {
        const LaunchInputs& in = ctx.in;
        // PreparedOnlyStep ends a preparation without an account, so this is reached only with a
        // step list that leaves that step out. The check keeps the dereference below valid in that
        // case too.
        if (!in.launch_account) co_return Error::msg("A launch needs an account");
        CO_TRY(const auto* files, left_by(ctx.files, kGameFilesStep));
        CO_TRY(const auto* java, left_by(ctx.java, kJavaStep));
        std::optional<minecraft::WindowSize> size;
        if (in.resolution) size = minecraft::WindowSize{in.resolution->width, in.resolution->height};
        // Takes the version from `files`, since that one includes the mod loaders;
        // `ctx.version_info` was emptied by GameFilesStep.
        ctx.args = minecraft::generate_startup_command(files->assets_dir, *java, *in.launch_account, files->version,
                                                       in.instance_path.to_path(), in.java_args, in.runtime_root,
                                                       files->lwjgl, size, in.max_mb, in.min_mb);
        co_return ok();
    }
};

// The game, through the wrapper command when there is one; the fetched files
// reach the disk while it starts.
class StartStep final : public PrepareStep {
public:
    std::string_view name() const override { return kStartStep; }
    rt::Task<Result<void>> run(PrepareContext& ctx) const override {
        LaunchInputs& in = ctx.in;
        CO_TRY(const auto* java, left_by(ctx.java, kJavaStep));
        // Moves the arguments out of the context; from here on `program` holds the only full copy,
        // with the access token in it. The log line below gets the redacted text, the process the
        // real one.
        CO_TRY(auto program, make_program(in.wrapper_command, java->path, std::move(ctx.args)));
        TLOG_INFO(kPrepareSequenceLog, "Starting Minecraft with command: {} {}", program.first,
                  redact_command_line(program.second, access_token(in.launch_account)));
        CO_TRY(ctx.game, spawn_process(program.first, program.second, in.instance_path.get_data_path(),
                                       ChildProcess::Stdin::Inherit));
        // Begun only once the process exists, so a failed start begins no flush. The running job
        // is kept in the launch inputs because the context ends when `prepare_sequence` returns.
        if (ctx.files && ctx.files->unflushed)
            in.files_flush.emplace(flush_game_files(std::move(ctx.files->unflushed)), "game files flush");
        co_return ok();
    }
};

// One preparation at a time: the state Preparing, the check for a game an
// earlier run left in the folder, then the steps.
rt::Task<Result<std::unique_ptr<ChildProcess>>> wait_turn_and_prepare(LaunchInputs& in) {
    const AppHandle app = in.app;
    // The permit is a local of this coroutine, so it is held through all the steps and given back
    // on success, on an error and when the coroutine is destroyed.
    auto permit = co_await app->launch_manager(app)->preparation_turn().lock();
    // A missing or invalid entry is left alone: the steps find it so.
    auto marking = instance::set_launch_state(app->instance_manager(app), in.instance_id,
                                              domain::LaunchState::preparing(in.task_id));
    (void)co_await std::move(marking);
    // Published after the state is set, so that whoever reads it again on this signal finds
    // Preparing.
    publish_state_keys(app, in.instance_id);
    // A game an earlier run of the service left running plays in this folder still.
    auto checking = instance::check_no_earlier_game(in.instance_path.to_path());
    CO_TRY_VOID(co_await std::move(checking));
    auto sequence = prepare_sequence(in);
    co_return co_await std::move(sequence);
}

}  // namespace

// The order carries the dependencies. ModpackStep creates the subtasks, the version leads to its
// info, then to Java and the files; SetUpStep follows the last step that may need the setup
// folder. PreparedOnlyStep comes before the hook so that an import runs neither the hook nor the
// game, and StartStep is last because it uses up the arguments.
PrepareSteps default_prepare_steps() {
    return {std::make_shared<const ModpackStep>(),       std::make_shared<const StagedPackStep>(),
            std::make_shared<const VersionStep>(),       std::make_shared<const VersionInfoStep>(),
            std::make_shared<const JavaStep>(),          std::make_shared<const JavaInUseStep>(),
            std::make_shared<const GameFilesStep>(),     std::make_shared<const SetUpStep>(),
            std::make_shared<const PreparedOnlyStep>(),  std::make_shared<const PreLaunchHookStep>(),
            std::make_shared<const CommandStep>(),       std::make_shared<const StartStep>()};
}

// The wait for the permit is inside the race, so a launch that is still queued can be cancelled
// without getting its turn. Returns the game's process, a null pointer when only a preparation was
// wanted, or an error.
rt::Task<Result<std::unique_ptr<ChildProcess>>> prepare_in_turn(LaunchInputs& in) {
    auto preparing = wait_turn_and_prepare(in);
    auto racing = rt::race(std::move(preparing), in.stop.cancelled());
    auto raced = co_await std::move(racing);
    // Index 1 is the stop token and index 0 the preparation, in the order they were passed to the
    // race.
    if (raced.index() == 1) {
        TLOG_INFO(kPrepareSequenceLog, "Instance {}: its preparation was cancelled", in.instance_id.value);
        co_return preparation_cancelled(in.app);
    }
    co_return std::move(std::get<0>(raced));
}

// Picks the message by cause: a stop of the service is named as such, while a kill of the instance
// gives the plain text.
Error preparation_cancelled(const AppHandle& app) {
    if (app->jobs().stopping()) return Error::msg("The preparation was cancelled: the launcher's service is stopping");
    return Error::msg("The preparation was cancelled");
}

rt::Task<Result<std::unique_ptr<ChildProcess>>> prepare_sequence(LaunchInputs& in) {
    // Its own copy: the steps outlive this preparation whatever becomes of the manager.
    const PrepareSteps steps = in.app->launch_manager(in.app)->prepare_steps();
    PrepareContext ctx(in);
    ctx.launch_log = make_launch_log(in.log, in.log_file);
    StepTimer timing("prepare");
    for (const auto& step : steps) {
        // Asked before each step as well as in the race, so that no new step begins after a
        // cancellation, even if the steps before it never had to wait.
        CO_TRY_VOID(not_stopped(in));
        auto running = step->run(ctx);
        CO_TRY_VOID(co_await std::move(running));
        timing.lap(step->name());
        if (ctx.finished) co_return std::unique_ptr<ChildProcess>();
    }
    // Reached when a step list runs to its end without setting `game`; the error keeps a null
    // process reserved for the finished case above.
    if (!ctx.game) co_return Error::msg("the preparation has no step that starts the game");
    co_return std::move(ctx.game);
}

}  // namespace tarnel::launch
