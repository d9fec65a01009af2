// The Java of a dedicated server, chosen from its game version.
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_core/log/Logger.hpp"

namespace tarnel::java {
namespace {

constexpr std::string_view kServerJavaLog = "tarnel_app::managers::java";
namespace dj = domain::java;

// The first valid Java of the highest major.
const dj::Java* newest_valid(const AvailableJavas& javas) {
    // The break leaves just the inner list; the outer loop stops once newest is set. With majors
    // 8, 17 and 21 and no valid 21, the walk goes on to 17. The result points into javas, which
    // must outlive it.
    const dj::Java* newest = nullptr;
    for (auto it = javas.rbegin(); it != javas.rend() && !newest; ++it)
        for (const auto& j : it->second)
            if (j.is_valid) {
                newest = &j;
                break;
            }
    return newest;
}

// Walks the majors upward, so of several compatible ones the lowest is taken. Null if none fits;
// the pointer refers into javas.
const dj::Java* first_compatible(const AvailableJavas& javas, java::SystemJavaProfileName profile) {
    for (const auto& [major, list] : javas)
        for (const auto& j : list)
            if (j.is_valid && java::is_java_version_compatible(profile, j.component.version)) return &j;
    return nullptr;
}

}  // namespace

// An empty result means the requirement could not be learnt: the manifest failed to load, does not
// list the version, or names no profile that is known here. The caller does not tell these cases
// apart. The Forge case is settled before the manifest is read, so it works without one.
rt::Task<std::optional<java::SystemJavaProfileName>> required_profile_for_server_version(
    ManagerRef<JavaManager> self, std::string game_version, std::optional<std::string> mod_loader) {
    // Forge for 1.16.5 breaks on Java 8 updates from 312 on.
    if (game_version == "1.16.5" && mod_loader == "forge") co_return java::SystemJavaProfileName::LegacyFixed1;

    const AppHandle app = self.app;
    // Holding the shared pointer here keeps the manifest source alive across the co_await.
    const std::shared_ptr<const java::VersionManifest> source = self.manager.version_manifest();
    auto reading = source->java_entries(app);
    auto manifest = co_await std::move(reading);
    if (!manifest.ok()) {
        TLOG_WARN(kServerJavaLog, "Could not get the version manifest to determine the java requirement for Minecraft {}: {}",
                  game_version, manifest.error().display());
        co_return std::nullopt;
    }
    const auto& entries = *manifest;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].id != game_version) continue;
        if (!entries[i].java_profile) co_return std::nullopt;
        auto profile = java::system_profile_from_component(*entries[i].java_profile);
        if (!profile.ok()) co_return std::nullopt;
        co_return *profile;
    }
    co_return std::nullopt;
}

// Looks in a fixed order: the Java assigned to the required profile, then an installed compatible
// one, then a new installation if the settings allow it.
rt::Task<Result<std::string>> find_java_for_server_version(ManagerRef<JavaManager> self, std::string game_version,
                                                           std::optional<std::string> mod_loader,
                                                           std::optional<java::StepSender> progress) {
    const AppHandle app = self.app;
    JavaManager& manager = self.manager;
    const ManagerRef<JavaManager> me{manager, app};
    auto required = co_await required_profile_for_server_version(me, game_version, mod_loader);

    // An unknown requirement does not stop the server: it gets the newest valid Java, whether or
    // not that suits the version, and nothing is installed.
    if (!required) {
        TLOG_WARN(kServerJavaLog, "Could not determine the java requirement for Minecraft {}, using the newest installed Java",
                  game_version);
        CO_TRY(auto javas, co_await get_available_javas(me));
        const dj::Java* newest = newest_valid(javas);
        if (!newest) co_return Error::msg("No Java installation found. Please install Java first.");
        co_return newest->component.path;
    }

    const java::SystemJavaProfileName profile = *required;
    CO_TRY(auto assigned, co_await get_usable_java_for_profile_name(me, profile));
    if (assigned) co_return assigned->path;

    CO_TRY(auto javas, co_await get_available_javas(me));
    if (const dj::Java* installed = first_compatible(javas, profile)) co_return installed->component.path;

    CO_TRY(auto settings, co_await settings::read_settings(app->settings_manager(app)));
    if (settings.auto_manage_java_system_profiles) {
        // The one branch that uses progress; when a Java is already there, no steps are sent from
        // here.
        auto installing = require_java_install(me, profile, std::move(progress));
        CO_TRY(auto installed, co_await std::move(installing));
        co_return installed.path;
    }
    co_return Error::msg("Minecraft " + game_version + " servers require a " + std::string(java::debug_name(profile)) +
                         " Java which is not installed. Install a compatible Java or enable automatic Java management.");
}

}  // namespace tarnel::java
