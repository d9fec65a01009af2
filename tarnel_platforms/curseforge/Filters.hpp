#pragma once
// The parameters of the CurseForge requests that carry more than a path: the
// project search and a project's file list as query strings (keys in the
// order of the fields, absent fields left out, lists as compact JSON), the two
// batch lookups as JSON bodies ({"modIds":[1,2]}, {"fileIds":[3]}).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_platforms/curseforge/ClassId.hpp"

namespace tarnel::platforms::curseforge {

// The game's id on CurseForge.
inline constexpr std::int32_t kMinecraftGameId = 432;

enum class ModSearchSortField : std::uint8_t {
    Featured = 1,
    Popularity = 2,
    LastUpdated = 3,
    Name = 4,
    Author = 5,
    TotalDownloads = 6,
    Category = 7,
    GameVersion = 8,
};
BOOST_DESCRIBE_ENUM(ModSearchSortField, Featured, Popularity, LastUpdated, Name, Author, TotalDownloads, Category,
                    GameVersion)
TARNEL_SERDE_CONFIG(ModSearchSortField, c) { c.as_integer(); }

enum class ModSearchSortOrder { Ascending, Descending };
BOOST_DESCRIBE_ENUM(ModSearchSortOrder, Ascending, Descending)
TARNEL_SERDE_CONFIG(ModSearchSortOrder, c) {
    c.variant(ModSearchSortOrder::Ascending).rename("asc");
    c.variant(ModSearchSortOrder::Descending).rename("desc");
}

struct ModSearchParametersQuery {
    std::int32_t game_id = kMinecraftGameId;
    std::optional<std::string> search_filter;
    std::optional<std::string> game_version;
    std::optional<std::vector<std::int32_t>> category_ids;
    std::optional<ModSearchSortOrder> sort_order;
    std::optional<ModSearchSortField> sort_field;
    std::optional<ClassId> class_id;
    std::optional<std::vector<ModLoaderType>> mod_loader_types;
    std::optional<std::int32_t> game_version_type_id;
    std::optional<std::int32_t> author_id;
    std::optional<std::string> slug;
    std::optional<std::int32_t> index;
    std::optional<std::int32_t> page_size;

    // The query text, without "?".
    Result<std::string> into_query_parameters() const;
};
BOOST_DESCRIBE_STRUCT(ModSearchParametersQuery, (),
                      (game_id, search_filter, game_version, category_ids, sort_order, sort_field, class_id,
                       mod_loader_types, game_version_type_id, author_id, slug, index, page_size))
TARNEL_SERDE_CONFIG(ModSearchParametersQuery, c) { c.rename_all(serde::Case::Camel); }

struct ModSearchParameters {
    ModSearchParametersQuery query;
};
BOOST_DESCRIBE_STRUCT(ModSearchParameters, (), (query))

// The most category ids one search may name.
inline constexpr std::size_t kMaxSearchCategories = 10;

struct ModFilesParametersQuery {
    std::optional<std::string> game_version;
    std::optional<ModLoaderType> mod_loader_type;
    std::optional<std::int32_t> game_version_type_id;
    std::optional<std::int32_t> index;
    std::optional<std::int32_t> page_size;

    Result<std::string> into_query_parameters() const;
};
BOOST_DESCRIBE_STRUCT(ModFilesParametersQuery, (), (game_version, mod_loader_type, game_version_type_id, index, page_size))
TARNEL_SERDE_CONFIG(ModFilesParametersQuery, c) { c.rename_all(serde::Case::Camel); }

struct ModsParametersBody {
    std::vector<std::int32_t> mod_ids;
};
BOOST_DESCRIBE_STRUCT(ModsParametersBody, (), (mod_ids))
TARNEL_SERDE_CONFIG(ModsParametersBody, c) { c.rename_all(serde::Case::Camel); }

struct FilesParametersBody {
    std::vector<std::int32_t> file_ids;
};
BOOST_DESCRIBE_STRUCT(FilesParametersBody, (), (file_ids))
TARNEL_SERDE_CONFIG(FilesParametersBody, c) { c.rename_all(serde::Case::Camel); }

}  // namespace tarnel::platforms::curseforge
