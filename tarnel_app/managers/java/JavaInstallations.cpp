/*
 * Checks, records and deletes Java installations on request of the UI. Paths are converted and
 * probed through the manager's checker before a row is written. Deletion runs in a fixed order:
 * refusals first, then the folder is set aside, then one transaction removes the row and re-syncs
 * profiles, and the rollback settles on that outcome. The cached UI queries are invalidated last,
 * after success.
 */
#include "tarnel_app/managers/java/JavaInstallations.hpp"

#include <filesystem>
#include <vector>

#include "tarnel_app/domain/Rollback.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/java/JavaKeys.hpp"
#include "tarnel_app/managers/java/JavaTable.hpp"
#include "tarnel_app/managers/java/ScanAndSync.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/settings/SettingsTypes.hpp"
#include "tarnel_repos/db/Java.hpp"
#include "tarnel_repos/db/JavaProfile.hpp"
#include "tarnel_repos/engine/Actions.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_rt_path/UiPath.hpp"

namespace tarnel::java {
namespace {

namespace fs = std::filesystem;
namespace dj = domain::java;
namespace jv = repos::db::java;
namespace jp = repos::db::java_profile;

// The folder directly under `managed_javas` that holds `java` (a row's path):
// its first component below, which must be a folder name.
Result<fs::path> managed_folder_of(const rt_path::ManagedJavasPath& managed, const fs::path& java) {
    // Compares whole path components, so a sibling such as /d/javas2 does not pass for /d/javas.
    // With root /d/javas and java /d/javas/zulu17/bin/java, the loop stops at "zulu17" and the
    // result is the folder of that name under the root.
    const fs::path root = managed.to_path();
    auto m = root.begin();
    auto j = java.begin();
    for (; m != root.end(); ++m, ++j) {
        if (m->empty()) continue;  // a trailing separator
        if (j == java.end() || *j != *m) return Error::msg("prefix not found");
    }
    while (j != java.end() && j->empty()) ++j;
    // The path was the root itself. Going on would leave no folder name to take, and the caller
    // removes what is returned here.
    if (j == java.end()) return Error::msg("Could not strip prefix");
    auto folder = TRY(rt_path::FolderName::make(j->native()));
    return managed.get_java_path(folder);
}

// Quotes and joins the names: A and B give "A", "B" with the quotes included. No names give an
// empty string.
std::string profile_list(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "\"" : ", \"") + n + "\"";
    return out;
}

// Refuses when a profile the user manages still names the Java `id`; returns
// whether system profiles under automatic management lost it.
rt::Task<Result<bool>> check_profiles(const AppHandle& app, repos::DbClient db, const std::string& id) {
    auto users = db.java_profile().find_many({jp::java_id.equals(id)});
    CO_TRY(auto profiles, co_await users.exec());
    // With no profile using the Java, the settings need not be read.
    if (profiles.empty()) co_return false;
    CO_TRY(auto config, co_await settings::read_settings(app->settings_manager(app)));
    const bool auto_manage = config.auto_manage_java_system_profiles;
    std::vector<std::string> blocking;
    bool system_lost = false;
    for (const auto& p : profiles) {
        // A system profile blocks as a user profile does while automatic management is off. With
        // it on, a system profile plus a user profile "Mine" is still refused, naming just "Mine".
        if (auto_manage && is_system_profile_name(p.name)) system_lost = true;
        else blocking.push_back(p.name);
    }
    if (!blocking.empty())
        co_return Error::msg("Java with id " + id + " is used by the Java profile" + (blocking.size() > 1 ? "s " : " ") +
                             profile_list(blocking) + ". Assign another Java to " +
                             (blocking.size() > 1 ? "them" : "it") + " first.");
    co_return system_lost;
}

// The row of Java `id`, and the system profiles re-synced when they lost it,
// on one transaction's client.
rt::Task<Result<void>> forget_java(repos::DbClient tx, std::string id, bool system_lost) {
    // The row goes before the sync, so that the sync chooses among the remaining Javas.
    auto remove = tx.java().delete_(jv::id.equals(id));
    CO_TRY_VOID(co_await remove.exec());
    if (system_lost) {
        auto syncing = sync_system_java_profiles(tx);
        CO_TRY_VOID(co_await std::move(syncing));
    }
    co_return ok();
}

}  // namespace

rt::Task<bool> validate_custom_java_path(ManagerRef<JavaManager> self, std::string path) {
    auto java = rt_path::absolute_path_from_ui(path, "path");
    // With an error code, the file test reports trouble as false instead of throwing, which keeps
    // this function free of errors.
    std::error_code ec;
    if (!java.ok() || !fs::is_regular_file(*java, ec)) co_return false;
    auto checker = self.manager.checker(self.app);
    auto probe = co_await checker->get_bin_info(std::move(java).value(), dj::JavaComponentType::Custom);
    co_return probe.ok();
}

// The probe comes before the duplicate lookup, so a path that does not run reports the probe's
// error even if it is already recorded.
rt::Task<Result<void>> create_custom_java_version(ManagerRef<JavaManager> self, std::string path) {
    const AppHandle app = self.app;
    repos::DbClient db = *app->db_client;
    CO_TRY(auto binary, rt_path::absolute_path_from_ui(path, "path"));
    auto checker = self.manager.checker(app);
    CO_TRY(auto java, co_await checker->get_bin_info(std::move(binary), dj::JavaComponentType::Custom));
    CO_TRY(auto existing, co_await get_java_component_from_db(db, path));
    if (existing) co_return Error::msg("Java with path " + path + " already exists");
    // Stores `path` as the caller gave it, the same text the duplicate lookup used. The version,
    // system, architecture and vendor come from the probe.
    auto create = db.java().create(path, java.version.major, java.version.to_string(),
                                   std::string(dj::to_str(dj::JavaComponentType::Custom)),
                                   std::string(dj::to_str(java.os)), std::string(dj::to_str(java.arch)), java.vendor);
    CO_TRY_VOID(co_await create.exec());
    app->invalidate(keys::kGetAvailableJavas);
    co_return ok();
}

rt::Task<Result<void>> delete_java_version(ManagerRef<JavaManager> self, std::string id) {
    const AppHandle app = self.app;
    repos::DbClient db = *app->db_client;
    auto find = db.java().find_unique(jv::id.equals(id));
    CO_TRY(auto row, co_await find.exec());
    if (!row) co_return Error::msg("Java with id " + id + " not found");
    CO_TRY(auto type, dj::component_type_try_from(row->type));
    if (type == dj::JavaComponentType::Local) co_return Error::msg("Java with id " + id + " is local. Cannot delete.");
    // The last check shared by both deletable types. Nothing has been changed up to here.
    CO_TRY(const bool system_lost, co_await check_profiles(app, db, id));

    // The folder, the row and the profiles that lose it, or none of them
    // (domain/Rollback.hpp): a managed Java's folder is set aside until the
    // row is gone.
    domain::Rollback rollback(app->runtime_path, "deleting the Java " + id);
    // A custom Java skips this block: its files belong to the user and just the row is deleted.
    if (type == dj::JavaComponentType::Managed) {
        const auto managed = rt_path::RuntimePath(app->runtime_path).get_managed_javas();
        CO_TRY(auto folder, managed_folder_of(managed, fs::path(row->path)));
        // Has to precede setting the folder aside, or a running game would lose its runtime.
        if (self.manager.runtimes_in_use().used_inside(folder))
            co_return Error::msg("Java with id " + id + " is used by a running game. Close the game first.");
        // `rollback` is captured by reference, which holds because this frame awaits the blocking
        // call before going on. `folder` is copied.
        auto remove_folder = [&rollback, folder] { return domain::set_aside(rollback, folder); };
        auto removed = co_await rt::spawn_blocking(std::move(remove_folder));
        CO_TRY_VOID(std::move(removed));
    }
    auto body = [id, system_lost](repos::DbClient tx) { return forget_java(std::move(tx), id, system_lost); };
    auto forgetting = db._run_transaction(std::move(body));
    auto forgotten = co_await std::move(forgetting);
    // The outcome is passed on unopened, failure included. Returning early on an error here would
    // skip the settling that puts the folder back.
    auto settling = rollback.settle(std::move(forgotten));
    CO_TRY_VOID(co_await std::move(settling));

    // Both lists change: the Java disappears and system profiles may have been given another.
    app->invalidate(keys::kGetJavaProfiles);
    app->invalidate(keys::kGetAvailableJavas);
    co_return ok();
}

}  // namespace tarnel::java
