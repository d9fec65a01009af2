#include "tarnel_app/managers/instance/InstalledContent.hpp"

#include "tarnel_app/managers/app/NotAvailable.hpp"

namespace tarnel::instance {

rt::Task<Result<std::vector<InstalledModEntry>>> list_mods(ManagerRef<InstanceManager>, domain::InstanceId) {
    co_return Error(NotAvailableError("the installed content of instances"));
}

}  // namespace tarnel::instance
