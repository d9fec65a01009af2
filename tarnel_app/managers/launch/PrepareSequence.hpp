#pragma once
// The preparation of one launch: the launch manager's steps in their order,
// each given the launch's context. This build's steps are modpack, staged
// pack, version, its description, Java, Java in use, game files, set up, then
// either the end of a preparation without an account (the import's callback)
// or the pre-launch hook, the command line and the started game. The stop of
// the launch is checked before each step.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/minecraft/VersionInfo.hpp"
#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_app/managers/modpack/ProcessModpack.hpp"
#include "tarnel_app/managers/launch/GameFiles.hpp"
#include "tarnel_app/managers/launch/LaunchInputs.hpp"
#include "tarnel_app/managers/launch/PrepareStep.hpp"
#include "tarnel_app/managers/launch/Process.hpp"
#include "tarnel_app/managers/launch/Subtasks.hpp"
#include "tarnel_app/managers/minecraft/LaunchLog.hpp"

namespace tarnel::launch {

using GameFiles = MinecraftFiles;

// What the steps see of the launch, and what each leaves for the ones after it.
struct PrepareContext {
    explicit PrepareContext(LaunchInputs& in) : in(in) {}

    LaunchInputs& in;
    // The launcher's lines in the game log (a launch with a log file).
    std::optional<minecraft::LaunchLog> launch_log;
    TSubtasks subtasks;                               // modpack
    std::optional<domain::StandardVersion> version;   // modpack (a pack's), else version (the instance's)
    std::optional<pelmora::VersionInfo> version_info; // version description (taken by game files)
    std::optional<domain::java::JavaComponent> java;  // java
    std::optional<GameFiles> files;                   // game files
    std::vector<std::string> args;                    // command
    std::unique_ptr<ChildProcess> game;               // start
    // Set by a step after which none runs: the instance is prepared and no game starts.
    bool finished = false;

    std::filesystem::path game_dir() const { return in.instance_path.get_data_path(); }
};

// The names of this build's steps, in their order.
inline constexpr std::string_view kModpackStep = "modpack";
inline constexpr std::string_view kStagedPackStep = "staged pack";
inline constexpr std::string_view kVersionStep = "version";
inline constexpr std::string_view kVersionInfoStep = "version description";
inline constexpr std::string_view kJavaStep = "java";
inline constexpr std::string_view kJavaInUseStep = "java in use";
inline constexpr std::string_view kGameFilesStep = "game files";
inline constexpr std::string_view kSetUpStep = "set up";
inline constexpr std::string_view kPreparedOnlyStep = "prepared only";
inline constexpr std::string_view kPreLaunchHookStep = "pre-launch hook";
inline constexpr std::string_view kCommandStep = "command";
inline constexpr std::string_view kStartStep = "start";

// The steps of this build.
PrepareSteps default_prepare_steps();

// The modpack step: creates the launch subtasks and, while `.setup` holds an
// unfinished pack, installs the pack and names its game version.
rt::Task<Result<void>> process_modpack(PrepareContext& ctx);
// The staged pack step: applies a staged pack to the game directory.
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

// Runs the launch manager's steps: null without an account (prepare only);
// else the started game.
rt::Task<Result<std::unique_ptr<ChildProcess>>> prepare_sequence(LaunchInputs& in);
// The preparation in its turn (one at a time in the service: the instance is
// Preparing meanwhile), raced against `in.stop`: a kill of the instance or
// the service's stop cuts it short wherever it waits (its turn, a fetch, a
// download), and it answers `preparation_cancelled`.
rt::Task<Result<std::unique_ptr<ChildProcess>>> prepare_in_turn(LaunchInputs& in);
// What a preparation that `in.stop` ended answers: killed, or the service stops.
Error preparation_cancelled(const AppHandle& app);

}  // namespace tarnel::launch
