/*
 * Forwards Modrinth queries to the client that the manager holds. Each function fetches the client
 * from self, returns early with the error if there is none, moves its argument into the request
 * and awaits the task. The client's Result goes back unchanged, with no rewriting of any text in
 * it.
 */
#include "tarnel_app/managers/modplatforms/ModrinthReads.hpp"

#include <utility>

namespace tarnel::modplatforms {

rt::Task<Result<modrinth::ProjectSearchResponse>> modrinth_search(ModplatformsManagerRef self,
                                                                  modrinth::ProjectSearchParameters params) {
    // client refers to an object inside the manager, so the manager must stay alive until the
    // await below has finished.
    CO_TRY(auto client, self->modrinth_client());
    auto reading = client.get().search(std::move(params));
    co_return co_await std::move(reading);
}

rt::Task<Result<modrinth::Project>> modrinth_get_project(ModplatformsManagerRef self, modrinth::ProjectID project) {
    CO_TRY(auto client, self->modrinth_client());
    // project is moved into the request and must not be read after this line.
    auto reading = client.get().get_project(std::move(project));
    co_return co_await std::move(reading);
}

rt::Task<Result<modrinth::ProjectsResponse>> modrinth_get_projects(ModplatformsManagerRef self,
                                                                   modrinth::ProjectIDs projects) {
    CO_TRY(auto client, self->modrinth_client());
    auto reading = client.get().get_projects(std::move(projects));
    co_return co_await std::move(reading);
}

rt::Task<Result<modrinth::VersionsResponse>> modrinth_get_project_versions(ModplatformsManagerRef self,
                                                                           modrinth::ProjectVersionsFilters filters) {
    CO_TRY(auto client, self->modrinth_client());
    // The caller's filters are passed on as given and full versions come back, whereas
    // ModplatformsManager::modrinth_version_ids clears the game-version and loader lists and keeps
    // just the ids.
    auto reading = client.get().get_project_versions(std::move(filters));
    co_return co_await std::move(reading);
}

rt::Task<Result<modrinth::Version>> modrinth_get_version(ModplatformsManagerRef self, modrinth::VersionID version) {
    CO_TRY(auto client, self->modrinth_client());
    auto reading = client.get().get_version(std::move(version));
    co_return co_await std::move(reading);
}

rt::Task<Result<modrinth::VersionsResponse>> modrinth_get_versions(ModplatformsManagerRef self,
                                                                   modrinth::VersionIDs versions) {
    CO_TRY(auto client, self->modrinth_client());
    // Nothing here compares the answer with the ids asked for, so a caller that needs one version
    // per id has to check that itself.
    auto reading = client.get().get_versions(std::move(versions));
    co_return co_await std::move(reading);
}

rt::Task<Result<modrinth::TeamResponse>> modrinth_get_project_team(ModplatformsManagerRef self,
                                                                   modrinth::ProjectID project) {
    CO_TRY(auto client, self->modrinth_client());
    // Looks the team up by project id, while modrinth_get_team takes the team's own id; both give
    // the same response type.
    auto reading = client.get().get_project_team(std::move(project));
    co_return co_await std::move(reading);
}

rt::Task<Result<modrinth::TeamResponse>> modrinth_get_team(ModplatformsManagerRef self, modrinth::TeamID team) {
    CO_TRY(auto client, self->modrinth_client());
    auto reading = client.get().get_team(std::move(team));
    co_return co_await std::move(reading);
}

}  // namespace tarnel::modplatforms
