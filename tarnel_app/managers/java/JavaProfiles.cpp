#include "tarnel_app/managers/java/JavaProfiles.hpp"

#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaKeys.hpp"
#include "tarnel_app/managers/java/SystemJavaProfile.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_repos/db/Java.hpp"
#include "tarnel_repos/db/JavaProfile.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::java {
namespace {

namespace jv = repos::db::java;
namespace jp = repos::db::java_profile;

// Refuses a change of a system profile while the service manages them.
rt::Task<Result<void>> check_user_may_change(const AppHandle& app, const std::string& name) {
    CO_TRY(auto config, co_await settings::read_settings(app->settings_manager(app)));
    if (config.auto_manage_java_system_profiles && is_system_profile_name(name))
        co_return Error::msg("Auto manage java is enabled");
    co_return ok();
}

}  // namespace

rt::Task<Result<std::vector<JavaProfileRow>>> get_java_profiles(ManagerRef<JavaManager> self) {
    auto query = self.app->db_client->java_profile().find_many({});
    co_return co_await query.exec();
}

rt::Task<Result<void>> update_java_profile(ManagerRef<JavaManager> self, std::string name,
                                           std::optional<std::string> java_id) {
    const AppHandle app = self.app;
    CO_TRY_VOID(co_await check_user_may_change(app, name));
    std::vector<jp::SetParam> change;
    if (java_id) change.push_back(jp::java.connect(jv::id.equals(std::move(*java_id))));
    else change.push_back(jp::java.disconnect());
    auto update = app->db_client->java_profile().update(jp::name.equals(std::move(name)), std::move(change));
    CO_TRY_VOID(co_await update.exec());
    app->invalidate(keys::kGetJavaProfiles);
    co_return ok();
}

rt::Task<Result<void>> create_java_profile(ManagerRef<JavaManager> self, std::string name,
                                           std::optional<std::string> java_id) {
    const AppHandle app = self.app;
    if (is_system_profile_name(name))
        co_return Error::msg("Profile name cannot start with " + std::string(repos::kSystemProfilePrefix));
    if (!java_id) co_return Error::msg("java_id is required");
    auto find = app->db_client->java_profile().find_unique(jp::name.equals(name));
    CO_TRY(auto existing, co_await find.exec());
    if (existing) co_return Error::msg("Profile with name " + name + " already exists");
    std::vector<jp::SetParam> java = {jp::java.connect(jv::id.equals(std::move(*java_id)))};
    auto create = app->db_client->java_profile().create(std::move(name), std::move(java));
    CO_TRY_VOID(co_await create.exec());
    app->invalidate(keys::kGetJavaProfiles);
    co_return ok();
}

rt::Task<Result<void>> delete_java_profile(ManagerRef<JavaManager> self, std::string name) {
    const AppHandle app = self.app;
    CO_TRY_VOID(co_await check_user_may_change(app, name));
    auto remove = app->db_client->java_profile().delete_(jp::name.equals(std::move(name)));
    CO_TRY_VOID(co_await remove.exec());
    app->invalidate(keys::kGetJavaProfiles);
    co_return ok();
}

rt::Task<Result<std::map<std::string, std::vector<std::string>>>> system_profile_assignments(
    ManagerRef<JavaManager> self) {
    CO_TRY(auto manifest, co_await minecraft::get_minecraft_manifest(self.app->minecraft_manager(self.app)));
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& v : manifest.versions) {
        if (!v.javaProfile) continue;
        auto profile = system_profile_from_component(v.javaProfile->as_str());
        if (!profile.ok()) continue;
        out[to_string(*profile)].push_back(v.id);
    }
    co_return out;
}

}  // namespace tarnel::java
