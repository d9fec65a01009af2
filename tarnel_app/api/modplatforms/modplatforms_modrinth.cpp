/*
 * Maps Modrinth records between the client's types and the wire types by explicit field copies,
 * and reads and writes the search facet's text form. The to_fe overloads build upwards, from
 * gallery items and members to projects, versions, teams and the responses that hold them; the
 * to_platform overloads carry search and version filters back. Enumerations cross by their numeric
 * value, and the dates handled here share one text form. The facet adapter at the end turns
 * "kind:value" into a typed facet, which to_platform later unwraps.
 */
#include "tarnel_app/api/modplatforms/modplatforms_modrinth.hpp"

#include <array>

#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Trim.hpp"

namespace tarnel::api::modplatforms {
namespace {

namespace mr = platforms::modrinth;

// The wire enumerations mirror the platform's value for value.
template <class Wire, class Platform>
Wire same_value(Platform value) {
    // The number is carried over unchecked, 2 to 2, so both enumerations must list the same
    // entries in the same order. A reordering on one side would compile and yield wrong names.
    return static_cast<Wire>(static_cast<int>(value));
}

// Being more specialised, this overload is chosen for an optional value. It keeps an absent value
// absent and hands the content to the plain overload above.
template <class Wire, class Platform>
std::optional<Wire> same_value(const std::optional<Platform>& value) {
    if (!value) return std::nullopt;
    return same_value<Wire>(*value);
}

// Gives an ordering its wire form: 3 becomes "3" and 0 becomes "0", while a missing number stays
// missing and does not turn into an empty text.
std::optional<std::string> decimal(std::optional<std::int64_t> n) {
    if (!n) return std::nullopt;
    return std::to_string(*n);
}

}  // namespace

// Swaps the closing "Z" for the equivalent numeric offset, so a time ending in "05Z" ends in
// "05+00:00". It depends on format_time ending in exactly that one character, since the last
// character is removed without a look at it.
std::string modrinth_date_text(std::chrono::system_clock::time_point t) {
    std::string text = serde::format_time(t);
    text.pop_back();  // "Z"
    return text + "+00:00";
}

// Takes the hit by value and moves its strings and lists out. The dates are rewritten through
// modrinth_date_text and the enumerations cast by number; the rest is carried over unchanged.
MRFEProjectSearchResult to_fe(mr::ProjectSearchResult h) {
    MRFEProjectSearchResult out;
    out.slug = std::move(h.slug);
    out.title = std::move(h.title);
    out.description = std::move(h.description);
    out.categories = std::move(h.categories);
    out.client_side = same_value<MRFEProjectSupportRange>(h.client_side);
    out.server_side = same_value<MRFEProjectSupportRange>(h.server_side);
    out.project_type = same_value<MRFEProjectType>(h.project_type);
    out.downloads = h.downloads;
    out.icon_url = std::move(h.icon_url);
    out.color = h.color;
    out.project_id = std::move(h.project_id);
    out.author = std::move(h.author);
    out.display_categories = std::move(h.display_categories);
    out.versions = std::move(h.versions);
    out.follows = h.follows;
    out.date_created = modrinth_date_text(h.date_created);
    out.date_modified = modrinth_date_text(h.date_modified);
    out.latest_version = std::move(h.latest_version);
    out.license = std::move(h.license);
    out.gallery = std::move(h.gallery);
    out.featured_gallery = std::move(h.featured_gallery);
    return out;
}

// Hits are converted one at a time in the order received, which keeps the ranking of the search.
// The paging numbers are copied and not worked out from the hits.
MRFEProjectSearchResponse to_fe(mr::ProjectSearchResponse response) {
    MRFEProjectSearchResponse out;
    for (auto& hit : response.hits) out.hits.push_back(to_fe(std::move(hit)));
    out.offset = response.offset;
    out.limit = response.limit;
    out.total_hits = response.total_hits;
    return out;
}

// The result is filled by position, so the order of these values must follow the fields of
// MRFEGalleryItem.
MRFEGalleryItem to_fe(mr::GalleryItem item) {
    return {std::move(item.url), item.featured, std::move(item.title), std::move(item.description),
            modrinth_date_text(item.created), decimal(item.ordering)};
}

// Moves the project over piece by piece. Absent optional parts remain absent, and gallery items go
// through their own overload above.
MRFEProject to_fe(mr::Project p) {
    MRFEProject out;
    out.slug = std::move(p.slug);
    out.title = std::move(p.title);
    out.description = std::move(p.description);
    out.categories = std::move(p.categories);
    out.client_side = same_value<MRFEProjectSupportRange>(p.client_side);
    out.server_side = same_value<MRFEProjectSupportRange>(p.server_side);
    out.body = std::move(p.body);
    out.additional_categories = std::move(p.additional_categories);
    out.issues_url = std::move(p.issues_url);
    out.source_url = std::move(p.source_url);
    out.wiki_url = std::move(p.wiki_url);
    out.discord_url = std::move(p.discord_url);
    for (auto& d : p.donation_urls) out.donation_urls.push_back({std::move(d.id), std::move(d.platform), std::move(d.url)});
    out.project_type = same_value<MRFEProjectType>(p.project_type);
    out.downloads = p.downloads;
    out.icon_url = std::move(p.icon_url);
    out.color = p.color;
    out.id = std::move(p.id);
    out.team = std::move(p.team);
    // The message is built only when there is one, so a project without a moderator's message does
    // not show an empty one.
    if (p.moderator_message)
        out.moderator_message = MRFEModeratorMessage{std::move(p.moderator_message->message),
                                                     std::move(p.moderator_message->body)};
    out.published = modrinth_date_text(p.published);
    out.updated = modrinth_date_text(p.updated);
    // Unlike the published and updated times, the approval time can be missing, and it must be
    // tested before it is dereferenced.
    if (p.approved) out.approved = modrinth_date_text(*p.approved);
    out.followers = p.followers;
    out.status = same_value<MRFEProjectStatus>(p.status);
    out.license = {std::move(p.license.id), std::move(p.license.name), std::move(p.license.url)};
    out.versions = std::move(p.versions);
    out.game_versions = std::move(p.game_versions);
    out.loaders = std::move(p.loaders);
    for (auto& g : p.gallery) out.gallery.push_back(to_fe(std::move(g)));
    return out;
}

// Covers the nested dependencies and files as well; both are filled by position, so their order of
// values is tied to the wire records.
MRFEVersion to_fe(mr::Version v) {
    MRFEVersion out;
    out.name = std::move(v.name);
    out.version_number = std::move(v.version_number);
    out.changelog = std::move(v.changelog);
    for (auto& d : v.dependencies)
        out.dependencies.push_back({std::move(d.version_id), std::move(d.project_id), std::move(d.file_name),
                                    same_value<MRFEDependencyType>(d.dependency_type)});
    out.game_versions = std::move(v.game_versions);
    out.version_type = same_value<MRFEVersionType>(v.version_type);
    out.loaders = std::move(v.loaders);
    out.featured = v.featured;
    out.status = same_value<MRFEStatus>(v.status);
    out.requested_status = same_value<MRFERequestedVersionStatus>(v.requested_status);
    out.id = std::move(v.id);
    out.project_id = std::move(v.project_id);
    out.author_id = std::move(v.author_id);
    out.date_published = modrinth_date_text(v.date_published);
    out.downloads = v.downloads;
    // The whole set of digests is moved into the MRFEHashes wrapper, so algorithms beyond the
    // usual ones travel along.
    for (auto& f : v.files)
        out.files.push_back({MRFEHashes{std::move(f.hashes)}, std::move(f.url), std::move(f.filename), f.primary, f.size,
                             same_value<MRFEAdditionalFileType>(f.file_type)});
    return out;
}

// The inner braces fill the member's user record, again by position. The ordering becomes decimal
// text, as for gallery items.
MRFETeamMember to_fe(mr::TeamMember m) {
    return {std::move(m.team_id),
            {std::move(m.user.username), std::move(m.user.name), std::move(m.user.id), std::move(m.user.avatar_url)},
            std::move(m.role),
            decimal(m.ordering)};
}

// The client's response is a bare list, while the wire form is a record with the list under
// `projects`. An empty list gives a record with no projects. Versions are wrapped in the same way.
MRFEProjectsResponse to_fe(mr::ProjectsResponse projects) {
    MRFEProjectsResponse out;
    for (auto& p : projects) out.projects.push_back(to_fe(std::move(p)));
    return out;
}

MRFEVersionsResponse to_fe(mr::VersionsResponse versions) {
    MRFEVersionsResponse out;
    for (auto& v : versions) out.versions.push_back(to_fe(std::move(v)));
    return out;
}

MRFETeamResponse to_fe(mr::TeamResponse team) {
    MRFETeamResponse out;
    for (auto& m : team.members) out.members.push_back(to_fe(std::move(m)));
    return out;
}

// Builds the client's search parameters. Facets keep their two levels: the outer list combines
// groups that must all hold, and a group lists alternatives of which one is enough.
mr::ProjectSearchParameters to_platform(MRFEProjectSearchParameters params) {
    mr::ProjectSearchParameters out;
    out.query = std::move(params.query);
    // Absent facets stay absent. The outer list is created before the loop, so facets given
    // without a group arrive as an empty list, and a group without facets as an empty group.
    if (params.facets) {
        out.facets.emplace();
        for (auto& group : params.facets->groups) {
            mr::SearchFacetOr any;
            for (auto& f : group.facets) any.push_back(std::move(f.facet));
            out.facets->push_back(std::move(any));
        }
    }
    out.index = same_value<mr::SearchIndex>(params.index);
    out.offset = params.offset;
    out.limit = params.limit;
    out.filters = std::move(params.filters);
    return out;
}

// Only moves and copies; a filter the caller left out is passed on as it was received.
mr::ProjectVersionsFilters to_platform(MRFEProjectVersionsFilters filters) {
    mr::ProjectVersionsFilters out;
    out.project_id = std::move(filters.project_id);
    out.game_versions = std::move(filters.game_versions);
    out.loaders = std::move(filters.loaders);
    out.offset = filters.offset;
    out.limit = filters.limit;
    return out;
}

}  // namespace tarnel::api::modplatforms

namespace tarnel::serde {

using api::modplatforms::MRFESearchFacet;
using platforms::modrinth::SearchFacet;
using platforms::modrinth::SearchFacetKind;

// Reads one facet from its text. The outer blanks are trimmed, the first colon splits kind from
// value, and the kind must equal one of the four names exactly, case included. `out` is assigned
// only on success.
bool Adapter<MRFESearchFacet>::decode(Decoder& d, MRFESearchFacet& out) {
    // A name's place in this list is cast to SearchFacetKind, so the order must be that of the
    // enumeration.
    static constexpr std::array<std::string_view, 4> kKinds = {"categories", "versions", "license", "project_type"};
    return d.read_string("a search facet", [&](std::string& received) {
        // `text` and `kind` are views, so the stored value is copied into a string of its own
        // further down.
        const std::string_view text = tarnel::text::trim(received);
        const auto colon = text.find(':');
        if (colon == std::string_view::npos)
            return d.fail("Improperly formatted search facet `" + received + "`");
        const std::string_view kind = text.substr(0, colon);
        for (std::size_t i = 0; i < kKinds.size(); ++i) {
            if (kind != kKinds[i]) continue;
            // Only the first colon counts: "versions:a:b" gives kind index 1 and the value "a:b".
            // "license:" is accepted with an empty value, and blanks right after the colon stay
            // part of the value.
            out.facet = SearchFacet{static_cast<SearchFacetKind>(i), std::string(text.substr(colon + 1))};
            return true;
        }
        return d.fail("Invalid facet type `" + std::string(kind) +
                      "`. Expected one of `categories`, `versions`, `license`, `project_type`");
    });
}

void Adapter<MRFESearchFacet>::encode(Encoder& e, const MRFESearchFacet& v) { e.write_string(v.facet.to_string()); }

// Appends the quoted facet text to `out` and leaves what is already there in place.
void Adapter<MRFESearchFacet>::debug(std::string& out, const MRFESearchFacet& v) {
    out += tarnel::text::debug_quote(v.facet.to_string());
}

}  // namespace tarnel::serde
