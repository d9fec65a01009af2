/*
 * Builds the router for the Java procedures and does little work itself. Three queries answer from
 * fixed lists; the others fetch the Java manager from the app handle and pass it, with the
 * unpacked arguments, to a function of the manager's namespace. The catalogue query alone reshapes
 * its result on the way out. Names are registered without a prefix, since the root router adds
 * "java.".
 */
#include "tarnel_app/api/java/java.hpp"

#include "tarnel_app/api/java/managed.hpp"
#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaInstallations.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/JavaProfiles.hpp"
#include "tarnel_core/serde/Convert.hpp"

namespace tarnel::api::java {

namespace jm = tarnel::java;

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::java");
    // An argument that repeats a key anywhere does not decode.
    r.repeated_keys(rpc::RepeatedKeys::Refused);
    r.query("getAvailableJavas", [](AppHandle app) { return jm::list_available_javas(app->java_manager(app)); });
    // Spells out its return type because a coroutine lambda cannot have it deduced; the lambdas
    // that merely return another function's task can leave it out. The reply keeps the order of
    // this list.
    r.query("getManagedOS", [](AppHandle) -> rt::Task<std::vector<FEManagedJavaOs>> {
        co_return std::vector{FEManagedJavaOs::Windows, FEManagedJavaOs::Linux, FEManagedJavaOs::MacOs};
    });
    r.query("getManagedArch", [](AppHandle) -> rt::Task<std::vector<FEManagedJavaArch>> {
        co_return std::vector{FEManagedJavaArch::X86_64, FEManagedJavaArch::X86_32, FEManagedJavaArch::Arm32,
                              FEManagedJavaArch::Arm64};
    });
    r.query("getManagedVendors",
            [](AppHandle) -> rt::Task<std::vector<FEVendor>> { co_return std::vector{FEVendor::Azul}; });
    r.query("getManagedVersionsByVendor", [](AppHandle app, FEVendor vendor) {
        // Turns the manager's catalogue into the wire maps, with version_text as the leaf that
        // changes a JavaVersion to its text.
        return rpc::converted<FEManagedJavaOsMap>(jm::get_managed_versions(app->java_manager(app), vendor),
                                                  version_text);
    });
    r.mutation("setupManagedJava", [](AppHandle app, FEManagedJavaSetupArgs args) {
        return jm::setup_managed_java(app->java_manager(app), std::move(args));
    });
    // Takes no id: progress is asked of the manager as a whole, not of a setup named by the
    // caller.
    r.query("getSetupManagedJavaProgress",
            [](AppHandle app) { return jm::get_managed_setup_progress(app->java_manager(app)); });
    r.query("systemJavaProfileAssignments",
            [](AppHandle app) { return jm::system_profile_assignments(app->java_manager(app)); });
    r.query("getJavaProfiles", [](AppHandle app) { return jm::list_java_profiles(app->java_manager(app)); });
    r.mutation("updateJavaProfile", [](AppHandle app, FEUpdateJavaProfileArgs args) {
        return jm::update_java_profile(app->java_manager(app), std::move(args.profile_name), std::move(args.java_id));
    });
    r.mutation("validateCustomJavaPath", [](AppHandle app, std::string path) {
        return jm::validate_custom_java_path(app->java_manager(app), std::move(path));
    });
    r.mutation("createCustomJavaVersion", [](AppHandle app, std::string path) {
        return jm::create_custom_java_version(app->java_manager(app), std::move(path));
    });
    r.mutation("createJavaProfile", [](AppHandle app, FECreateJavaProfileArgs args) {
        return jm::create_java_profile(app->java_manager(app), std::move(args.profile_name), std::move(args.java_id));
    });
    // Profiles are deleted by name, Java versions by id. Both are plain strings, so the compiler
    // does not notice if the two are mixed up.
    r.mutation("deleteJavaProfile", [](AppHandle app, std::string name) {
        return jm::delete_java_profile(app->java_manager(app), std::move(name));
    });
    r.mutation("deleteJavaVersion", [](AppHandle app, std::string id) {
        return jm::delete_java_version(app->java_manager(app), std::move(id));
    });
    return r;
}

}  // namespace tarnel::api::java
