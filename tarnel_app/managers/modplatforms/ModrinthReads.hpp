#pragma once
// The Modrinth reads the UI makes in the platform's own terms: one request
// each through the manager's Modrinth client (NotAvailableError without one),
// answered as the platform sent it.

#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"

namespace tarnel::modplatforms {

rt::Task<Result<modrinth::ProjectSearchResponse>> modrinth_search(ModplatformsManagerRef self,
                                                                  modrinth::ProjectSearchParameters params);
rt::Task<Result<modrinth::Project>> modrinth_get_project(ModplatformsManagerRef self, modrinth::ProjectID project);
rt::Task<Result<modrinth::ProjectsResponse>> modrinth_get_projects(ModplatformsManagerRef self,
                                                                   modrinth::ProjectIDs projects);
rt::Task<Result<modrinth::VersionsResponse>> modrinth_get_project_versions(ModplatformsManagerRef self,
                                                                           modrinth::ProjectVersionsFilters filters);
rt::Task<Result<modrinth::Version>> modrinth_get_version(ModplatformsManagerRef self, modrinth::VersionID version);
rt::Task<Result<modrinth::VersionsResponse>> modrinth_get_versions(ModplatformsManagerRef self,
                                                                   modrinth::VersionIDs versions);
// The accepted members, in their order.
rt::Task<Result<modrinth::TeamResponse>> modrinth_get_project_team(ModplatformsManagerRef self,
                                                                   modrinth::ProjectID project);
rt::Task<Result<modrinth::TeamResponse>> modrinth_get_team(ModplatformsManagerRef self, modrinth::TeamID team);

}  // namespace tarnel::modplatforms
