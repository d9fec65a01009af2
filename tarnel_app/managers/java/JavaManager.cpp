/*
 * Builds the Java manager, supplies its checker on first use and runs the scans that bring the
 * stored Javas up to date. The checker sits behind a lock and is handed out as a shared pointer,
 * so replacing it does not disturb a probe under way. Two small adapters stand in for the version
 * manifest and give the settings access to the profile sync.
 */
#include "tarnel_app/managers/java/JavaManager.hpp"

#include <chrono>

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/app/CorvaneClient.hpp"
#include "tarnel_app/managers/java/InstallManager.hpp"
#include "tarnel_app/managers/java/RealJavaChecker.hpp"
#include "tarnel_app/managers/java/ScanAndSync.hpp"
#include "tarnel_app/managers/java/StoredProbeChecker.hpp"
#include "tarnel_app/managers/java/managed/ManagedService.hpp"
#include "tarnel_app/managers/settings/JavaProfileSync.hpp"
#include "tarnel_core/log/Durations.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/Seeding.hpp"

namespace tarnel::java {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kJavaManagerLog = "tarnel_app::managers::java";
using Clock = std::chrono::steady_clock;


// Fills the manifest slot so that `manifest_` is never null after construction. Each query answers
// with an error, which callers must handle.
class NoManifest final : public java::VersionManifest {
public:
    rt::Task<Result<std::vector<java::ManifestJavaEntry>>> java_entries(AppHandle) const override {
        co_return Error::msg("The game version manifest is not available in this build");
    }
};

class SystemProfileSync final : public settings::JavaProfileSync {
public:
    rt::Task<Result<void>> sync(repos::DbClient db) const override { return sync_system_java_profiles(std::move(db)); }
};

}  // namespace

JavaManager::JavaManager(std::string azul_api_base, net::HttpClient azul_client)
    : managed_(std::make_shared<java::managed::ManagedService>(std::move(azul_api_base), std::move(azul_client))),
      manifest_(std::make_shared<const NoManifest>()) {}

// Replaces whatever checker is set. A null pointer makes the next `checker()` call build the
// default one again.
void JavaManager::set_checker(std::shared_ptr<const java::JavaChecker> checker) {
    *checker_.lock() = std::move(checker);
}

// The lock is held from the test to the return, so simultaneous first callers share one checker
// instead of building two.
std::shared_ptr<const java::JavaChecker> JavaManager::checker(const AppHandle& app) const {
    auto checker = checker_.lock();
    if (!*checker) {
        auto real = std::make_shared<const java::RealJavaChecker>(java::RealJavaChecker::for_runtime(app->runtime_path));
        // Must be computed before `real` is moved into the wrapper on the next line.
        fs::path stored_file = real->probe_dir() / java::kStoredProbesFileName;
        *checker = std::make_shared<const java::StoredProbeChecker>(std::move(real), std::move(stored_file));
    }
    return *checker;
}

// The scans run before the profile sync so that it works on refreshed rows. The first failure ends
// the run, leaving later steps undone. `discovery` and `checker` are references and must outlive
// the task.
rt::Task<Result<void>> JavaManager::scan_and_sync(repos::DbClient db, const java::Discovery& discovery,
                                                  const java::JavaChecker& checker, bool auto_manage_system_profiles) {
    const auto start = Clock::now();
    CO_TRY_VOID(co_await java::scan_and_sync_local(db, discovery, checker));
    TLOG_DEBUG(kJavaManagerLog, "[startup-timing] scan_and_sync_local completed in {}s", log::seconds_since(start));

    auto t = Clock::now();
    CO_TRY_VOID(co_await java::scan_and_sync_custom(db, checker));
    TLOG_DEBUG(kJavaManagerLog, "[startup-timing] scan_and_sync_custom completed in {}s", log::seconds_since(t));

    t = Clock::now();
    CO_TRY_VOID(co_await java::scan_and_sync_managed(db, discovery, checker));
    TLOG_DEBUG(kJavaManagerLog, "[startup-timing] scan_and_sync_managed completed in {}s", log::seconds_since(t));

    // Without automatic management the profiles are left as they are, and the scans alone count as
    // success.
    if (!auto_manage_system_profiles) co_return ok();
    t = Clock::now();
    CO_TRY_VOID(co_await java::sync_system_java_profiles(db));
    TLOG_DEBUG(kJavaManagerLog, "[startup-timing] sync_system_java_profiles completed in {}s", log::seconds_since(t));
    co_return ok();
}

rt::Task<Result<void>> JavaManager::ensure_profiles_in_db(repos::DbClient db) {
    // The database seeding runs the same step; one implementation serves both.
    co_return co_await repos::ensure_profiles_in_db(std::move(db));
}

std::shared_ptr<const settings::JavaProfileSync> system_profile_sync() { return std::make_shared<const SystemProfileSync>(); }

// `web_clients` is dereferenced at once, so it must be set in the state before this call.
void install_manager(const AppHandle& app) {
    const app::WebClients& web = *app->web_clients;
    app->install(std::make_shared<JavaManager>(web.config().services.azul_api_base, web.own().build()));
}

}  // namespace tarnel::java
