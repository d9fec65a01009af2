/*
 * Turns each Modrinth API operation into one HTTP request and decodes the JSON answer into a typed
 * result. An operation opens a log span, builds its URL from base_url_ and an escaped id or a
 * query string, and hands that to get, which sends the request and decodes the answer; the hash
 * lookup posts a body of its own instead. A step that fails ends the operation with its error, so
 * a query or URL that cannot be built costs no request. The HTTP client and the base address are
 * set once in create and shared by the const operations.
 */
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"

#include "tarnel_app/error/RequestError.hpp"
#include "tarnel_app/managers/modplatforms/PlatformUrl.hpp"
#include "tarnel_core/log/InSpan.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/SerdeText.hpp"
#include "tarnel_platforms/lib/QueryString.hpp"

namespace tarnel::modplatforms::modrinth {
namespace {

constexpr std::string_view kModrinthLog = "tarnel_app::managers::modplatforms::modrinth";

// Spans are opened at Info level under the one kModrinthLog target, so the operations can be
// filtered together and told apart by name.
log::Span modrinth_span(std::string_view name, std::initializer_list<log::Field> fields = {}) {
    return log::Span(kModrinthLog, name, fields, log::Level::Info);
}

// Ids, filters and search parameters are structs rather than plain log values, so a field carries
// their debug text.
log::Field debug_field(std::string_view name, const auto& value) {
    return log::Field(name, log::Display{serde::debug_string(value)});
}

// Rebuilds the team from its own members through from_members, the step that leaves out those who
// have not accepted. A new team read has to pass through here as well, because get applies no such
// step.
TeamResponse accepted_only(TeamResponse team) { return TeamResponse::from_members(std::move(team.members)); }

}  // namespace

// The address is checked before the object is built, so no Modrinth is made around one that
// check_base_url refused. The reason is repeated in the added message, which makes it visible
// without walking the error chain.
Result<Modrinth> Modrinth::create(net::HttpClient http_client, std::string base_url) {
    auto checked = check_base_url(base_url);
    if (!checked.ok()) return checked.error().context("Invalid base URL: " + checked.error().display());
    return Modrinth(std::move(http_client), std::move(base_url));
}

// The temporaries of the operations are named before any co_await: g++ 12
// destroys some temporaries of a co_await expression twice.

template <class T>
rt::Task<Result<T>> Modrinth::get(std::string url, Caching caching, const char* context) const {
    auto request = net::HttpRequest::get(std::move(url));
    // The marker has an empty value and must be on the request before it is moved into send.
    if (caching == Caching::Avoided) request.header("avoid-caching", "");
    // A failed send returns here, so only a received answer reaches the decoder. `context` is held
    // as a bare pointer across the wait, so callers pass string literals.
    CO_TRY(auto response, co_await http_client_.send(std::move(request)));
    co_return json_with_context_reporting<T>(std::move(response), context);
}

rt::Task<Result<CategoriesResponse>> Modrinth::get_categories() const {
    // The lambda is a coroutine, and its captured `this` lives in the closure, not in the
    // coroutine frame. The named local `body` keeps that closure alive until the co_await below
    // has finished; a closure that died earlier would leave the running body with a dangling
    // reference.
    auto body = [this]() -> rt::Task<Result<CategoriesResponse>> {
        CO_TRY(auto url, resolve_url(base_url_, "tag/category"));
        co_return co_await get<CategoriesResponse>(std::move(url), Caching::Allowed, "modrinth::get_categories");
    };
    auto span = modrinth_span("get_categories");
    co_return co_await log::in_span(std::move(span), body());
}

rt::Task<Result<ProjectSearchResponse>> Modrinth::search(ProjectSearchParameters search_params) const {
    // The span reads search_params, so it has to be built before the argument is moved into the
    // body. The other operations that log an argument keep the same order.
    auto span = modrinth_span("search", {debug_field("search_params", search_params)});
    auto body = [this](ProjectSearchParameters params) -> rt::Task<Result<ProjectSearchResponse>> {
        CO_TRY(auto query, platforms::to_query_string(params));
        CO_TRY(auto url, resolve_url(base_url_, "search", query));
        co_return co_await get<ProjectSearchResponse>(std::move(url), Caching::Allowed, "modrinth::search");
    };
    co_return co_await log::in_span(std::move(span), body(std::move(search_params)));
}

rt::Task<Result<Project>> Modrinth::get_project(ProjectID project) const {
    auto span = modrinth_span("get_project", {debug_field("project", project)});
    auto body = [this](ProjectID project) -> rt::Task<Result<Project>> {
        // id_segment escapes the id so that it remains one path segment: "a/b" gives
        // project/a%2Fb, not a path one level deeper. Ids placed in a query string are encoded by
        // to_query_string instead.
        CO_TRY(auto url, resolve_url(base_url_, "project/" + id_segment(project.value)));
        co_return co_await get<Project>(std::move(url), Caching::Allowed, "modrinth::get_project");
    };
    co_return co_await log::in_span(std::move(span), body(std::move(project)));
}

rt::Task<Result<VersionsResponse>> Modrinth::get_project_versions(ProjectVersionsFilters filters) const {
    auto span = modrinth_span("get_project_versions", {debug_field("filters", filters)});
    auto body = [this](ProjectVersionsFilters filters) -> rt::Task<Result<VersionsResponse>> {
        // The whole filter struct becomes the query, so project_id is sent twice:
        // project/P7dR8mSH/version?project_id=P7dR8mSH and then the other filters.
        CO_TRY(auto query, platforms::to_query_string(filters));
        CO_TRY(auto url, resolve_url(base_url_, "project/" + id_segment(filters.project_id) + "/version", query));
        co_return co_await get<VersionsResponse>(std::move(url), Caching::Allowed, "modrinth::get_project_versions");
    };
    co_return co_await log::in_span(std::move(span), body(std::move(filters)));
}

rt::Task<Result<ProjectsResponse>> Modrinth::get_projects(ProjectIDs projects) const {
    auto span = modrinth_span("get_projects", {debug_field("projects", projects)});
    auto body = [this](ProjectIDs ids) -> rt::Task<Result<ProjectsResponse>> {
        // The ids travel as one percent-encoded JSON array in the address. An empty list is not
        // cut short here: it is sent as ids=[].
        CO_TRY(auto query, platforms::to_query_string(ids));
        CO_TRY(auto url, resolve_url(base_url_, "projects", query));
        co_return co_await get<ProjectsResponse>(std::move(url), Caching::Avoided, "modrinth::get_projects");
    };
    co_return co_await log::in_span(std::move(span), body(std::move(projects)));
}

rt::Task<Result<Version>> Modrinth::get_version(VersionID version) const {
    auto span = modrinth_span("get_version", {debug_field("version", version)});
    auto body = [this](VersionID version) -> rt::Task<Result<Version>> {
        CO_TRY(auto url, resolve_url(base_url_, "version/" + id_segment(version.value)));
        co_return co_await get<Version>(std::move(url), Caching::Allowed, "modrinth::get_version");
    };
    co_return co_await log::in_span(std::move(span), body(std::move(version)));
}

rt::Task<Result<VersionsResponse>> Modrinth::get_versions(VersionIDs versions) const {
    auto body = [this](VersionIDs ids) -> rt::Task<Result<VersionsResponse>> {
        CO_TRY(auto query, platforms::to_query_string(ids));
        CO_TRY(auto url, resolve_url(base_url_, "versions", query));
        co_return co_await get<VersionsResponse>(std::move(url), Caching::Avoided, "modrinth::get_versions");
    };
    auto span = modrinth_span("get_versions");
    co_return co_await log::in_span(std::move(span), body(std::move(versions)));
}

rt::Task<Result<VersionHashesResponse>> Modrinth::get_versions_from_hash(VersionHashesQuery query) const {
    auto body = [this](VersionHashesQuery query) -> rt::Task<Result<VersionHashesResponse>> {
        CO_TRY(auto url, resolve_url(base_url_, "version_files"));
        // The hashes go in a JSON body, so this cannot use get, which builds GET requests only.
        // The answer goes through the same decoder, which keeps the errors in the same form as
        // those of the other operations.
        auto request = net::HttpRequest::post(std::move(url), serde::to_string(query));
        CO_TRY(auto response, co_await http_client_.send(std::move(request)));
        co_return json_with_context_reporting<VersionHashesResponse>(std::move(response),
                                                                     "modrinth::get_versions_from_hash");
    };
    auto span = modrinth_span("get_versions_from_hash");
    co_return co_await log::in_span(std::move(span), body(std::move(query)));
}

rt::Task<Result<TeamResponse>> Modrinth::get_team(TeamID team) const {
    auto span = modrinth_span("get_team", {debug_field("team", team)});
    auto body = [this](TeamID team) -> rt::Task<Result<TeamResponse>> {
        CO_TRY(auto url, resolve_url(base_url_, "team/" + id_segment(team.value) + "/members"));
        CO_TRY(auto members, co_await get<TeamResponse>(std::move(url), Caching::Allowed, "modrinth::get_team"));
        co_return accepted_only(std::move(members));
    };
    co_return co_await log::in_span(std::move(span), body(std::move(team)));
}

rt::Task<Result<std::vector<TeamResponse>>> Modrinth::get_teams(TeamIDs team_ids) const {
    auto span = modrinth_span("get_teams", {debug_field("team_ids", team_ids)});
    auto body = [this](TeamIDs ids) -> rt::Task<Result<std::vector<TeamResponse>>> {
        CO_TRY(auto query, platforms::to_query_string(ids));
        CO_TRY(auto url, resolve_url(base_url_, "teams", query));
        CO_TRY(auto teams, co_await get<std::vector<TeamResponse>>(std::move(url), Caching::Avoided, "modrinth::get_teams"));
        // Teams are replaced in place, so the list keeps its length and order: a team left without
        // members stays as an empty entry and the teams after it do not shift.
        for (auto& team : teams) team = accepted_only(std::move(team));
        co_return teams;
    };
    co_return co_await log::in_span(std::move(span), body(std::move(team_ids)));
}

rt::Task<Result<TeamResponse>> Modrinth::get_project_team(ProjectID project) const {
    auto span = modrinth_span("get_project_team", {debug_field("project", project)});
    auto body = [this](ProjectID project) -> rt::Task<Result<TeamResponse>> {
        // The team is reached through the project's id, so the caller needs no team id; the answer
        // is filtered as in get_team.
        CO_TRY(auto url, resolve_url(base_url_, "project/" + id_segment(project.value) + "/members"));
        CO_TRY(auto members, co_await get<TeamResponse>(std::move(url), Caching::Allowed, "modrinth::get_project_team"));
        co_return accepted_only(std::move(members));
    };
    co_return co_await log::in_span(std::move(span), body(std::move(project)));
}

}  // namespace tarnel::modplatforms::modrinth
