/*
 * Converts Modrinth records to their wire types through the generic serde conversion, with
 * function objects for the values whose form differs. The to_fe overloads all go through
 * modrinth_record, which passes modrinth_wire along; its call operators handle dates, orderings
 * and hashes. ModrinthArguments works the other way and unwraps search facets, whose text form is
 * read and written by the adapter at the end.
 */
#include "tarnel_app/api/modplatforms/modrinth.hpp"

#include <array>

#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Trim.hpp"

namespace tarnel::api::modplatforms {
namespace {

namespace mr = platforms::modrinth;

// The single point where the wire converter is attached, so a new to_fe overload should call this
// and not serde::convert directly, or it would miss those special forms.
template <class Wire, class Platform>
Wire modrinth_record(Platform record) {
    return serde::convert<Wire>(std::move(record), modrinth_wire);
}

}  // namespace

// The last character is dropped unseen, so this holds only while format_time ends its text in "Z".
std::string modrinth_date_text(std::chrono::system_clock::time_point t) {
    std::string text = serde::format_time(t);
    text.pop_back();  // "Z"
    return text + "+00:00";
}

std::string ModrinthWire::operator()(std::chrono::system_clock::time_point t) const { return modrinth_date_text(t); }

std::string ModrinthWire::operator()(std::int64_t ordering) const { return std::to_string(ordering); }

MRFEHashes ModrinthWire::operator()(mr::Hashes hashes) const { return MRFEHashes{std::move(hashes)}; }

// Turns the wrapped groups into nested lists, keeping the order and any empty group.
mr::SearchFacetAnd ModrinthArguments::operator()(MRFESearchFacetAnd all) const {
    mr::SearchFacetAnd out;
    for (auto& group : all.groups) {
        // This reference is used only within its own round, as the next emplace_back may move the
        // elements.
        auto& any = out.emplace_back();
        for (auto& f : group.facets) any.push_back(std::move(f.facet));
    }
    return out;
}

MRFEProjectSearchResult to_fe(mr::ProjectSearchResult h) {
    return modrinth_record<MRFEProjectSearchResult>(std::move(h));
}

MRFEProjectSearchResponse to_fe(mr::ProjectSearchResponse response) {
    return modrinth_record<MRFEProjectSearchResponse>(std::move(response));
}

MRFEGalleryItem to_fe(mr::GalleryItem item) { return modrinth_record<MRFEGalleryItem>(std::move(item)); }

MRFEProject to_fe(mr::Project p) { return modrinth_record<MRFEProject>(std::move(p)); }

MRFEVersion to_fe(mr::Version v) { return modrinth_record<MRFEVersion>(std::move(v)); }

MRFETeamMember to_fe(mr::TeamMember m) { return modrinth_record<MRFETeamMember>(std::move(m)); }

MRFEProjectsResponse to_fe(mr::ProjectsResponse projects) {
    return modrinth_record<MRFEProjectsResponse>(std::move(projects));
}

MRFEVersionsResponse to_fe(mr::VersionsResponse versions) {
    return modrinth_record<MRFEVersionsResponse>(std::move(versions));
}

MRFETeamResponse to_fe(mr::TeamResponse team) { return modrinth_record<MRFETeamResponse>(std::move(team)); }

}  // namespace tarnel::api::modplatforms

namespace tarnel::serde {

// The text is trimmed as a whole, not around the colon: "license :x" fails because the kind read
// is "license " with its blank.
bool Adapter<api::modplatforms::MRFESearchFacet>::decode(Decoder& d, api::modplatforms::MRFESearchFacet& out) {
    static constexpr std::array<std::string_view, 4> kKinds = {"categories", "versions", "license", "project_type"};
    return d.read_string("a search facet", [&](std::string& received) {
        const std::string_view text = tarnel::text::trim(received);
        const auto colon = text.find(':');
        if (colon == std::string_view::npos)
            return d.fail("Improperly formatted search facet `" + received + "`");
        const std::string_view kind = text.substr(0, colon);
        for (std::size_t i = 0; i < kKinds.size(); ++i) {
            if (kind != kKinds[i]) continue;
            // The index doubles as the enumeration value: "categories:fabric" matches at 0 and
            // stores "fabric" under kind 0.
            out.facet = platforms::modrinth::SearchFacet{static_cast<platforms::modrinth::SearchFacetKind>(i),
                                                       std::string(text.substr(colon + 1))};
            return true;
        }
        return d.fail("Invalid facet type `" + std::string(kind) +
                      "`. Expected one of `categories`, `versions`, `license`, `project_type`");
    });
}

void Adapter<api::modplatforms::MRFESearchFacet>::encode(Encoder& e, const api::modplatforms::MRFESearchFacet& v) {
    e.write_string(v.facet.to_string());
}

void Adapter<api::modplatforms::MRFESearchFacet>::debug(std::string& out, const api::modplatforms::MRFESearchFacet& v) {
    out += tarnel::text::debug_quote(v.facet.to_string());
}

}  // namespace tarnel::serde
