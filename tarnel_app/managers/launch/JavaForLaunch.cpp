/*
 * Turns the game version's Java component into a system profile and settles on one Java for the
 * launch. `check_and_install` drives it: it asks `override_choice` first, and calls
 * `default_choice` only when that succeeds with an empty optional. Whichever path supplied the
 * Java, the result is then checked against the required profile, where a mismatch warns but does
 * not stop the launch. Errors travel back as `Result`s and end the choice at once. The install
 * lock of the launch manager is taken only on the default path.
 */
#include "tarnel_app/managers/launch/JavaForLaunch.hpp"

#include <filesystem>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/launch/LaunchManager.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/JavaProfile.hpp"
#include "tarnel_scheduler/ChildProgress.hpp"

namespace tarnel::launch {
namespace {

namespace dj = domain::java;
namespace jp = repos::db::java_profile;
using java::SystemJavaProfileName;

constexpr std::string_view kJavaForLaunchLog = "tarnel_app::managers::launch::java";

// A game-log line: only for a launch with a log file, live log first.
Result<void> game_log_line(const minecraft::LaunchLog* log, std::string_view text) {
    // Having nowhere to write counts as success, so callers need no check of their own; the null
    // test must come first because `log` may be null. A real write failure is returned, and each
    // caller decides whether it is fatal.
    if (!log || !log->write_file) return ok();
    return minecraft::record(log, text);
}

// Keeps the low 32 bits without clamping: 4294967301 (2^32 + 5) becomes 5.
std::uint32_t low32(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

// Shows an installation's steps on the launch's two Java subtasks.
auto show_install_progress(TSubtasks subtasks) {
    // The callback owns its subtasks handle and is `mutable` because `extracting_seen` has to
    // survive from one step to the next.
    return [subtasks = std::move(subtasks), extracting_seen = false](const java::Step& step) mutable {
        switch (step.kind) {
            case java::Step::Kind::Idle: break;
            case java::Step::Kind::Downloading:
                // Completion is judged on the counts before narrowing, so wrapped values cannot
                // affect it.
                subtasks->download_java.update_progress(
                    vtask::DownloadProgress{low32(step.done), low32(step.total), step.done >= step.total});
                break;
            case java::Step::Kind::Extracting:
                // The first extraction step also completes the download entry, in case no download
                // step reported `done >= total`. The flag makes this happen once, however many
                // extraction steps follow.
                if (!extracting_seen) {
                    extracting_seen = true;
                    subtasks->download_java.update_progress(vtask::OpaqueProgress{true});
                }
                subtasks->extract_java.update_progress(vtask::ItemProgress{low32(step.done), low32(step.total)});
                break;
            case java::Step::Kind::Done:
                // Both entries are completed here, even if the install reported no download or
                // extraction steps.
                subtasks->download_java.update_progress(vtask::OpaqueProgress{true});
                subtasks->extract_java.update_progress(vtask::OpaqueProgress{true});
                break;
        }
    };
}

// Steps 7 of the choice: the override's Java, or none when the default choice decides.
rt::Task<Result<std::optional<dj::JavaComponent>>> override_choice(AppHandle app,
                                                                   const std::optional<domain::JavaOverride>& java_override,
                                                                   SystemJavaProfileName version_profile,
                                                                   bool auto_manage_java) {
    using Decided = std::optional<dj::JavaComponent>;
    // An empty optional inside a successful result means "use the default choice"; an `Error`
    // means the launch cannot go on.
    if (!java_override) co_return Decided{};
    if (java_override->kind() == domain::JavaOverrideKind::Profile) {
        const auto& name = java_override->get<domain::JavaOverrideKind::Profile>();
        if (!name) co_return Error::msg("Java profile is not set");
        auto find_profiles = app->db_client->java_profile().find_many({});
        auto profiles = co_await find_profiles.exec();
        if (!profiles.ok()) co_return Error::msg("Could not get java profiles");
        auto javas = co_await java::get_available_javas(app->java_manager(app));
        if (!javas.ok()) co_return Error::msg("Could not get available javas");

        // Points into `profiles`, which stays alive in this coroutine until it returns.
        const jp::Data* profile = nullptr;
        for (const auto& p : *profiles)
            if (p.name == *name) {
                profile = &p;
                break;
            }
        // A name that matches no stored profile falls back to the default choice, while a profile
        // that is found but has no Java, or an unknown Java id, is an error below.
        if (!profile) co_return Decided{};
        // The comparison is with the version's own profile, not the required one. For 1.16.5 with
        // Forge, an override naming the version's own profile is dropped here, and the default
        // choice then looks for LegacyFixed1. With automatic management off, the override stands
        // and its Java id is resolved.
        if (auto_manage_java && profile->is_system_profile && *name == java::to_string(version_profile)) {
            TLOG_TRACE(kJavaForLaunchLog, "Java profile override BUT ignoring: {}", text::debug_quote(*name));
            co_return Decided{};
        }
        if (!profile->java_id) co_return Error::msg("Java profile has no associated java id");
        // The Javas come grouped by major version, so the id is looked for in every group.
        for (const auto& [major, list] : *javas)
            for (const auto& java : list)
                if (java.id == *profile->java_id) {
                    TLOG_TRACE(kJavaForLaunchLog, "Java profile override: {}", java.component.debug());
                    co_return Decided(java.component);
                }
        co_return Error::msg("Java profile has associated java id that does not exist");
    }
    const auto& path = java_override->get<domain::JavaOverrideKind::Path>();
    if (!path) co_return Error::msg("Java path is not set");
    TLOG_TRACE(kJavaForLaunchLog, "Java path override: {}", text::debug_quote(*path));
    // The binary at the path is inspected on each launch; if that fails, the error is returned and
    // the default choice is not tried.
    auto checker = app->java_manager(app)->checker(app);
    CO_TRY(auto java, co_await checker->get_bin_info(std::filesystem::path(*path), dj::JavaComponentType::Custom));
    co_return Decided(std::move(java));
}

// Step 8: the Java of the required profile, installing one when allowed.
rt::Task<Result<dj::JavaComponent>> default_choice(AppHandle app, TSubtasks subtasks, SystemJavaProfileName required,
                                                   bool auto_manage_java) {
    // The guard is held from the lookup to the end of the install. A second launch waiting here
    // does its own lookup afterwards, so it can find the Java just installed instead of installing
    // it again.
    auto& lock = app->launch_manager(app)->java_install_lock();
    auto guard = co_await lock.lock();
    CO_TRY(auto usable, co_await java::get_usable_java_for_profile_name(app->java_manager(app), required));
    TLOG_DEBUG(kJavaForLaunchLog, "Usable java: {}", usable ? "Some(" + usable->debug() + ")" : std::string("None"));
    if (usable) co_return std::move(*usable);
    // Tested only after the lookup, so switching automatic management off still lets an already
    // usable Java be chosen.
    if (!auto_manage_java) co_return Error::msg("No usable java found and auto manage java is disabled");

    rt::ChildProgress<java::Step> progress(java::Step::Idle, show_install_progress(subtasks), {}, "java_install_progress");
    auto installed = co_await java::require_java_install(app->java_manager(app), required, progress.sink());
    if (!installed.ok()) co_return std::move(installed).error();
    (void)co_await progress.finish();  // showing never fails
    co_return std::move(installed).value();
}

}  // namespace

SystemJavaProfileName required_java_profile(SystemJavaProfileName version_profile,
                                            const domain::StandardVersion& version) {
    // The release is compared as exact text: "1.16.4" with Forge keeps its profile. One Forge
    // entry among several loaders is enough.
    if (version.release != "1.16.5") return version_profile;
    for (const auto& loader : version.modloaders)
        if (loader.type_ == domain::ModLoaderType::Forge) return SystemJavaProfileName::LegacyFixed1;
    return version_profile;
}

std::string pretty_debug(const dj::JavaComponent& java) {
    const auto& v = java.version;
    std::string out = "JavaComponent {\n";
    out += "    path: " + text::debug_quote(java.path) + ",\n";
    out += "    arch: " + std::string(dj::debug_name(java.arch)) + ",\n";
    out += "    os: " + std::string(dj::debug_name(java.os)) + ",\n";
    out += "    _type: " + std::string(dj::debug_name(java.type)) + ",\n";
    out += "    version: JavaVersion {\n";
    out += "        major: " + std::to_string(v.major) + ",\n";
    out += "        minor: " + std::to_string(v.minor) + ",\n";
    out += "        patch: " + text::debug_quote(v.patch) + ",\n";
    out += "        update_number: " + text::debug_quote_opt(v.update_number) + ",\n";
    out += "        prerelease: " + text::debug_quote_opt(v.prerelease) + ",\n";
    out += "        build_metadata: " + text::debug_quote_opt(v.build_metadata) + ",\n";
    out += "    },\n";
    out += "    vendor: " + text::debug_quote(java.vendor) + ",\n";
    out += "}";
    return out;
}

// `version_info`, `version` and `game_log` are not copied, so the caller must keep them alive
// until the task has ended; `game_log` is still used after the last wait.
rt::Task<Result<dj::JavaComponent>> check_and_install(AppHandle app, const pelmora::VersionInfo& version_info,
                                                      TSubtasks subtasks, const domain::StandardVersion& version,
                                                      const minecraft::LaunchLog* game_log,
                                                      std::optional<domain::JavaOverride> java_override,
                                                      bool auto_manage_java) {
    if (!version_info.javaVersion) co_return Error::msg("Java version not provided");
    const pelmora::MinecraftJavaProfile& component = version_info.javaVersion->component;
    CO_TRY_VOID(game_log_line(game_log, "Suggested Java Profile: " + serde::debug_string(component)));

    auto converted = java::system_profile_from_component(component.as_str());
    if (!converted.ok()) co_return std::move(converted).error().context("System java version unsupported");
    const SystemJavaProfileName version_profile = *converted;
    // Both profiles are needed from here on: `version_profile` to recognise a redundant override,
    // `required` for the lookup, the install and the compatibility check.
    const SystemJavaProfileName required = required_java_profile(version_profile, version);
    TLOG_DEBUG(kJavaForLaunchLog, "This instance requires system profile: {}", java::debug_name(required));

    // The override goes first, so a Java the user picked never triggers an install.
    CO_TRY(auto decided, co_await override_choice(app, java_override, version_profile, auto_manage_java));
    dj::JavaComponent chosen;
    if (decided) {
        chosen = std::move(*decided);
    } else {
        CO_TRY(auto java, co_await default_choice(app, subtasks, required, auto_manage_java));
        chosen = std::move(java);
    }

    // An override reaches this point without any version check, so this is where a Java with an
    // unsuitable version is noticed.
    if (!java::is_java_version_compatible(required, chosen.version)) {
        const std::string warning = "Warning: the selected Java (major " + std::to_string(chosen.version.major) +
                                    ") does not match the " + std::string(java::debug_name(required)) +
                                    " profile this instance expects. Minecraft may fail to start; if it does, select "
                                    "a matching Java or enable automatic Java management.";
        TLOG_WARN(kJavaForLaunchLog, "{}", warning);
        // Unlike the other game log lines here, a failed write of this warning is only logged and
        // the launch continues.
        if (auto written = game_log_line(game_log, warning); !written.ok())
            TLOG_EVENT_WARN(kJavaForLaunchLog, {log::msg("Failed to write Java mismatch warning to instance log"),
                                      {"error", written.error()}});
    }

    // A failed write here ends the launch, even though a Java has been chosen.
    CO_TRY_VOID(game_log_line(game_log, "Using Java: " + pretty_debug(chosen)));
    co_return chosen;
}

}  // namespace tarnel::launch
