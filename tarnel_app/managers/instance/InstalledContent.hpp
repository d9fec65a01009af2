#pragma once
// The installed content of an instance (mods, resource packs, shader packs).

#include <string>
#include <vector>

#include "tarnel_app/domain/InstanceId.hpp"
#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::instance {

class InstanceManager;

// One installed content file of an instance, as the launch lists it.
struct InstalledModEntry {
    std::string filename;
    bool enabled = true;
};

// The instance's installed content in a fixed order. Until the installed-content
// model is part of the service this fails with NotAvailableError.
rt::Task<Result<std::vector<InstalledModEntry>>> list_mods(ManagerRef<InstanceManager> self, domain::InstanceId id);

}  // namespace tarnel::instance
