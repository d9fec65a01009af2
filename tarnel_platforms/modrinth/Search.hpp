#pragma once
// The request side of the Modrinth API: the project search and its facets,
// the filters of a project's version list, the id lists of the batch reads
// (query strings; see lib/QueryString.hpp) and the body of the hash lookup.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Extern.hpp"
#include "tarnel_core/serde/Sum.hpp"

namespace tarnel::platforms::modrinth {

// One search facet: the kind's prefix and the value, "categories:fabric";
// written to JSON as that text, nothing escaped or checked.
enum class SearchFacetKind { Category, Version, License, ProjectType };
BOOST_DESCRIBE_ENUM(SearchFacetKind, Category, Version, License, ProjectType)

struct SearchFacet {
    SearchFacetKind kind = SearchFacetKind::Category;
    std::string value;
    bool operator==(const SearchFacet&) const = default;

    std::string to_string() const;
};

// Groups that must all match, each a list of facets of which one must match.
using SearchFacetOr = std::vector<SearchFacet>;
using SearchFacetAnd = std::vector<SearchFacetOr>;

enum class SearchIndex { Relevance, Downloads, Follows, Newest, Updated };
BOOST_DESCRIBE_ENUM(SearchIndex, Relevance, Downloads, Follows, Newest, Updated)
TARNEL_SERDE_CONFIG(SearchIndex, c) { c.rename_all(serde::Case::Lower); }

struct ProjectSearchParameters {
    std::optional<std::string> query;
    std::optional<SearchFacetAnd> facets;
    std::optional<SearchIndex> index;  // none: the platform's default order
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> limit;
    std::optional<std::string> filters;
};
BOOST_DESCRIBE_STRUCT(ProjectSearchParameters, (), (query, facets, index, offset, limit, filters))

struct ProjectVersionsFilters {
    std::string project_id;
    std::optional<std::vector<std::string>> game_versions;
    std::optional<std::vector<std::string>> loaders;
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> limit;
};
BOOST_DESCRIBE_STRUCT(ProjectVersionsFilters, (), (project_id, game_versions, loaders, offset, limit))

// The id lists of the batch reads: the one query key "ids".
struct VersionIDs {
    std::vector<std::string> ids;
};
BOOST_DESCRIBE_STRUCT(VersionIDs, (), (ids))
struct ProjectIDs {
    std::vector<std::string> ids;
};
BOOST_DESCRIBE_STRUCT(ProjectIDs, (), (ids))
struct TeamIDs {
    std::vector<std::string> ids;
};
BOOST_DESCRIBE_STRUCT(TeamIDs, (), (ids))

enum class HashAlgorithm { Sha512, Sha1 };
BOOST_DESCRIBE_ENUM(HashAlgorithm, Sha512, Sha1)
TARNEL_SERDE_CONFIG(HashAlgorithm, c) { c.rename_all(serde::Case::Lower); }

// The body of the hash lookup: {"hashes":[...],"algorithm":"sha1"}.
struct VersionHashesQuery {
    std::vector<std::string> hashes;
    HashAlgorithm algorithm = HashAlgorithm::Sha512;
};
BOOST_DESCRIBE_STRUCT(VersionHashesQuery, (), (hashes, algorithm))

}  // namespace tarnel::platforms::modrinth

namespace tarnel::serde {
template <>
struct Adapter<platforms::modrinth::SearchFacet> {
    static bool decode(Decoder& d, platforms::modrinth::SearchFacet& out);
    static void encode(Encoder& e, const platforms::modrinth::SearchFacet& v);
    static void debug(std::string& out, const platforms::modrinth::SearchFacet& v);
};
}  // namespace tarnel::serde

// Compiled once, in the module's codec file.
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::SearchFacetKind)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::SearchIndex)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::ProjectSearchParameters)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::ProjectVersionsFilters)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::VersionIDs)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::ProjectIDs)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::TeamIDs)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::HashAlgorithm)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::VersionHashesQuery)
