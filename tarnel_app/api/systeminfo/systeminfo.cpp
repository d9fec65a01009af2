#include "tarnel_app/api/systeminfo/systeminfo.hpp"

#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/system_info/SystemInfoManager.hpp"

namespace tarnel::api::systeminfo {

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::system_info");
    r.query("getTotalRAM", [](AppHandle app) -> rt::Task<std::string> {
        co_return std::to_string(co_await system_info::get_total_ram(app->system_info_manager(app)));
    });
    r.query("getUsedRAM", [](AppHandle app) -> rt::Task<std::string> {
        co_return std::to_string(co_await system_info::get_used_ram(app->system_info_manager(app)));
    });
    r.query("getAvailableRAM", [](AppHandle app) -> rt::Task<std::string> {
        co_return std::to_string(co_await system_info::get_available_ram(app->system_info_manager(app)));
    });
    return r;
}

}  // namespace tarnel::api::systeminfo
