// The Java choice for a system profile: the assigned Java after a fresh probe,
// and the managed install of a new one.
#include <filesystem>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaKeys.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/JavaTable.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/db/Java.hpp"
#include "tarnel_repos/db/JavaProfile.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::java {
namespace {

constexpr std::string_view kJavaChoiceLog = "tarnel_app::managers::java";
namespace dj = domain::java;
namespace jv = repos::db::java;
namespace jp = repos::db::java_profile;

// Connects the profile `name` to the Java row `java_id`. The arguments are taken by value so that
// the coroutine owns them across its await.
rt::Task<Result<void>> assign_profile(repos::DbClient db, std::string name, std::string java_id) {
    std::vector<jp::SetParam> assign = {jp::java.connect(jv::id.equals(std::move(java_id)))};
    auto update = db.java_profile().update(jp::name.equals(std::move(name)), std::move(assign));
    CO_TRY_VOID(co_await update.exec());
    co_return ok();
}

}  // namespace

// Groups the stored Javas by major version, keeping the order of the rows within a group. Validity
// is not filtered here, so callers that need a working Java must look at it themselves.
rt::Task<Result<AvailableJavas>> get_available_javas(ManagerRef<JavaManager> self) {
    repos::DbClient db = *self.app->db_client;
    CO_TRY(auto rows, co_await java::read_javas(db));
    AvailableJavas out;
    for (size_t i = 0; i < rows.size(); ++i) {
        // A row whose texts do not read (its probe failed since its repair) is not offered.
        auto j = java::java_from_row(rows[i]);
        if (!j.ok()) {
            TLOG_DEBUG(kJavaChoiceLog, "Java {} is not listed: {}", rows[i].id, j.error().display());
            continue;
        }
        // The key is created with its first readable row, so a major whose rows were all skipped
        // has no entry.
        out[static_cast<std::uint8_t>(rows[i].major)].push_back(std::move(j).value());
    }
    co_return out;
}

// Three outcomes: an error when the profile is missing or a query fails, an empty optional when
// there is no usable Java, and otherwise the component as just probed. The stored row supplies
// just the path and type, since the file may have changed since it was recorded.
rt::Task<Result<std::optional<dj::JavaComponent>>> get_usable_java_for_profile_name(
    ManagerRef<JavaManager> self, java::SystemJavaProfileName target_profile) {
    const AppHandle app = self.app;
    JavaManager& manager = self.manager;
    repos::DbClient db = *app->db_client;
    const auto span = log::Span(kJavaChoiceLog, "get_usable_java_for_profile_name",
                                {{"target_profile", log::Display{std::string(java::debug_name(target_profile))}}},
                                log::Level::Info);

    auto find_profiles = db.java_profile().find_many({jp::is_system_profile.equals(true)});
    CO_TRY(auto profiles, co_await find_profiles.exec());
    auto profile = java::find_system_profile(std::move(profiles), target_profile);
    if (!profile) co_return Error::msg("Profile not found");
    if (!profile->java_id) co_return std::optional<dj::JavaComponent>{};

    const std::string java_id = *profile->java_id;
    auto find_java = db.java().find_unique(jv::id.equals(java_id));
    CO_TRY(auto row, co_await find_java.exec());
    if (!row) co_return std::optional<dj::JavaComponent>{};
    CO_TRY(auto type, dj::component_type_try_from(row->type));

    auto checker = manager.checker(app);
    auto probe = co_await checker->get_bin_info(std::filesystem::path(row->path), type);
    // A failed probe is an answer and not an error: the Java is taken from its profiles, marked
    // invalid, and the caller gets an empty optional.
    if (!probe.ok()) {
        {
            // The span is entered for this log line alone, and its guard is gone before the next
            // co_await.
            auto g = span.enter();
            TLOG_WARN(kJavaChoiceLog, "Java {} is not usable: {}. Cleaning it up from db", java_id, probe.error().display());
        }
        // Clears each profile that names this Java, not just the target, so none keeps pointing at
        // a Java that does not run.
        auto find_users = db.java_profile().find_many({jp::java_id.equals(java_id)});
        CO_TRY(auto users, co_await find_users.exec());
        for (size_t i = 0; i < users.size(); ++i) {
            std::vector<jp::SetParam> clear = {jp::java.disconnect()};
            auto update = db.java_profile().update(jp::name.equals(users[i].name), std::move(clear));
            CO_TRY_VOID(co_await update.exec());
        }
        // The row is kept and flagged invalid, whatever the log line says about cleaning up.
        std::vector<jv::SetParam> invalid = {jv::is_valid.set(false)};
        auto mark = db.java().update(jv::id.equals(java_id), std::move(invalid));
        CO_TRY_VOID(co_await mark.exec());
        co_return std::optional<dj::JavaComponent>{};
    }
    // A Java that runs but has the wrong version for this profile stays assigned and valid. The
    // caller merely gets an empty optional.
    if (!java::is_java_version_compatible(target_profile, probe->version)) co_return std::optional<dj::JavaComponent>{};
    co_return std::optional<dj::JavaComponent>(std::move(probe).value());
}

// Picks a version from the catalogue, has the managed service set it up, probes the result, then
// assigns it to the target and to other system profiles that have no Java. Installs through here
// wait for one another on the install lock.
rt::Task<Result<dj::JavaComponent>> require_java_install(ManagerRef<JavaManager> self,
                                                         java::SystemJavaProfileName target_profile,
                                                         std::optional<java::StepSender> progress) {
    const AppHandle app = self.app;
    JavaManager& manager = self.manager;
    repos::DbClient db = *app->db_client;
    // Held until the last step, on every way out.
    auto guard = co_await manager.install_lock().lock();

    CO_TRY(auto catalogue, co_await manager.managed_service().get_versions_for_vendor(java::ManagedJavaVendor::Azul));
    CO_TRY(auto os, dj::get_current_os());
    CO_TRY(auto arch, dj::get_current_arch());

    // Points into `catalogue`, which therefore has to stay alive and unchanged until `chosen->id`
    // has been read below.
    const java::ManagedJavaVersion* chosen = nullptr;
    if (auto by_os = catalogue.find(os); by_os != catalogue.end()) {
        if (auto by_arch = by_os->second.find(arch); by_arch != by_os->second.end()) {
            const auto& versions = by_arch->second;
            // The first compatible entry wins, in catalogue order and without comparing versions:
            // if entry 0 does not fit but 1 and 2 do, 1 is taken.
            for (size_t i = 0; i < versions.size() && !chosen; ++i)
                if (java::is_java_version_compatible(target_profile, versions[i].java_version)) chosen = &versions[i];
        }
    }
    if (!chosen) co_return Error::msg("unable to find automatically installable java version");

    auto setup = manager.managed_service().setup_managed(os, arch, java::ManagedJavaVendor::Azul, chosen->id, app,
                                                          std::move(progress));
    CO_TRY(auto java_id, co_await std::move(setup));

    // Setup returns just an id, so the row is read back for the path and type that the probe
    // needs.
    auto find_java = db.java().find_unique(jv::id.equals(java_id));
    CO_TRY(auto row, co_await find_java.exec());
    if (!row) co_return Error::msg("downloaded java was not present in db");
    CO_TRY(auto type, dj::component_type_try_from(row->type));
    auto checker = manager.checker(app);
    auto probe = co_await checker->get_bin_info(std::filesystem::path(row->path), type);
    // Nothing is assigned until the new Java has answered a probe. The probe's own error text is
    // replaced by this fixed one.
    if (!probe.ok()) co_return Error::msg("downloaded java was not runnable");

    CO_TRY_VOID(co_await assign_profile(db, java::to_string(target_profile), java_id));

    // Read after the target was assigned, so the list already reflects that change.
    auto find_system = db.java_profile().find_many({jp::is_system_profile.equals(true)});
    CO_TRY(auto system_profiles, co_await find_system.exec());
    for (size_t i = 0; i < system_profiles.size(); ++i) {
        CO_TRY(auto p, java::system_profile_try_from(system_profiles[i].name));
        // Existing choices are respected: with target A, B holding a Java and C holding none, only
        // C is considered.
        if (p == target_profile || system_profiles[i].java_id) continue;
        // Judged by the version the probe reported, not the one the catalogue announced.
        if (!java::is_java_version_compatible(p, probe->version)) continue;
        CO_TRY_VOID(co_await assign_profile(db, system_profiles[i].name, java_id));
    }

    // Reached after all the assignments have succeeded.
    app->invalidate(keys::kGetJavaProfiles);
    co_return std::move(probe).value();
}

}  // namespace tarnel::java
