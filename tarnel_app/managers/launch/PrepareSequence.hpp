#pragma once
// The preparation of one launch: modpack, staged update, version description,
// Java, game files, the setup marker, then either the import's callback (no
// account) or the pre-launch hook, the command line and the started game.
// The steps that other parts of the service provide are reached through
// `PrepareSteps`, so each can be replaced on its own.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_app/managers/instance/InstalledContent.hpp"
#include "tarnel_app/managers/modpack/ProcessModpack.hpp"
#include "tarnel_app/managers/launch/GameFiles.hpp"
#include "tarnel_app/managers/launch/LaunchInputs.hpp"
#include "tarnel_app/managers/launch/Process.hpp"
#include "tarnel_app/managers/launch/Subtasks.hpp"
#include "tarnel_app/managers/minecraft/LaunchLog.hpp"
#include "tarnel_net/download/Downloadable.hpp"

namespace tarnel::launch {

using instance::InstalledModEntry;

// What the steps see of the launch.
struct PrepareContext {
    LaunchInputs& in;
    TSubtasks subtasks;
    std::optional<minecraft::LaunchLog> launch_log;
    std::filesystem::path game_dir() const { return in.instance_path.get_data_path(); }
};

struct ModpackOutcome {
    TSubtasks subtasks;
    std::optional<domain::StandardVersion> version;  // the modpack's game version
};

using GameFiles = MinecraftFiles;

struct PrepareSteps {
    std::function<rt::Task<Result<ModpackOutcome>>(PrepareContext&)> process_modpack;
    std::function<rt::Task<Result<void>>(PrepareContext&)> process_modpack_staging;
    std::function<rt::Task<Result<pelmora::VersionInfo>>(AppHandle, std::string release)> get_minecraft_version;
    std::function<rt::Task<Result<domain::java::JavaComponent>>(PrepareContext&, const pelmora::VersionInfo&,
                                                                  const domain::StandardVersion&)>
        check_and_install;
    std::function<rt::Task<Result<GameFiles>>(PrepareContext&, pelmora::VersionInfo, const domain::StandardVersion&,
                                              const domain::java::JavaComponent&, std::vector<net::Downloadable>&)>
        process_minecraft;
    std::function<rt::Task<Result<std::vector<std::string>>>(PrepareContext&, const GameFiles&,
                                                               const domain::java::JavaComponent&)>
        generate_startup_command;
    // The installed content named in the launch log and counted in the launch metrics.
    std::function<rt::Task<Result<std::vector<InstalledModEntry>>>(AppHandle, InstanceId)> list_mods;
};

// The steps of this build.
std::shared_ptr<const PrepareSteps> default_prepare_steps();

// The modpack step: creates the launch subtasks and, while `.setup` holds an
// unfinished pack, stages the pack and names its game version.
rt::Task<Result<ModpackOutcome>> process_modpack(PrepareContext& ctx);
// Applies a staged pack to the game directory.
rt::Task<Result<void>> process_modpack_staging(PrepareContext& ctx);
// Creates the launch subtasks (the modpack group only while a first setup of a
// pack is unfinished, the processor subtasks while `.setup` exists, the import
// subtask with a callback). The modpack group goes to `pack` when given.
TSubtasks create_launch_subtasks(vtask::VisualTask& task, const rt_path::InstancePath& instance, bool with_callback,
                                 std::optional<modpack::PackSubtasks>* pack = nullptr);

// The game version description: the cache first, else the version-metadata service.
rt::Task<Result<pelmora::VersionInfo>> get_minecraft_version(AppHandle app, std::string release);

// The program and its arguments: a wrapper command's words before the Java path.
Result<std::pair<std::string, std::vector<std::string>>> make_program(const std::optional<std::string>& wrapper,
                                                                      const std::string& java_path,
                                                                      std::vector<std::string> args);
// The command line as logged: every occurrence of the token replaced by "<REDACTED>".
std::string redact_command_line(const std::vector<std::string>& args, const std::optional<std::string>& token);

// Null without an account (prepare only); else the started game. Checks
// `in.stop` between its steps.
rt::Task<Result<std::unique_ptr<ChildProcess>>> prepare_sequence(LaunchInputs& in);
// The preparation in its turn (one at a time in the service: the instance is
// Preparing meanwhile), raced against `in.stop`: a kill of the instance or
// the service's stop cuts it short wherever it waits (its turn, a fetch, a
// download), and it answers `preparation_cancelled`.
rt::Task<Result<std::unique_ptr<ChildProcess>>> prepare_in_turn(LaunchInputs& in);
// What a preparation that `in.stop` ended answers: killed, or the service stops.
Error preparation_cancelled(const AppHandle& app);

}  // namespace tarnel::launch
