#include "tarnel_app/api/systeminfo/systeminfo.hpp"

#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/system_info/SystemInfoManager.hpp"

namespace tarnel::api::systeminfo {
namespace {

// A size in bytes as the wire writes it: decimal text.
struct DecimalText {
    std::string operator()(std::uint64_t bytes) const { return std::to_string(bytes); }
};
constexpr DecimalText decimal_text{};

}  // namespace

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::system_info");
    r.query("getTotalRAM", [](AppHandle app) {
        return rpc::converted<std::string>(system_info::get_total_ram(app->system_info_manager(app)), decimal_text);
    });
    r.query("getUsedRAM", [](AppHandle app) {
        return rpc::converted<std::string>(system_info::get_used_ram(app->system_info_manager(app)), decimal_text);
    });
    r.query("getAvailableRAM", [](AppHandle app) {
        return rpc::converted<std::string>(system_info::get_available_ram(app->system_info_manager(app)), decimal_text);
    });
    return r;
}

}  // namespace tarnel::api::systeminfo
