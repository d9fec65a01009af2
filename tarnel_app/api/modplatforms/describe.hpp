#pragma once
// What the type descriptions of the mod-platform procedures need beyond the
// serde declarations: the types whose Adapter writes a form of its own.

#include "tarnel_app/api/modplatforms/curseforge.hpp"
#include "tarnel_app/api/modplatforms/modrinth.hpp"
#include "tarnel_app/api/shared/wire_describe.hpp"
#include "tarnel_app/managers/modplatforms/Unified.hpp"

namespace tarnel::rpc {

// Every member may be left out.
template <>
inline constexpr bool all_fields_optional<api::modplatforms::CFFEModFilesParametersQuery> = true;
template <>
struct OptionalFields<api::modplatforms::MRFEProjectVersionsFilters> {
    static constexpr std::array<std::string_view, 4> names{"game_versions", "loaders", "limit", "offset"};
};

// Any other text reads as `unknown`; the form is the declared one.
template <>
inline constexpr bool adapter_keeps_form<::tarnel::modplatforms::FEUnifiedModLoaderType> = true;

// The project record's keys, with the description body first.
template <>
struct Describer<::tarnel::modplatforms::FEUnifiedSearchResultWithDescription> {
    static TypeDesc describe(TypeRegistry& types) {
        using T = ::tarnel::modplatforms::FEUnifiedSearchResultWithDescription;
        return detail::named<T>(types, "FEUnifiedSearchResultWithDescription", [&](NamedType& t) {
            t.fields = {{"fullDescriptionBody", TypeDesc::primitive("string"), false, false},
                        {"result", rpc::describe<::tarnel::modplatforms::FEUnifiedSearchResult>(types), false, true}};
        });
    }
};

// "sha512" and "sha1", then each further digest under its algorithm's name.
template <>
struct Describer<api::modplatforms::MRFEHashes> {
    static TypeDesc describe(TypeRegistry& types) {
        return detail::named<api::modplatforms::MRFEHashes>(types, "MRFEHashes", [](NamedType& t) {
            const auto text = TypeDesc::primitive("string");
            t.fields = {{"sha512", text, false, false},
                        {"sha1", text, false, false},
                        {"others", TypeDesc::map(text, text), false, true}};
        });
    }
};

// Read and written as the text "kind:value": a named one-element tuple of a
// string, which is that text on the wire, as an id is its number.
template <>
struct Describer<api::modplatforms::MRFESearchFacet> {
    static TypeDesc describe(TypeRegistry& types) {
        return detail::named<api::modplatforms::MRFESearchFacet>(types, "MRFESearchFacet", [](NamedType& t) {
            t.shape = NamedType::Shape::Tuple;
            t.elements = {TypeDesc::primitive("string")};
            t.comments = {"The text `kind:value`; the kind is one of categories, versions, license, project_type."};
        });
    }
};

}  // namespace tarnel::rpc
