/*
 * Assembles the table of procedures that callers reach by name. The root procedures go in without
 * a prefix, then each module's own router is merged under a dotted one. The finished table is
 * handed out as pointer to const, so holders can look procedures up but not add any.
 */
#include "tarnel_app/api/root/root.hpp"

#include "tarnel_app/api/account/account.hpp"
#include "tarnel_app/api/instance/instance.hpp"
#include "tarnel_app/api/java/java.hpp"
#include "tarnel_app/api/mc/mc.hpp"
#include "tarnel_app/api/metrics/metrics.hpp"
#include "tarnel_app/api/modplatforms/modplatforms.hpp"
#include "tarnel_app/api/server/server.hpp"
#include "tarnel_app/api/settings/settings.hpp"
#include "tarnel_app/api/systeminfo/systeminfo.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/managers/app/CoreModuleStatus.hpp"
#ifdef TARNEL_TEST_PROCEDURES
#include "tarnel_app/api/test/procedures.hpp"
#endif
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/settings/Announcements.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_core/BuildSettings.hpp"

namespace tarnel::api {

void mount_root(rpc::RouterBuilder& r) {
    r.query("echo", [](AppHandle, std::string arg) -> rt::Task<std::string> { co_return arg; });
    r.query("getAppVersion", [](AppHandle) -> rt::Task<std::string> { co_return build::version(); });
    // Waits ten seconds without holding a thread, as the coroutine is suspended meanwhile.
    r.mutation("longRunning", [](AppHandle) -> rt::Task<bool> {
        co_await rt::sleep(std::chrono::seconds(10));
        co_return true;
    });
    // Gives a fixed value of CoreModuleStatus, which also brings that enum into the described
    // types.
    r.query("fake", [](AppHandle) -> rt::Task<CoreModuleStatus> { co_return CoreModuleStatus::AccountRefreshComplete; });
    // Not a coroutine itself: it passes on the manager's task, and app is used only while that
    // task is being created.
    r.query("getAnnouncements",
            [](AppHandle app) { return ::tarnel::settings::get_announcements(app->settings_manager(app)); });
}

std::shared_ptr<const rpc::RouterBuilder> build_rpc_router() {
    auto router = std::make_shared<rpc::RouterBuilder>();
    mount_root(*router);
    // Each module's procedures, under its prefix.
    router->merge("account.", account::mount());
    router->merge("java.", java::mount());
    router->merge("mc.", mc::mount());
    router->merge("vtask.", vtask::mount());
    router->merge("instance.", instance::mount());
    router->merge("server.", server::mount());
    router->merge("modplatforms.", modplatforms::mount());
    router->merge("settings.", settings::mount());
    router->merge("metrics.", metrics::mount());
    router->merge("systeminfo.", systeminfo::mount());
#ifdef TARNEL_TEST_PROCEDURES
    // Test procedures need both the build flag and the runtime switch; with either off, no "test."
    // name exists.
    if (test_procedures::enabled()) router->merge("test.", test_procedures::mount());
#endif
    return router;
}

}  // namespace tarnel::api
