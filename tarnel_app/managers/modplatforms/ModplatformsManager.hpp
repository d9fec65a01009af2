#pragma once
// The CurseForge and Modrinth clients: what the instance library asks of them.
// Until the clients are part of the service, every query fails with
// NotAvailableError.

#include <cstdint>
#include <string>
#include <vector>

#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Runtime.hpp"

namespace tarnel::modplatforms {

class ModplatformsManager {
public:
    virtual ~ModplatformsManager() = default;

    // The ids of a CurseForge project's files, in the platform's order.
    virtual rt::Task<Result<std::vector<std::uint32_t>>> curseforge_file_ids(AppHandle app, std::uint32_t project_id);
    // The ids of a Modrinth project's versions, in the platform's order.
    virtual rt::Task<Result<std::vector<std::string>>> modrinth_version_ids(AppHandle app, std::string project_id);
};

}  // namespace tarnel::modplatforms
