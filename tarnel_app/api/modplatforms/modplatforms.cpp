/*
 * Registers the mod-platform queries on one router builder: reads of CurseForge, reads of
 * Modrinth, and the unified ones. A CurseForge or Modrinth call flows the same way throughout: the
 * wire arguments become the client's argument record through serde::convert, the matching read
 * runs against the manager taken from the app handle, and rpc::converted turns its outcome into
 * the wire response. The unified handlers skip both conversions, since their argument and result
 * types are used on the wire as they stand. The handlers capture nothing, so what they need
 * arrives with the call.
 */
#include "tarnel_app/api/modplatforms/modplatforms.hpp"

#include "tarnel_app/api/modplatforms/curseforge.hpp"
#include "tarnel_app/api/modplatforms/describe.hpp"
#include "tarnel_app/api/modplatforms/modrinth.hpp"
#include "tarnel_app/api/rpc/Converted.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/modplatforms/CurseForgeReads.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/ModrinthReads.hpp"
#include "tarnel_app/managers/modplatforms/Unified.hpp"
#include "tarnel_core/serde/Convert.hpp"

namespace tarnel::api::modplatforms {

namespace {

namespace mp = ::tarnel::modplatforms;
// The clients' argument records.
namespace cfc = ::tarnel::modplatforms::curseforge;
namespace mrc = ::tarnel::modplatforms::modrinth;

// Adds the CurseForge queries to the given builder. The "curseforge." prefix is part of each name
// and keeps `search` here apart from the Modrinth query of the same ending. The first template
// argument of rpc::converted fixes the response type the caller sees, so changing it changes the
// procedure's published form.
void mount_curseforge(rpc::RouterBuilder& r) {
    // Two converters are at work: curseforge_arguments on the way in and curseforge_wire on the
    // way out. They are separate because a value such as a loader or class has to be mapped in
    // opposite directions.
    r.query("curseforge.search", [](AppHandle app, CFFEModSearchParameters params) {
        return rpc::converted<FEModSearchResponse>(
            mp::curseforge_search(app->modplatforms_manager(app),
                                  serde::convert<cfc::ModSearchParameters>(std::move(params), curseforge_arguments)),
            curseforge_wire);
    });
    r.query("curseforge.getMod", [](AppHandle app, CFFEModParameters params) {
        return rpc::converted<FEModResponse>(
            mp::curseforge_get_mod(app->modplatforms_manager(app), serde::convert<cfc::ModParameters>(params)),
            curseforge_wire);
    });
    r.query("curseforge.getMods", [](AppHandle app, CFFEModsParameters params) {
        return rpc::converted<FEModsResponse>(
            mp::curseforge_get_mods(app->modplatforms_manager(app),
                                    serde::convert<cfc::ModsParameters>(std::move(params))),
            curseforge_wire);
    });
    // Neither the arguments nor the response of this query is given a converter object, unlike
    // most of its neighbours; the changelog query below follows the same pattern.
    r.query("curseforge.getModDescription", [](AppHandle app, CFFEModDescriptionParameters params) {
        return rpc::converted<FEModDescriptionResponse>(mp::curseforge_get_mod_description(
            app->modplatforms_manager(app), serde::convert<cfc::ModDescriptionParameters>(params)));
    });
    r.query("curseforge.getModFile", [](AppHandle app, CFFEModFileParameters params) {
        return rpc::converted<FEModFileResponse>(
            mp::curseforge_get_mod_file(app->modplatforms_manager(app), serde::convert<cfc::ModFileParameters>(params)),
            curseforge_wire);
    });
    // Besides the search, this is the one CurseForge query whose arguments pass through
    // curseforge_arguments, because its filter can name a mod loader.
    r.query("curseforge.getModFiles", [](AppHandle app, CFFEModFilesParameters params) {
        return rpc::converted<FEModFilesResponse>(
            mp::curseforge_get_mod_files(
                app->modplatforms_manager(app),
                serde::convert<cfc::ModFilesParameters>(std::move(params), curseforge_arguments)),
            curseforge_wire);
    });
    r.query("curseforge.getFiles", [](AppHandle app, CFFEFilesParameters params) {
        return rpc::converted<FEFilesResponse>(
            mp::curseforge_get_files(app->modplatforms_manager(app),
                                     serde::convert<cfc::FilesParameters>(std::move(params))),
            curseforge_wire);
    });
    r.query("curseforge.getModFileChangelog", [](AppHandle app, CFFEModFileChangelogParameters params) {
        return rpc::converted<FEModFileChangelogResponse>(mp::curseforge_get_mod_file_changelog(
            app->modplatforms_manager(app), serde::convert<cfc::ModFileChangelogParameters>(params)));
    });
}

// Adds the Modrinth queries in the same three stages as the CurseForge ones. Responses go through
// modrinth_wire, which supplies the forms that differ from the client's records, such as dates
// with a numeric offset.
void mount_modrinth(rpc::RouterBuilder& r) {
    // Only the search hands modrinth_arguments to the argument conversion: its facets arrive as
    // groups of wrapped values and have to be unwrapped into the client's nested lists.
    r.query("modrinth.search", [](AppHandle app, MRFEProjectSearchParameters params) {
        return rpc::converted<MRFEProjectSearchResponse>(
            mp::modrinth_search(app->modplatforms_manager(app),
                                serde::convert<mrc::ProjectSearchParameters>(std::move(params), modrinth_arguments)),
            modrinth_wire);
    });
    r.query("modrinth.getProject", [](AppHandle app, MRFEProjectID id) {
        return rpc::converted<MRFEProject>(
            mp::modrinth_get_project(app->modplatforms_manager(app), serde::convert<mrc::ProjectID>(std::move(id))),
            modrinth_wire);
    });
    r.query("modrinth.getProjects", [](AppHandle app, MRFEProjectIDs ids) {
        return rpc::converted<MRFEProjectsResponse>(
            mp::modrinth_get_projects(app->modplatforms_manager(app), serde::convert<mrc::ProjectIDs>(std::move(ids))),
            modrinth_wire);
    });
    // The project id travels inside the filters record together with the version filters, so this
    // query takes one argument. It shares its response type with getVersions, so a change to that
    // type reaches both.
    r.query("modrinth.getProjectVersions", [](AppHandle app, MRFEProjectVersionsFilters filters) {
        return rpc::converted<MRFEVersionsResponse>(
            mp::modrinth_get_project_versions(app->modplatforms_manager(app),
                                              serde::convert<mrc::ProjectVersionsFilters>(std::move(filters))),
            modrinth_wire);
    });
    r.query("modrinth.getVersion", [](AppHandle app, MRFEVersionID id) {
        return rpc::converted<MRFEVersion>(
            mp::modrinth_get_version(app->modplatforms_manager(app), serde::convert<mrc::VersionID>(std::move(id))),
            modrinth_wire);
    });
    r.query("modrinth.getVersions", [](AppHandle app, MRFEVersionIDs ids) {
        return rpc::converted<MRFEVersionsResponse>(
            mp::modrinth_get_versions(app->modplatforms_manager(app), serde::convert<mrc::VersionIDs>(std::move(ids))),
            modrinth_wire);
    });
    // Takes a project's id, whereas getTeam below takes the team's own id; both answer with the
    // same team response, but the two id types are not interchangeable.
    r.query("modrinth.getProjectTeam", [](AppHandle app, MRFEProjectID id) {
        return rpc::converted<MRFETeamResponse>(
            mp::modrinth_get_project_team(app->modplatforms_manager(app),
                                          serde::convert<mrc::ProjectID>(std::move(id))),
            modrinth_wire);
    });
    r.query("modrinth.getTeam", [](AppHandle app, MRFETeamID id) {
        return rpc::converted<MRFETeamResponse>(
            mp::modrinth_get_team(app->modplatforms_manager(app), serde::convert<mrc::TeamID>(std::move(id))),
            modrinth_wire);
    });
}

// Adds the unified queries, whose names carry no platform prefix. The arguments are moved straight
// into the unified layer and its result is returned unchanged, so a change to those types is at
// once a change to the wire.
void mount_unified(rpc::RouterBuilder& r) {
    r.query("unifiedSearch", [](AppHandle app, mp::FEUnifiedSearchParameters args) {
        return mp::unified_search(app->modplatforms_manager(app), std::move(args));
    });
    r.query("unifiedGetProject", [](AppHandle app, mp::FEUnifiedProjectID args) {
        return mp::unified_get_project(app->modplatforms_manager(app), std::move(args));
    });
    r.query("unifiedGetProjectsByIds", [](AppHandle app, mp::FEUnifiedBatchRequest args) {
        return mp::unified_get_projects_by_ids(app->modplatforms_manager(app), std::move(args));
    });
    // This list needs no manager and no request, so the handle is unnamed and the coroutine
    // finishes with its value at once. The return type must be spelled out, as a coroutine cannot
    // have a deduced one.
    r.query("getUnifiedModloaders",
            [](AppHandle) -> rt::Task<mp::FEUnifiedModLoaders> { co_return mp::all_mod_loaders(); });
    r.query("unifiedSearchProjectType", [](AppHandle) -> rt::Task<std::vector<mp::FEUnifiedSearchType>> {
        co_return mp::all_search_types();
    });
    r.query("getUnifiedCategories",
            [](AppHandle app) { return mp::get_unified_categories(app->modplatforms_manager(app)); });
}

}  // namespace

// Builds a fresh router on each call and gives it to the caller by value. The three groups share
// the one builder, so a new query needs a name that none of them uses.
rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    // The conventions are set on the builder before the first query is added to it.
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::modplatforms");
    mount_curseforge(r);
    mount_modrinth(r);
    mount_unified(r);
    return r;
}

}  // namespace tarnel::api::modplatforms
