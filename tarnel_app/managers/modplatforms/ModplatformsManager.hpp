#pragma once
// The mod-platform manager: the CurseForge client and the Modrinth client, each
// with an HTTP client of its own, for the life of the process. Built without
// clients (tests), every query fails with NotAvailableError.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::net {
class HttpClient;
}

namespace tarnel::modplatforms {

namespace curseforge {
class CurseForge;
}
namespace modrinth {
class Modrinth;
}

class ModplatformsManager {
public:
    // No clients.
    ModplatformsManager();
    ModplatformsManager(curseforge::CurseForge curseforge, modrinth::Modrinth modrinth);
    virtual ~ModplatformsManager();

    // The clients at the two base addresses, each on its own HTTP client;
    // fails when a base does not parse.
    static Result<std::shared_ptr<ModplatformsManager>> create(net::HttpClient curseforge_http,
                                                               std::string curseforge_base,
                                                               net::HttpClient modrinth_http,
                                                               std::string modrinth_base);

    // The clients, or NotAvailableError when the manager has none.
    Result<std::reference_wrapper<const curseforge::CurseForge>> curseforge_client() const;
    Result<std::reference_wrapper<const modrinth::Modrinth>> modrinth_client() const;

    // The ids of a CurseForge project's files, in the platform's order (no filter).
    virtual rt::Task<Result<std::vector<std::uint32_t>>> curseforge_file_ids(AppHandle app, std::uint32_t project_id);
    // The ids of a Modrinth project's versions, in the platform's order (no filter).
    virtual rt::Task<Result<std::vector<std::string>>> modrinth_version_ids(AppHandle app, std::string project_id);

private:
    std::unique_ptr<curseforge::CurseForge> curseforge_;
    std::unique_ptr<modrinth::Modrinth> modrinth_;
};

using ModplatformsManagerRef = ManagerRef<ModplatformsManager>;

}  // namespace tarnel::modplatforms
