#include "tarnel_app/api/java/java.hpp"

#include <cstdint>
#include <map>
#include <vector>

#include "tarnel_app/api/java/java_managed.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaInstallations.hpp"
#include "tarnel_app/managers/java/JavaManager.hpp"
#include "tarnel_app/managers/java/JavaProfiles.hpp"

namespace tarnel::api::java {
namespace {

namespace dj = domain::java;
using AvailableJavasByMajor = std::map<std::uint8_t, std::vector<FEJavaComponent>>;

FEJavaComponentType component_type_to_wire(dj::JavaComponentType t) {
    switch (t) {
        case dj::JavaComponentType::Local: return FEJavaComponentType::Local;
        case dj::JavaComponentType::Managed: return FEJavaComponentType::Managed;
        case dj::JavaComponentType::Custom: return FEJavaComponentType::Custom;
    }
    return FEJavaComponentType::Local;
}

rt::Task<Result<AvailableJavasByMajor>> get_all_available_javas(AppHandle app) {
    CO_TRY(auto javas, co_await tarnel::java::get_available_javas(app->java_manager(app)));
    AvailableJavasByMajor out;
    for (const auto& [major, list] : javas) {
        auto& wire = out[major];
        for (const auto& j : list)
            wire.push_back({j.id, j.component.path, j.component.version.to_string(),
                            component_type_to_wire(j.component.type), j.is_valid});
    }
    co_return out;
}

rt::Task<Result<std::vector<FEJavaProfile>>> get_java_profiles(AppHandle app) {
    CO_TRY(auto rows, co_await tarnel::java::get_java_profiles(app->java_manager(app)));
    std::vector<FEJavaProfile> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back({std::move(r.name), std::move(r.java_id), r.is_system_profile});
    co_return out;
}

}  // namespace

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::java");
    // An argument that repeats a key anywhere does not decode.
    r.repeated_keys(rpc::RepeatedKeys::Refused);
    r.query("getAvailableJavas", [](AppHandle app) { return get_all_available_javas(std::move(app)); });
    r.query("getManagedOS", [](AppHandle) -> rt::Task<std::vector<FEManagedJavaOs>> {
        co_return std::vector{FEManagedJavaOs::Windows, FEManagedJavaOs::Linux, FEManagedJavaOs::MacOs};
    });
    r.query("getManagedArch", [](AppHandle) -> rt::Task<std::vector<FEManagedJavaArch>> {
        co_return std::vector{FEManagedJavaArch::X64, FEManagedJavaArch::X86, FEManagedJavaArch::Arm32,
                              FEManagedJavaArch::Arm64};
    });
    r.query("getManagedVendors",
            [](AppHandle) -> rt::Task<std::vector<FEVendor>> { co_return std::vector{FEVendor::Azul}; });
    r.query("getManagedVersionsByVendor",
            [](AppHandle app, FEVendor vendor) { return get_managed_versions_by_vendor(std::move(app), vendor); });
    r.mutation("setupManagedJava", [](AppHandle app, FEManagedJavaSetupArgs args) {
        return setup_managed_java(std::move(app), std::move(args));
    });
    r.query("getSetupManagedJavaProgress", [](AppHandle app) { return get_setup_managed_java_progress(std::move(app)); });
    r.query("systemJavaProfileAssignments",
            [](AppHandle app) { return tarnel::java::system_profile_assignments(app->java_manager(app)); });
    r.query("getJavaProfiles", [](AppHandle app) { return get_java_profiles(std::move(app)); });
    r.mutation("updateJavaProfile", [](AppHandle app, FEUpdateJavaProfileArgs args) {
        return tarnel::java::update_java_profile(app->java_manager(app), std::move(args.profile_name),
                                                 std::move(args.java_id));
    });
    r.mutation("validateCustomJavaPath", [](AppHandle app, std::string path) -> rt::Task<bool> {
        auto validating = tarnel::java::validate_custom_java_path(app->java_manager(app), std::move(path));
        co_return co_await std::move(validating);
    });
    r.mutation("createCustomJavaVersion", [](AppHandle app, std::string path) {
        return tarnel::java::create_custom_java_version(app->java_manager(app), std::move(path));
    });
    r.mutation("createJavaProfile", [](AppHandle app, FECreateJavaProfileArgs args) {
        return tarnel::java::create_java_profile(app->java_manager(app), std::move(args.profile_name),
                                                 std::move(args.java_id));
    });
    r.mutation("deleteJavaProfile", [](AppHandle app, std::string name) {
        return tarnel::java::delete_java_profile(app->java_manager(app), std::move(name));
    });
    r.mutation("deleteJavaVersion", [](AppHandle app, std::string id) {
        return tarnel::java::delete_java_version(app->java_manager(app), std::move(id));
    });
    return r;
}

}  // namespace tarnel::api::java
