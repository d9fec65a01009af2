#pragma once
// The client of the Modrinth API (version 2). Each operation sends one request
// below the base address and decodes the answer, or returns an error chain: a
// 400 to 599 status or an answer that does not decode is a RequestError naming
// the URL (a malformed answer is also reported under "modrinth::<operation>").
// The three batch reads carry "avoid-caching", so the response cache neither
// answers nor keeps them; the team reads keep the accepted members only.
// Nothing is retried, paged or paced here, and no credentials are sent.

#include <string>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_net/http/HttpClient.hpp"
#include "tarnel_platforms/modrinth/Responses.hpp"
#include "tarnel_platforms/modrinth/Search.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modplatforms::modrinth {

using platforms::modrinth::CategoriesResponse;
using platforms::modrinth::Project;
using platforms::modrinth::ProjectID;
using platforms::modrinth::ProjectIDs;
using platforms::modrinth::ProjectSearchParameters;
using platforms::modrinth::ProjectSearchResponse;
using platforms::modrinth::ProjectsResponse;
using platforms::modrinth::ProjectVersionsFilters;
using platforms::modrinth::TeamID;
using platforms::modrinth::TeamIDs;
using platforms::modrinth::TeamResponse;
using platforms::modrinth::Version;
using platforms::modrinth::VersionHashesQuery;
using platforms::modrinth::VersionHashesResponse;
using platforms::modrinth::VersionID;
using platforms::modrinth::VersionIDs;
using platforms::modrinth::VersionsResponse;

class Modrinth {
public:
    // `base_url`: an absolute address whose path ends with the version segment
    // and "/" (MODRINTH_API_BASE); "Invalid base URL: <reason>" otherwise.
    static Result<Modrinth> create(net::HttpClient http_client, std::string base_url);

    rt::Task<Result<CategoriesResponse>> get_categories() const;
    rt::Task<Result<ProjectSearchResponse>> search(ProjectSearchParameters search_params) const;
    rt::Task<Result<Project>> get_project(ProjectID project) const;
    rt::Task<Result<VersionsResponse>> get_project_versions(ProjectVersionsFilters filters) const;
    rt::Task<Result<ProjectsResponse>> get_projects(ProjectIDs projects) const;
    rt::Task<Result<Version>> get_version(VersionID version) const;
    rt::Task<Result<VersionsResponse>> get_versions(VersionIDs versions) const;
    rt::Task<Result<VersionHashesResponse>> get_versions_from_hash(VersionHashesQuery query) const;
    rt::Task<Result<TeamResponse>> get_team(TeamID team) const;
    rt::Task<Result<std::vector<TeamResponse>>> get_teams(TeamIDs team_ids) const;
    rt::Task<Result<TeamResponse>> get_project_team(ProjectID project) const;

    const std::string& base_url() const { return base_url_; }

private:
    Modrinth(net::HttpClient http_client, std::string base_url)
        : http_client_(std::move(http_client)), base_url_(std::move(base_url)) {}

    // Avoided: the request carries "avoid-caching" past the response cache.
    enum class Caching { Allowed, Avoided };
    // GET `url` (already resolved) and decode the answer.
    template <class T>
    rt::Task<Result<T>> get(std::string url, Caching caching, const char* context) const;

    net::HttpClient http_client_;
    std::string base_url_;
};

}  // namespace tarnel::modplatforms::modrinth
