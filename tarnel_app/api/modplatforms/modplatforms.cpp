#include "tarnel_app/api/modplatforms/modplatforms.hpp"

#include "tarnel_app/api/modplatforms/modplatforms_curseforge.hpp"
#include "tarnel_app/api/modplatforms/modplatforms_describe.hpp"
#include "tarnel_app/api/modplatforms/modplatforms_modrinth.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/Unified.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_parsing/html/HtmlSanitizer.hpp"

namespace tarnel::api::modplatforms {
namespace {

namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;
namespace client = ::tarnel::modplatforms;

Result<std::reference_wrapper<const client::curseforge::CurseForge>> curseforge(const AppHandle& app) {
    return app->modplatforms_manager(app)->curseforge_client();
}

Result<std::reference_wrapper<const client::modrinth::Modrinth>> modrinth(const AppHandle& app) {
    return app->modplatforms_manager(app)->modrinth_client();
}

// The envelope's data as the wire writes it; HTML texts sanitized.
template <class Wire, class T>
Wire envelope(cf::CurseForgeResponse<T> answer) {
    return serde::convert<Wire>(
        std::move(answer), [](cf::Mod m) { return to_fe(std::move(m)); }, [](cf::File f) { return to_fe(std::move(f)); },
        [](const std::string& html) { return parsing::sanitize_html(html); });
}

rt::Task<Result<FEModSearchResponse>> curseforge_search(AppHandle app, CFFEModSearchParameters params) {
    CO_TRY(auto c, curseforge(app));
    auto search = c.get().search(to_platform(std::move(params)));
    CO_TRY(auto answer, co_await std::move(search));
    co_return envelope<FEModSearchResponse>(std::move(answer));
}

rt::Task<Result<FEModResponse>> curseforge_get_mod(AppHandle app, CFFEModParameters params) {
    CO_TRY(auto c, curseforge(app));
    auto lookup = c.get().get_mod({params.mod_id});
    CO_TRY(auto answer, co_await std::move(lookup));
    co_return envelope<FEModResponse>(std::move(answer));
}

rt::Task<Result<FEModsResponse>> curseforge_get_mods(AppHandle app, CFFEModsParameters params) {
    CO_TRY(auto c, curseforge(app));
    client::curseforge::ModsParameters request;
    request.body.mod_ids = std::move(params.body.mod_ids);
    auto lookup = c.get().get_mods(std::move(request));
    CO_TRY(auto answer, co_await std::move(lookup));
    co_return envelope<FEModsResponse>(std::move(answer));
}

rt::Task<Result<FEModDescriptionResponse>> curseforge_get_mod_description(AppHandle app,
                                                                           CFFEModDescriptionParameters params) {
    CO_TRY(auto c, curseforge(app));
    auto lookup = c.get().get_mod_description({params.mod_id});
    CO_TRY(auto answer, co_await std::move(lookup));
    co_return envelope<FEModDescriptionResponse>(std::move(answer));
}

rt::Task<Result<FEModFileResponse>> curseforge_get_mod_file(AppHandle app, CFFEModFileParameters params) {
    CO_TRY(auto c, curseforge(app));
    auto lookup = c.get().get_mod_file({params.mod_id, params.file_id});
    CO_TRY(auto answer, co_await std::move(lookup));
    co_return envelope<FEModFileResponse>(std::move(answer));
}

rt::Task<Result<FEModFilesResponse>> curseforge_get_mod_files(AppHandle app, CFFEModFilesParameters params) {
    CO_TRY(auto c, curseforge(app));
    client::curseforge::ModFilesParameters request;
    request.mod_id = params.mod_id;
    request.query = to_platform(std::move(params.query));
    auto lookup = c.get().get_mod_files(std::move(request));
    CO_TRY(auto answer, co_await std::move(lookup));
    co_return envelope<FEModFilesResponse>(std::move(answer));
}

rt::Task<Result<FEFilesResponse>> curseforge_get_files(AppHandle app, CFFEFilesParameters params) {
    CO_TRY(auto c, curseforge(app));
    client::curseforge::FilesParameters request;
    request.body.file_ids = std::move(params.body.file_ids);
    auto lookup = c.get().get_files(std::move(request));
    CO_TRY(auto answer, co_await std::move(lookup));
    co_return envelope<FEFilesResponse>(std::move(answer));
}

rt::Task<Result<FEModFileChangelogResponse>> curseforge_get_mod_file_changelog(AppHandle app,
                                                                                CFFEModFileChangelogParameters params) {
    CO_TRY(auto c, curseforge(app));
    auto lookup = c.get().get_mod_file_changelog({params.mod_id, params.file_id});
    CO_TRY(auto answer, co_await std::move(lookup));
    co_return envelope<FEModFileChangelogResponse>(std::move(answer));
}

// A Modrinth read whose answer converts with to_fe.
template <class Wire, class Call>
rt::Task<Result<Wire>> modrinth_read(AppHandle app, Call call) {
    CO_TRY(auto m, modrinth(app));
    auto read = call(m.get());
    CO_TRY(auto answer, co_await std::move(read));
    co_return to_fe(std::move(answer));
}

}  // namespace

rpc::RouterBuilder mount() {
    rpc::RouterBuilder r;
    r.conventions(rpc::Conventions::Module, "tarnel_app::api::modplatforms");
    r.query("curseforge.search", [](AppHandle app, CFFEModSearchParameters args) { return curseforge_search(std::move(app), std::move(args)); });
    r.query("curseforge.getMod", [](AppHandle app, CFFEModParameters args) { return curseforge_get_mod(std::move(app), std::move(args)); });
    r.query("curseforge.getMods", [](AppHandle app, CFFEModsParameters args) { return curseforge_get_mods(std::move(app), std::move(args)); });
    r.query("curseforge.getModDescription", [](AppHandle app, CFFEModDescriptionParameters args) { return curseforge_get_mod_description(std::move(app), std::move(args)); });
    r.query("curseforge.getModFile", [](AppHandle app, CFFEModFileParameters args) { return curseforge_get_mod_file(std::move(app), std::move(args)); });
    r.query("curseforge.getModFiles", [](AppHandle app, CFFEModFilesParameters args) { return curseforge_get_mod_files(std::move(app), std::move(args)); });
    r.query("curseforge.getFiles", [](AppHandle app, CFFEFilesParameters args) { return curseforge_get_files(std::move(app), std::move(args)); });
    r.query("curseforge.getModFileChangelog", [](AppHandle app, CFFEModFileChangelogParameters args) { return curseforge_get_mod_file_changelog(std::move(app), std::move(args)); });
    r.query("modrinth.search", [](AppHandle app, MRFEProjectSearchParameters params) {
        return modrinth_read<MRFEProjectSearchResponse>(std::move(app), [p = std::move(params)](const auto& m) mutable {
            return m.search(to_platform(std::move(p)));
        });
    });
    r.query("modrinth.getProject", [](AppHandle app, MRFEProjectID id) {
        return modrinth_read<MRFEProject>(std::move(app), [id = std::move(id)](const auto& m) {
            return m.get_project(mr::ProjectID{id.value});
        });
    });
    r.query("modrinth.getProjects", [](AppHandle app, MRFEProjectIDs ids) {
        return modrinth_read<MRFEProjectsResponse>(std::move(app), [ids = std::move(ids)](const auto& m) {
            return m.get_projects(mr::ProjectIDs{ids.ids});
        });
    });
    r.query("modrinth.getProjectVersions", [](AppHandle app, MRFEProjectVersionsFilters filters) {
        return modrinth_read<MRFEVersionsResponse>(std::move(app), [f = std::move(filters)](const auto& m) mutable {
            return m.get_project_versions(to_platform(std::move(f)));
        });
    });
    r.query("modrinth.getVersion", [](AppHandle app, MRFEVersionID id) {
        return modrinth_read<MRFEVersion>(std::move(app), [id = std::move(id)](const auto& m) {
            return m.get_version(mr::VersionID{id.value});
        });
    });
    r.query("modrinth.getVersions", [](AppHandle app, MRFEVersionIDs ids) {
        return modrinth_read<MRFEVersionsResponse>(std::move(app), [ids = std::move(ids)](const auto& m) {
            return m.get_versions(mr::VersionIDs{ids.ids});
        });
    });
    r.query("modrinth.getProjectTeam", [](AppHandle app, MRFEProjectID id) {
        return modrinth_read<MRFETeamResponse>(std::move(app), [id = std::move(id)](const auto& m) {
            return m.get_project_team(mr::ProjectID{id.value});
        });
    });
    r.query("modrinth.getTeam", [](AppHandle app, MRFETeamID id) {
        return modrinth_read<MRFETeamResponse>(std::move(app), [id = std::move(id)](const auto& m) {
            return m.get_team(mr::TeamID{id.value});
        });
    });
    namespace unified = ::tarnel::modplatforms;
    r.query("unifiedSearch", [](AppHandle app, unified::FEUnifiedSearchParameters args) {
        return unified::unified_search(std::move(app), std::move(args));
    });
    r.query("unifiedGetProject", [](AppHandle app, unified::FEUnifiedProjectID args) {
        return unified::unified_get_project(std::move(app), std::move(args));
    });
    r.query("unifiedGetProjectsByIds", [](AppHandle app, unified::FEUnifiedBatchRequest args) {
        return unified::unified_get_projects_by_ids(std::move(app), std::move(args));
    });
    r.query("getUnifiedModloaders",
            [](AppHandle) -> rt::Task<unified::FEUnifiedModLoaders> { co_return unified::all_mod_loaders(); });
    r.query("unifiedSearchProjectType", [](AppHandle) -> rt::Task<std::vector<unified::FEUnifiedSearchType>> {
        co_return unified::all_search_types();
    });
    r.query("getUnifiedCategories", [](AppHandle app) { return unified::get_unified_categories(std::move(app)); });
    return r;
}

}  // namespace tarnel::api::modplatforms
