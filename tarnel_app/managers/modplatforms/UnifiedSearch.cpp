// The unified searches: over one platform or both, the lookup of one
// project with its description, the batch lookup and the categories.

#include <set>
#include <utility>

#include "tarnel_app/managers/modplatforms/Unified.hpp"
#include "tarnel_app/managers/modplatforms/ModplatformsManager.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/CurseForge.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/Modrinth.hpp"
#include "tarnel_parsing/html/HtmlSanitizer.hpp"
#include "tarnel_parsing/markdown/SafeMarkdown.hpp"
#include "tarnel_scheduler/Combinators.hpp"

namespace tarnel::modplatforms {
namespace {

namespace cf = platforms::curseforge;
namespace mr = platforms::modrinth;
using ::tarnel::modplatforms::curseforge::CurseForge;
using ::tarnel::modplatforms::modrinth::Modrinth;

struct Clients {
    const CurseForge& curseforge;
    const Modrinth& modrinth;
};

Result<Clients> clients(const ModplatformsManagerRef& self) {
    auto curseforge = self->curseforge_client();
    if (!curseforge.ok()) return std::move(curseforge).error();
    auto modrinth = self->modrinth_client();
    if (!modrinth.ok()) return std::move(modrinth).error();
    return Clients{curseforge->get(), modrinth->get()};
}

std::vector<FEUnifiedSearchResult> curseforge_rows(std::vector<cf::Mod> mods) {
    std::vector<FEUnifiedSearchResult> rows;
    rows.reserve(mods.size());
    for (auto& m : mods) rows.push_back(to_unified(std::move(m)));
    return rows;
}

std::vector<FEUnifiedSearchResult> modrinth_rows(std::vector<mr::ProjectSearchResult> hits, std::string_view site) {
    std::vector<FEUnifiedSearchResult> rows;
    rows.reserve(hits.size());
    for (auto& h : hits) rows.push_back(to_unified(std::move(h), site));
    return rows;
}

bool same_slug(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

cf::ModSearchParameters slug_search(const std::string& slug) {
    cf::ModSearchParameters params;
    params.query.game_id = cf::kMinecraftGameId;
    params.query.slug = slug;
    params.query.page_size = 1;
    return params;
}

// The working state of one batch lookup.
class Batch {
public:
    Batch(Clients clients, std::string site) : clients_(clients), site_(std::move(site)) {}

    rt::Task<void> curseforge_ids(std::vector<std::int32_t> ids) {
        if (ids.empty()) co_return;
        ::tarnel::modplatforms::curseforge::ModsParameters params;
        params.body.mod_ids = ids;
        auto request = clients_.curseforge.get_mods(std::move(params));
        auto answer = co_await std::move(request);
        if (!answer.ok()) {
            const std::string error = answer.error().display();
            for (auto id : ids) out_.errors.push_back("CurseForge ID " + std::to_string(id) + " not found: " + error);
            co_return;
        }
        for (auto& mod : answer->data) add_curseforge(std::move(mod));
    }

    rt::Task<void> curseforge_only_slugs(std::vector<std::string> slugs) {
        for (const auto& slug : slugs) {
            auto request = clients_.curseforge.search(slug_search(slug));
            auto answer = co_await std::move(request);
            if (!answer.ok()) {
                out_.errors.push_back("CurseForge slug '" + slug + "' search error: " + answer.error().display());
                continue;
            }
            if (!take_curseforge_match(std::move(answer->data), slug))
                out_.errors.push_back("CurseForge slug '" + slug + "' not found");
        }
    }

    rt::Task<void> modrinth_ids(std::vector<std::string> ids) {
        if (ids.empty()) co_return;
        auto request = clients_.modrinth.get_projects(mr::ProjectIDs{ids});
        auto answer = co_await std::move(request);
        if (!answer.ok()) {
            const std::string error = answer.error().display();
            for (const auto& id : ids) out_.errors.push_back("Modrinth ID '" + id + "' not found: " + error);
            co_return;
        }
        for (auto& project : *answer) add_modrinth(std::move(project));
    }

    rt::Task<void> slugs(std::vector<std::string> slugs) {
        for (const auto& slug : slugs) {
            bool found = false;
            auto search = clients_.curseforge.search(slug_search(slug));
            auto searched = co_await std::move(search);
            if (searched.ok()) found = take_curseforge_match(std::move(searched->data), slug);
            auto lookup = clients_.modrinth.get_projects(mr::ProjectIDs{{slug}});
            auto looked_up = co_await std::move(lookup);
            if (looked_up.ok()) {
                for (auto& project : *looked_up) {
                    found = true;
                    add_modrinth(std::move(project));
                }
            }
            if (!found) out_.errors.push_back("Slug '" + slug + "' not found on either platform");
        }
    }

    FEUnifiedBatchResponse take() { return std::move(out_); }

private:
    void add_curseforge(cf::Mod mod) {
        if (!seen_curseforge_.insert(mod.id).second) return;
        out_.results.push_back(to_unified(std::move(mod)));
    }
    void add_modrinth(mr::Project project) {
        if (!seen_modrinth_.insert(project.id).second) return;
        out_.results.push_back(to_unified(std::move(project), site_));
    }
    // The first project whose slug matches, ASCII case aside; false when none does.
    bool take_curseforge_match(std::vector<cf::Mod> mods, const std::string& slug) {
        for (auto& mod : mods) {
            if (!same_slug(mod.slug, slug)) continue;
            add_curseforge(std::move(mod));
            return true;
        }
        return false;
    }

    Clients clients_;
    std::string site_;
    FEUnifiedBatchResponse out_;
    std::set<std::int32_t> seen_curseforge_;
    std::set<std::string> seen_modrinth_;
};

}  // namespace

rt::Task<Result<FEUnifiedSearchResponse>> unified_search(ModplatformsManagerRef self,
                                                         FEUnifiedSearchParameters params) {
    CO_TRY(auto c, clients(self));
    const std::string site = modrinth_site(*self.app);
    const auto api = params.search_api;
    if (api == FEUnifiedPlatform::Curseforge) {
        auto search = c.curseforge.search(to_curseforge_search(params));
        CO_TRY(auto answer, co_await std::move(search));
        FEUnifiedSearchResponse out;
        out.data = curseforge_rows(std::move(answer.data));
        if (answer.pagination) {
            const auto& p = *answer.pagination;
            out.pagination = FEUnifiedPagination{static_cast<std::uint32_t>(p.index), static_cast<std::uint32_t>(p.page_size),
                                                 static_cast<std::uint32_t>(p.result_count),
                                                 static_cast<std::uint32_t>(p.total_count)};
        }
        co_return out;
    }
    if (api == FEUnifiedPlatform::Modrinth) {
        auto search = c.modrinth.search(to_modrinth_search(params));
        CO_TRY(auto answer, co_await std::move(search));
        FEUnifiedSearchResponse out;
        out.pagination = FEUnifiedPagination{answer.offset, answer.limit, static_cast<std::uint32_t>(answer.hits.size()),
                                             answer.total_hits};
        out.data = modrinth_rows(std::move(answer.hits), site);
        co_return out;
    }
    auto joint = rt::both(c.curseforge.search(to_curseforge_search(params)), c.modrinth.search(to_modrinth_search(params)));
    CO_TRY(auto answers, co_await std::move(joint));
    FEUnifiedSearchResponse out;
    out.data = curseforge_rows(std::move(answers.first.data));
    for (auto& row : modrinth_rows(std::move(answers.second.hits), site)) out.data.push_back(std::move(row));
    co_return out;
}

rt::Task<Result<FEUnifiedSearchResultWithDescription>> unified_get_project(ModplatformsManagerRef self,
                                                                           FEUnifiedProjectID id) {
    CO_TRY(auto c, clients(self));
    if (const auto* mod_id = id.get_if<FEUnifiedProjectIDKind::Curseforge>()) {
        auto joint = rt::both(c.curseforge.get_mod({*mod_id}), c.curseforge.get_mod_description({*mod_id}));
        CO_TRY(auto answers, co_await std::move(joint));
        co_return FEUnifiedSearchResultWithDescription{to_unified(std::move(answers.first.data)),
                                                       parsing::sanitize_html(answers.second.data)};
    }
    auto lookup = c.modrinth.get_project(mr::ProjectID{id.get<FEUnifiedProjectIDKind::Modrinth>()});
    CO_TRY(auto project, co_await std::move(lookup));
    auto team_lookup = c.modrinth.get_team(mr::TeamID{project.team});
    auto team = co_await std::move(team_lookup);
    auto html = parsing::markdown_with_html_to_safe_html(project.body);
    if (!html) co_return Error::msg("Failed to convert markdown to html: the renderer gave no output");
    FEUnifiedSearchResult row = to_unified(std::move(project), modrinth_site(*self.app));
    row.authors.clear();
    if (team.ok()) {
        for (auto& member : team->members) {
            auto& user = member.user;
            row.authors.push_back({user.name ? std::move(*user.name) : std::move(user.username), std::move(user.avatar_url)});
        }
    }
    co_return FEUnifiedSearchResultWithDescription{std::move(row), std::move(*html)};
}

rt::Task<FEUnifiedBatchResponse> unified_get_projects_by_ids(ModplatformsManagerRef self,
                                                             FEUnifiedBatchRequest request) {
    auto c = clients(self);
    if (!c.ok()) {
        FEUnifiedBatchResponse none;
        none.errors.push_back(c.error().display());
        co_return none;
    }
    Batch batch(*c, modrinth_site(*self.app));
    co_await batch.curseforge_ids(std::move(request.curseforge_ids));
    co_await batch.curseforge_only_slugs(std::move(request.curseforge_only_slugs));
    co_await batch.modrinth_ids(std::move(request.modrinth_only_ids));
    co_await batch.slugs(std::move(request.slugs));
    co_return batch.take();
}

rt::Task<Result<FEUnifiedCategories>> get_unified_categories(ModplatformsManagerRef self) {
    CO_TRY(auto c, clients(self));
    auto joint = rt::both(c.modrinth.get_categories(), c.curseforge.get_categories());
    CO_TRY(auto answers, co_await std::move(joint));
    FEUnifiedCategories out;
    for (auto& category : answers.second.data) {
        const auto id = category.id;
        out.curseforge.insert_or_assign(id, to_unified(std::move(category)));
    }
    const serde::EnumInfo& types = serde::detail::enum_info<FEUnifiedSearchType>();
    for (auto& category : answers.first) {
        FEUnifiedCategory row = to_unified(std::move(category));
        std::string key = types.wire[static_cast<std::size_t>(row.project_type)] + ":" + row.name;
        out.modrinth.insert_or_assign(std::move(key), std::move(row));
    }
    co_return out;
}

}  // namespace tarnel::modplatforms
