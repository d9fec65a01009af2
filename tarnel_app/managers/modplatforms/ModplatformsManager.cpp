#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"

#include "tarnel_app/managers/app/NotAvailable.hpp"

namespace tarnel::modplatforms {

rt::Task<Result<std::vector<std::uint32_t>>> ModplatformsManager::curseforge_file_ids(AppHandle, std::uint32_t) {
    co_return Error(NotAvailableError("the CurseForge client"));
}

rt::Task<Result<std::vector<std::string>>> ModplatformsManager::modrinth_version_ids(AppHandle, std::string) {
    co_return Error(NotAvailableError("the Modrinth client"));
}

}  // namespace tarnel::modplatforms
