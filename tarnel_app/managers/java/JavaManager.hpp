#pragma once
// The Java manager: the start-up scan of Java runtimes, the system profile
// rows, and the choice (or managed install) of a Java for a profile or a
// dedicated server version.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/domain/java/Java.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/java/JavaChecker.hpp"
#include "tarnel_app/managers/java/ManagedJavaService.hpp"
#include "tarnel_app/managers/java/RuntimesInUse.hpp"
#include "tarnel_app/managers/java/SystemJavaProfile.hpp"
#include "tarnel_app/managers/java/discovery/Discovery.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/AsyncMutex.hpp"
#include "tarnel_scheduler/Locked.hpp"

namespace tarnel::java {

// One game version of the game version manifest and its runtime component
// ("java-runtime-gamma"), when it names one.
struct ManifestJavaEntry {
    std::string id;
    std::optional<std::string> java_profile;
};
// The game version manifest, as the server Java choice reads it: the
// version-metadata manager's, which the composition root gives.
class VersionManifest {
public:
    virtual ~VersionManifest() = default;
    virtual rt::Task<Result<std::vector<ManifestJavaEntry>>> java_entries(AppHandle app) const = 0;
};

class JavaManager {
public:
    // The managed Java service asks Azul's metadata service at `azul_api_base` through `azul_client`.
    JavaManager(std::string azul_api_base, net::HttpClient azul_client);
    JavaManager(const JavaManager&) = delete;
    JavaManager& operator=(const JavaManager&) = delete;

    // The local, custom and managed passes, then (when `auto_manage_system_profiles`)
    // the system profile sync. The first error ends the scan.
    static rt::Task<Result<void>> scan_and_sync(repos::DbClient db, const java::Discovery& discovery,
                                                const java::JavaChecker& checker, bool auto_manage_system_profiles);
    // Makes sure the nine system profile rows exist and are marked as such.
    static rt::Task<Result<void>> ensure_profiles_in_db(repos::DbClient db);

    // The managed Java service through which `require_java_install` installs.
    void set_managed_service(std::shared_ptr<java::ManagedJavaService> service) { managed_ = std::move(service); }
    java::ManagedJavaService& managed_service() const { return *managed_; }
    // The game version manifest; set with the other seams (startup/AppBuilder.cpp
    // install_managers). Until then every read of it fails.
    void set_version_manifest(std::shared_ptr<const java::VersionManifest> manifest) { manifest_ = std::move(manifest); }
    const std::shared_ptr<const java::VersionManifest>& version_manifest() const { return manifest_; }
    // The probe used by the Java choice (the start-up scan hands over its stored
    // probes here). None: the real probe of the runtime root behind its stored
    // results, made on first use and kept, so a binary that did not change is
    // not run again.
    void set_checker(std::shared_ptr<const java::JavaChecker> checker);
    std::shared_ptr<const java::JavaChecker> checker(const AppHandle& app) const;

    // Serialises `require_java_install`.
    rt::AsyncMutex& install_lock() { return install_lock_; }

    // The Java executables running games use (a launch holds a lease until its game has ended).
    java::RuntimesInUse& runtimes_in_use() { return runtimes_in_use_; }

private:
    std::shared_ptr<java::ManagedJavaService> managed_;
    std::shared_ptr<const java::VersionManifest> manifest_;
    mutable rt::Locked<std::shared_ptr<const java::JavaChecker>> checker_;
    rt::AsyncMutex install_lock_;
    java::RuntimesInUse runtimes_in_use_;
};

using AvailableJavas = std::map<std::uint8_t, std::vector<domain::java::Java>>;

// Every known Java (invalid ones too) by major, in insertion order within a major.
rt::Task<Result<AvailableJavas>> get_available_javas(ManagerRef<JavaManager> self);

// The Java assigned to the profile after a probe (a stored result while its
// binary is unchanged), when it still satisfies the profile. A Java that fails
// the probe is unassigned from every profile and marked invalid.
rt::Task<Result<std::optional<domain::java::JavaComponent>>> get_usable_java_for_profile_name(
    ManagerRef<JavaManager> self, java::SystemJavaProfileName target_profile);

// Installs a managed runtime for the profile, assigns it to the profile and to
// every other unassigned system profile it satisfies.
rt::Task<Result<domain::java::JavaComponent>> require_java_install(ManagerRef<JavaManager> self,
                                                                   java::SystemJavaProfileName target_profile,
                                                                   std::optional<java::StepSender> progress);

// The system profile a server of this game version (and mod loader) needs;
// none when it cannot be determined.
rt::Task<std::optional<java::SystemJavaProfileName>> required_profile_for_server_version(
    ManagerRef<JavaManager> self, std::string game_version, std::optional<std::string> mod_loader);

// The path of the Java executable a server of this game version runs with;
// `progress` sees the steps of a managed Java it installs for it.
rt::Task<Result<std::string>> find_java_for_server_version(ManagerRef<JavaManager> self, std::string game_version,
                                                           std::optional<std::string> mod_loader,
                                                           std::optional<java::StepSender> progress = std::nullopt);

}  // namespace tarnel::java
