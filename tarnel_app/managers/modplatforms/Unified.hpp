/*
 * Defines the types that cross the UI boundary as JSON and declares the conversions to and from
 * the platform models. A search starts as FEUnifiedSearchParameters, becomes one platform query
 * per to_..._search function, and its answers turn into FEUnifiedSearchResult rows through
 * to_unified. Each described type is followed by a macro listing its members and, where needed,
 * one that sets its JSON shape, so a member change has to be made in both the type and its list.
 * The order of declarations matters too: the hand-written adapters come before the types that use
 * them.
 */
#pragma once
// The unified mod search: one search argument for both platforms, one result
// row (FEUnifiedSearchResult) for a project of either, the batch lookup, the
// categories and the loader list, in their wire form. The translations and
// conversions here are pure; the searches that call the platforms are declared
// at the end.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/Extern.hpp"
#include "tarnel_platforms/curseforge/Filters.hpp"
#include "tarnel_platforms/curseforge/Records.hpp"
#include "tarnel_platforms/modrinth/Responses.hpp"
#include "tarnel_platforms/modrinth/Search.hpp"
#include "tarnel_platforms/modrinth/Tag.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modplatforms {

// Declared only, as the functions at the end merely name it inside ManagerRef.
class ModplatformsManager;

// The order counts: Unified.cpp uses the values as indexes into its table of Modrinth type texts,
// and all_search_types counts up to Unknown, which must stay last.
enum class FEUnifiedSearchType { Mod, Modpack, ResourcePack, Shader, World, Plugin, Datapack, Unknown };
// The texts come from these names in camel case, so ResourcePack is "resourcePack" in JSON.
TARNEL_DESCRIBE_ENUM(FEUnifiedSearchType, Mod, Modpack, ResourcePack, Shader, World, Plugin, Datapack, Unknown)
TARNEL_SERDE_CONFIG(FEUnifiedSearchType, c) { c.rename_all(serde::Case::Camel); }

enum class FEUnifiedPlatform { Curseforge, Modrinth };
TARNEL_DESCRIBE_ENUM(FEUnifiedPlatform, Curseforge, Modrinth)
TARNEL_SERDE_CONFIG(FEUnifiedPlatform, c) { c.rename_all(serde::Case::Lower); }

// The side a project has to support. Only the Modrinth search uses it.
enum class FEUnifiedEnvironment { Server, Client };
TARNEL_DESCRIBE_ENUM(FEUnifiedEnvironment, Server, Client)
TARNEL_SERDE_CONFIG(FEUnifiedEnvironment, c) { c.rename_all(serde::Case::Lower); }

// Only the CurseForge search uses it; Modrinth filters have just a sort index.
enum class FEUnifiedModSearchSortOrder { Ascending, Descending };
TARNEL_DESCRIBE_ENUM(FEUnifiedModSearchSortOrder, Ascending, Descending)
TARNEL_SERDE_CONFIG(FEUnifiedModSearchSortOrder, c) { c.rename_all(serde::Case::Lower); }

// to_curseforge_search uses the value as an index into its table of CurseForge sort fields, so
// both must keep the same order.
enum class FECurseforgeSearchSortField {
    Featured, Popularity, TotalDownloads, LastUpdated, Name, Author, Category, GameVersion
};
TARNEL_DESCRIBE_ENUM(FECurseforgeSearchSortField, Featured, Popularity, TotalDownloads, LastUpdated, Name, Author,
                     Category, GameVersion)
TARNEL_SERDE_CONFIG(FECurseforgeSearchSortField, c) { c.rename_all(serde::Case::Camel); }

// Cast by number to Modrinth's own SearchIndex, so the order here must stay the same as there.
enum class FEModrinthSearchIndex { Relevance, Downloads, Follows, Newest, Updated };
TARNEL_DESCRIBE_ENUM(FEModrinthSearchIndex, Relevance, Downloads, Follows, Newest, Updated)
TARNEL_SERDE_CONFIG(FEModrinthSearchIndex, c) { c.rename_all(serde::Case::Lower); }

// A CurseForge category id (a JSON integer) or a Modrinth category name (a JSON text).
enum class FEUnifiedCategoryIdKind { Curseforge, Modrinth };
// No case is set for these names, since the untagged form of the category id does not write them.
TARNEL_DESCRIBE_ENUM(FEUnifiedCategoryIdKind, Curseforge, Modrinth)
struct FEUnifiedCategoryId : serde::Sum<FEUnifiedCategoryIdKind, std::int32_t, std::string> {
    using Sum::Sum;
};
// Without a tag, the JSON type alone tells the platform: 6 is a CurseForge id and "magic" a
// Modrinth name. The text "6" would be read as a Modrinth name.
TARNEL_SERDE_CONFIG(FEUnifiedCategoryId, c) { c.untagged(); }

// 23 loaders and `Unknown`, which any other text reads as.
enum class FEUnifiedModLoaderType {
    // The values run without gaps from Forge, 0, to Unknown, 23. The lookups by text and by index
    // in Unified.cpp depend on that and on Unknown being last, so a new loader goes before it.
    Forge, Neoforge, Fabric, Quilt, Liteloader, Cauldron, Bukkit, Bungeecord, Canvas, Datapack, Folia, Iris,
    Minecraft, Modloader, Optifine, Paper, Purpur, Rift, Spigot, Sponge, Vanilla, Velocity, Waterfall, Unknown,
};
// The list must follow the enum's order, as to_modrinth_loader takes the text at the position of
// the enum value. The lower-case texts, such as "liteloader", are also the names sent to Modrinth.
TARNEL_DESCRIBE_ENUM(FEUnifiedModLoaderType, Forge, Neoforge, Fabric, Quilt, Liteloader, Cauldron, Bukkit, Bungeecord,
                     Canvas, Datapack, Folia, Iris, Minecraft, Modloader, Optifine, Paper, Purpur, Rift, Spigot, Sponge,
                     Vanilla, Velocity, Waterfall, Unknown)
TARNEL_SERDE_CONFIG(FEUnifiedModLoaderType, c) { c.rename_all(serde::Case::Lower); }

// The CurseForge loader number of a loader, the one mapping for every loader
// form (convert to this one by name); none for loaders CurseForge does not know.
std::optional<platforms::curseforge::ModLoaderType> curseforge_loader(FEUnifiedModLoaderType loader);
// Declared ahead of its definition so that the adapter below can name it.
struct FEUnifiedSearchResultWithDescription;

}  // namespace tarnel::modplatforms

namespace tarnel::serde {
// A specialisation has to be declared before the first use that would instantiate the general
// template, hence its place ahead of the structs that hold loaders.
template <>
struct Adapter<modplatforms::FEUnifiedModLoaderType> {
    // Accepts a text or an object such as {"fabric": null}. An unrecognised text gives Unknown, an
    // unrecognised object fails.
    static bool decode(Decoder& d, modplatforms::FEUnifiedModLoaderType& out);
    static void encode(Encoder& e, const modplatforms::FEUnifiedModLoaderType& v);
    static void debug(std::string& out, const modplatforms::FEUnifiedModLoaderType& v);
};
// Needed because the JSON form is flat while the struct nests the row.
template <>
struct Adapter<modplatforms::FEUnifiedSearchResultWithDescription> {
    // Fails unless the decoder reads written forms.
    static bool decode(Decoder& d, modplatforms::FEUnifiedSearchResultWithDescription& out);
    static void encode(Encoder& e, const modplatforms::FEUnifiedSearchResultWithDescription& v);
    static void debug(std::string& out, const modplatforms::FEUnifiedSearchResultWithDescription& v);
};
}  // namespace tarnel::serde

namespace tarnel::modplatforms {

// A wrapper that does not show in JSON: being transparent, it is written as the bare list, such as
// ["forge", "neoforge"].
struct FEUnifiedModLoaders {
    std::vector<FEUnifiedModLoaderType> loaders;
};
TARNEL_DESCRIBE_STRUCT(FEUnifiedModLoaders, (), (loaders))
TARNEL_SERDE_CONFIG(FEUnifiedModLoaders, c) { c.transparent(); }

// Giving these filters, even empty ones, switches off the default order by downloads. A field left
// out is then not sent at all.
struct FECurseforgeFilters {
    std::optional<FECurseforgeSearchSortField> sort_field;
    std::optional<FEUnifiedModSearchSortOrder> sort_order;
};
// No case is configured for this struct, so its keys keep their underscores, unlike the camel case
// keys of the search parameters around it.
TARNEL_DESCRIBE_STRUCT(FECurseforgeFilters, (), (sort_field, sort_order))

struct FEModrinthFilters {
    // Without a value, no sort index is sent, and the default by downloads does not come back.
    std::optional<FEModrinthSearchIndex> sort_index;
};
TARNEL_DESCRIBE_STRUCT(FEModrinthFilters, (), (sort_index))

enum class FEPlatformFiltersKind { Curseforge, Modrinth };
TARNEL_DESCRIBE_ENUM(FEPlatformFiltersKind, Curseforge, Modrinth)
TARNEL_SERDE_CONFIG(FEPlatformFiltersKind, c) { c.rename_all(serde::Case::Lower); }
// Holds the filters of one platform at a time. A search of both platforms therefore leaves the
// other one on its default order.
struct FEPlatformFilters : serde::Sum<FEPlatformFiltersKind, FECurseforgeFilters, FEModrinthFilters> {
    using Sum::Sum;
};
// Written as two keys, for example {"platform": "modrinth", "filters": {"sort_index": "newest"}}.
TARNEL_SERDE_CONFIG(FEPlatformFilters, c) { c.adjacent("platform", "filters"); }

// An absent field means no restriction. One set of arguments serves both platforms, so each
// translation picks what it can use: categories of the other platform and loaders it does not know
// are skipped.
struct FEUnifiedSearchParameters {
    std::optional<std::string> search_query;
    std::optional<std::vector<FEUnifiedCategoryId>> categories;  // all must match
    // Modrinth gets all of them; CurseForge gets only the first.
    std::optional<std::vector<std::string>> game_versions;       // one must match
    std::optional<std::vector<FEUnifiedModLoaderType>> modloaders;  // one must match
    // Unknown is not the same as leaving this out: both translations still send a type filter for
    // it.
    std::optional<FEUnifiedSearchType> project_type;
    std::optional<FEPlatformFilters> platform_filters;
    // The number of results to skip, not a page number: with a page size of 20 the second page
    // starts at 20.
    std::optional<std::uint32_t> index;
    std::optional<std::uint32_t> page_size;
    std::optional<FEUnifiedPlatform> search_api;  // none: both
    // Has no effect on a CurseForge search.
    std::optional<FEUnifiedEnvironment> environment;
};
TARNEL_DESCRIBE_STRUCT(FEUnifiedSearchParameters, (),
                       (search_query, categories, game_versions, modloaders, project_type, platform_filters, index,
                       page_size, search_api, environment))
TARNEL_SERDE_CONFIG(FEUnifiedSearchParameters, c) { c.rename_all(serde::Case::Camel); }

struct FEUnifiedAuthor {
    std::string name;
    // Not set for the author of a Modrinth search hit.
    std::optional<std::string> avatar_url;
};
TARNEL_DESCRIBE_STRUCT(FEUnifiedAuthor, (), (name, avatar_url))
TARNEL_SERDE_CONFIG(FEUnifiedAuthor, c) { c.rename_all(serde::Case::Camel); }

// How complete a row is depends on its source. One made from a full Modrinth project has no
// authors, and one made from a Modrinth search hit has no `versions`. Readers must cope with both.
struct FEUnifiedSearchResult {
    std::string title;
    std::string slug;
    std::string description;
    std::optional<std::string> image_url;
    // The same icon as image_url for Modrinth; for CurseForge the full logo, with the thumbnail in
    // image_url.
    std::optional<std::string> high_res_image_url;
    std::uint32_t downloads_count = 0;
    // Text for both platforms; a CurseForge number is written in decimal. It identifies a project
    // only together with `platform`.
    std::string id;
    // The two dates are texts whose format depends on the platform: CurseForge's are passed on
    // unchanged, Modrinth's are in the form of utc_date_text. They should not be compared across
    // platforms as texts.
    std::string release_date;
    std::string last_updated;
    FEUnifiedPlatform platform = FEUnifiedPlatform::Curseforge;
    FEUnifiedSearchType type = FEUnifiedSearchType::Unknown;
    std::vector<FEUnifiedAuthor> authors;
    std::optional<std::string> website_url;
    std::vector<FEUnifiedCategoryId> categories;
    std::vector<std::string> screenshot_urls;
    // May repeat a version in a CurseForge row, as only neighbouring duplicates are dropped.
    std::vector<std::string> minecraft_versions;
    // CurseForge file ids, or the version ids of a full Modrinth project.
    std::optional<std::vector<std::string>> versions;
    // For CurseForge the project's main file, for a full Modrinth project its first listed
    // version, and for a search hit its latest version.
    std::optional<std::string> main_file_id;
    // A file id only for CurseForge. A Modrinth modpack that can run on a server has the fixed
    // text "mrpack-server" here, which must not be looked up as a file.
    std::optional<std::string> server_pack_file_id;
};
// A field missing from this list would be missing from the JSON as well, also in the form with a
// description, which copies the keys of the row.
TARNEL_DESCRIBE_STRUCT(FEUnifiedSearchResult, (),
                       (title, slug, description, image_url, high_res_image_url, downloads_count, id, release_date,
                       last_updated, platform, type, authors, website_url, categories, screenshot_urls,
                       minecraft_versions, versions, main_file_id, server_pack_file_id))
TARNEL_SERDE_CONFIG(FEUnifiedSearchResult, c) { c.rename_all(serde::Case::Camel); }

struct FEUnifiedPagination {
    std::uint32_t index = 0;
    std::uint32_t page_size = 0;
    std::uint32_t result_count = 0;
    std::uint32_t total_count = 0;
};
TARNEL_DESCRIBE_STRUCT(FEUnifiedPagination, (), (index, page_size, result_count, total_count))
TARNEL_SERDE_CONFIG(FEUnifiedPagination, c) { c.rename_all(serde::Case::Camel); }

struct FEUnifiedSearchResponse {
    std::vector<FEUnifiedSearchResult> data;
    std::optional<FEUnifiedPagination> pagination;
};
TARNEL_DESCRIBE_STRUCT(FEUnifiedSearchResponse, (), (data, pagination))

enum class FEUnifiedProjectIDKind { Curseforge, Modrinth };
TARNEL_DESCRIBE_ENUM(FEUnifiedProjectIDKind, Curseforge, Modrinth)
TARNEL_SERDE_CONFIG(FEUnifiedProjectIDKind, c) { c.rename_all(serde::Case::Lower); }
// The value's type follows the kind: a number for CurseForge, a text for Modrinth.
struct FEUnifiedProjectID : serde::Sum<FEUnifiedProjectIDKind, std::int32_t, std::string> {
    using Sum::Sum;
};
// Tagged, unlike the category id: {"type": "curseforge", "value": 1234}.
TARNEL_SERDE_CONFIG(FEUnifiedProjectID, c) { c.adjacent("type", "value"); }

// Written as one object: `fullDescriptionBody`, then the keys of the row; never
// read as input.
struct FEUnifiedSearchResultWithDescription {
    // Its keys end up on the same level as the body in JSON, so the row must never gain a key
    // named fullDescriptionBody.
    FEUnifiedSearchResult result;
    std::string full_description_body;  // safe HTML
};
TARNEL_SERDE_SITE(FEUnifiedSearchResultWithDescription)

// Batch request for fetching multiple projects by ID or slug.
struct FEUnifiedBatchRequest {
    std::vector<std::int32_t> curseforge_ids;
    std::vector<std::string> slugs;
    std::vector<std::string> modrinth_only_ids;
    std::vector<std::string> curseforge_only_slugs;
};
TARNEL_DESCRIBE_STRUCT(FEUnifiedBatchRequest, (), (curseforge_ids, slugs, modrinth_only_ids, curseforge_only_slugs))
TARNEL_SERDE_CONFIG(FEUnifiedBatchRequest, c) {
    // Gives keys such as "curseforgeIds" and "modrinthOnlyIds".
    c.rename_all(serde::Case::Camel);
    c.doc("Batch request for fetching multiple projects by ID or slug");
}

// Response for batch project fetching.
struct FEUnifiedBatchResponse {
    std::vector<FEUnifiedSearchResult> results;
    // The lookup returns this response without a Result around it, so this list is where a failure
    // can be reported next to the rows that were found.
    std::vector<std::string> errors;
};
TARNEL_DESCRIBE_STRUCT(FEUnifiedBatchResponse, (), (results, errors))
TARNEL_SERDE_CONFIG(FEUnifiedBatchResponse, c) { c.doc("Response for batch project fetching"); }

enum class FEUnifiedCategoryIconKind { Url, Embedded };
TARNEL_DESCRIBE_ENUM(FEUnifiedCategoryIconKind, Url, Embedded)
TARNEL_SERDE_CONFIG(FEUnifiedCategoryIconKind, c) { c.rename_all(serde::Case::Lower); }
// Both alternatives are texts, so the type cannot select one; the kind has to be named when an
// icon is made.
struct FEUnifiedCategoryIcon : serde::Sum<FEUnifiedCategoryIconKind, std::string, std::string> {
    using Sum::Sum;
};
// The tag is needed for the same reason: an address and an embedded icon are both JSON texts.
TARNEL_SERDE_CONFIG(FEUnifiedCategoryIcon, c) { c.adjacent("type", "value"); }

struct FEUnifiedCategory {
    FEUnifiedPlatform platform = FEUnifiedPlatform::Curseforge;
    // The same form as in the `categories` of a row and of the search parameters, so it can be
    // matched with the one and passed to the other.
    FEUnifiedCategoryId id;
    std::string name;
    // None if the platform gives no icon; an empty Modrinth icon counts as none.
    std::optional<FEUnifiedCategoryIcon> icon;
    FEUnifiedSearchType project_type = FEUnifiedSearchType::Unknown;
    // The CurseForge number of the parent as decimal text, while `id` holds a number. Never set
    // for a Modrinth category.
    std::optional<std::string> parent_id;
};
TARNEL_DESCRIBE_STRUCT(FEUnifiedCategory, (), (platform, id, name, icon, project_type, parent_id))
TARNEL_SERDE_CONFIG(FEUnifiedCategory, c) { c.rename_all(serde::Case::Camel); }

struct FEUnifiedCategories {
    // The project type is part of the key because Modrinth uses the same category name under
    // several types; the name alone would let one entry replace another.
    std::map<std::string, FEUnifiedCategory> modrinth;  // "<project type>:<name>"
    std::map<std::int32_t, FEUnifiedCategory> curseforge;
};
TARNEL_DESCRIBE_STRUCT(FEUnifiedCategories, (), (modrinth, curseforge))

// Every value of the two enumerations, in declaration order.
std::vector<FEUnifiedSearchType> all_search_types();
// Includes Unknown as the last entry.
FEUnifiedModLoaders all_mod_loaders();

// The type of a CurseForge class number (unknown without one) and of a Modrinth project type.
FEUnifiedSearchType search_type_of(std::optional<platforms::curseforge::ClassId> class_id);
// Has no result World, and gives Unknown for an unknown project type.
FEUnifiedSearchType search_type_of(platforms::modrinth::ProjectType type);

// The Modrinth loader of the same name; Cauldron and Unknown fail.
Result<platforms::modrinth::LoaderType> to_modrinth_loader(FEUnifiedModLoaderType loader);

// The search of each platform for a unified search; filters a platform cannot
// express are left out.
platforms::curseforge::ModSearchParameters to_curseforge_search(const FEUnifiedSearchParameters& params);
// Sends each category as a condition of its own, while versions and loaders are each grouped as
// alternatives.
platforms::modrinth::ProjectSearchParameters to_modrinth_search(const FEUnifiedSearchParameters& params);

// The row of a project; `modrinth_site` is the site root ending in "/".
FEUnifiedSearchResult to_unified(platforms::curseforge::Mod mod);
// For a full project, with its version ids but without authors.
FEUnifiedSearchResult to_unified(platforms::modrinth::Project project, std::string_view modrinth_site);
FEUnifiedSearchResult to_unified(platforms::modrinth::ProjectSearchResult hit, std::string_view modrinth_site);

// The id is the CurseForge number, and the icon, if there is one, an address.
FEUnifiedCategory to_unified(platforms::curseforge::Category category);
// The id is the category's name, and the icon, if there is one, is embedded.
FEUnifiedCategory to_unified(platforms::modrinth::Category category);

// "2021-06-09 18:49:42.964051 UTC".
std::string utc_date_text(std::chrono::system_clock::time_point t);

// The Modrinth site root of project page links (setting MODRINTH_SITE).
std::string modrinth_site(const AppInner& app);

// The searches, through the manager's clients.
rt::Task<Result<FEUnifiedSearchResponse>> unified_search(ManagerRef<ModplatformsManager> self,
                                                         FEUnifiedSearchParameters params);
// Takes the tagged id, since the platform must be known before a project can be asked for.
rt::Task<Result<FEUnifiedSearchResultWithDescription>> unified_get_project(ManagerRef<ModplatformsManager> self,
                                                                           FEUnifiedProjectID id);
// Has no Result, unlike its neighbours: callers have to look at `errors` of the response, as the
// task itself does not report a failure.
rt::Task<FEUnifiedBatchResponse> unified_get_projects_by_ids(ManagerRef<ModplatformsManager> self,
                                                             FEUnifiedBatchRequest request);
rt::Task<Result<FEUnifiedCategories>> get_unified_categories(ManagerRef<ModplatformsManager> self);

}  // namespace tarnel::modplatforms

// Compiled once, in UnifiedCodecs.cpp.
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedSearchType)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedPlatform)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedEnvironment)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedModSearchSortOrder)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FECurseforgeSearchSortField)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEModrinthSearchIndex)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedCategoryIdKind)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedCategoryId)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedModLoaderType)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedModLoaders)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FECurseforgeFilters)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEModrinthFilters)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEPlatformFiltersKind)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEPlatformFilters)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedSearchParameters)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedAuthor)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedSearchResult)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedPagination)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedSearchResponse)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedProjectIDKind)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedProjectID)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedBatchRequest)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedBatchResponse)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedCategoryIconKind)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedCategoryIcon)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedCategory)
TARNEL_SERDE_EXTERN(tarnel::modplatforms::FEUnifiedCategories)
