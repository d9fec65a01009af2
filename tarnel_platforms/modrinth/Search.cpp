/*
 * Converts search facets between their kind and value pair and the single "prefix:value" text used
 * on the wire. Writing and debug output both go through to_string, and reading undoes it with the
 * same prefix table.
 */
#include "tarnel_platforms/modrinth/Search.hpp"

#include <array>

#include "tarnel_core/text/DebugQuote.hpp"

namespace tarnel::platforms::modrinth {
namespace {

// The position is the SearchFacetKind number, used in both directions, so the order must follow
// the enum.
constexpr std::array<std::string_view, 4> kFacetPrefixes = {"categories:", "versions:", "license:", "project_type:"};

}  // namespace

std::string SearchFacet::to_string() const {
    return std::string(kFacetPrefixes[static_cast<std::size_t>(kind)]) + value;
}

}  // namespace tarnel::platforms::modrinth

namespace tarnel::serde {

using platforms::modrinth::SearchFacet;
using platforms::modrinth::SearchFacetKind;

bool Adapter<SearchFacet>::decode(Decoder& d, SearchFacet& out) {
    return d.read_string("a search facet", [&](std::string& s) {
        for (std::size_t i = 0; i < platforms::modrinth::kFacetPrefixes.size(); ++i) {
            if (s.starts_with(platforms::modrinth::kFacetPrefixes[i])) {
                // "versions:1.20.1" matches index 1, giving Version, and dropping the 9 prefix
                // characters leaves "1.20.1". The rest is taken unchecked and may be empty or
                // contain more colons.
                out = SearchFacet{static_cast<SearchFacetKind>(i), s.substr(platforms::modrinth::kFacetPrefixes[i].size())};
                return true;
            }
        }
        return d.fail("unknown search facet " + text::debug_quote(s));
    });
}
void Adapter<SearchFacet>::encode(Encoder& e, const SearchFacet& v) { e.write_string(v.to_string()); }
void Adapter<SearchFacet>::debug(std::string& out, const SearchFacet& v) { out += text::debug_quote(v.to_string()); }

}  // namespace tarnel::serde
