/*
 * Pins the interface of the mod-platform module as two tables of text: the procedures with their
 * input and output, and the shapes of the types behind them. A procedure row gives only type
 * names, and the type rows resolve them, often through several levels. CurseForge, Modrinth and
 * the unified layer each keep their own types, even where two look alike. Both tables are handed
 * to the shared check with the mounted module, so a changed field, variant, field order or header
 * in the module calls for the matching edit here.
 */
#include "tarnel_app/api/modplatforms/modplatforms.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/tests/support/ModuleDescriptions.hpp"

namespace tarnel::api::modplatforms {
namespace {

using testing::DescribedProcedure;
using testing::DescribedType;
// The 22 procedures below are all queries, including those that take a `body`, such as
// `curseforge.getMods` and `curseforge.getFiles`.
constexpr auto Q = rpc::ProcedureKind::Query;
constexpr auto M = rpc::ProcedureKind::Mutation;

// The mod-platform procedures: both platforms' records, the unified rows with
// the flattened description, the named list wrappers, the digests with their
// flattened further map and the facets as one variant per kind.
TEST(ModuleDescriptions, ModplatformsProcedures) {
    // Dotted names belong to one platform, plain names to the unified layer. Rows stand in byte
    // order of the name, where capitals come before small letters: `getModFiles` precedes
    // `getMods`, and `getProjectVersions` precedes `getProjects`. Names one letter apart differ in
    // shape: `getModFile` takes a mod and a file id and answers one file, while `getModFiles`
    // takes a mod id with a query and answers a list. Outputs can be shared: `modrinth.getTeam`
    // and `modrinth.getProjectTeam` both answer `MRFETeamResponse`, though one takes a team id and
    // the other a project id.
    const std::vector<DescribedProcedure> procedures = {
        {Q, "curseforge.getFiles", "CFFEFilesParameters", "FEFilesResponse"},
        {Q, "curseforge.getMod", "CFFEModParameters", "FEModResponse"},
        {Q, "curseforge.getModDescription", "CFFEModDescriptionParameters", "FEModDescriptionResponse"},
        {Q, "curseforge.getModFile", "CFFEModFileParameters", "FEModFileResponse"},
        {Q, "curseforge.getModFileChangelog", "CFFEModFileChangelogParameters", "FEModFileChangelogResponse"},
        {Q, "curseforge.getModFiles", "CFFEModFilesParameters", "FEModFilesResponse"},
        {Q, "curseforge.getMods", "CFFEModsParameters", "FEModsResponse"},
        {Q, "curseforge.search", "CFFEModSearchParameters", "FEModSearchResponse"},
        {Q, "getUnifiedCategories", "null", "FEUnifiedCategories"},
        {Q, "getUnifiedModloaders", "null", "FEUnifiedModLoaders"},
        {Q, "modrinth.getProject", "MRFEProjectID", "MRFEProject"},
        {Q, "modrinth.getProjectTeam", "MRFEProjectID", "MRFETeamResponse"},
        {Q, "modrinth.getProjectVersions", "MRFEProjectVersionsFilters", "MRFEVersionsResponse"},
        {Q, "modrinth.getProjects", "MRFEProjectIDs", "MRFEProjectsResponse"},
        {Q, "modrinth.getTeam", "MRFETeamID", "MRFETeamResponse"},
        {Q, "modrinth.getVersion", "MRFEVersionID", "MRFEVersion"},
        {Q, "modrinth.getVersions", "MRFEVersionIDs", "MRFEVersionsResponse"},
        {Q, "modrinth.search", "MRFEProjectSearchParameters", "MRFEProjectSearchResponse"},
        {Q, "unifiedGetProject", "FEUnifiedProjectID", "FEUnifiedSearchResultWithDescription"},
        {Q, "unifiedGetProjectsByIds", "FEUnifiedBatchRequest", "FEUnifiedBatchResponse"},
        {Q, "unifiedSearch", "FEUnifiedSearchParameters", "FEUnifiedSearchResponse"},
        {Q, "unifiedSearchProjectType", "null", "list<FEUnifiedSearchType>"},
    };
    // Rows hold the description, the header and, for a few types, documentation text; they follow
    // the same byte order as above. `field?: nullable<T>` and `field: nullable<T>` are different
    // descriptions, and both occur. Equal field names can have different types: `classId` is a
    // `FEUnifiedSearchType` in `CFFECategory` but a `CFFEClassId` in `CFFEMod`. Unions with equal
    // variants, such as `MRFESearchIndex` and `FEModrinthSearchIndex`, keep separate rows because
    // they are separate types in separate headers. `FEUnifiedCategoryId` is untagged, so just the
    // value's form, number or string, tells its platforms apart.
    const std::vector<DescribedType> types = {
        {"record CFFECategory { id: i32, name: string, slug: string, url: string, iconUrl: nullable<string>, "
         "dateModified: string, isClass: nullable<bool>, classId: nullable<FEUnifiedSearchType>, "
         "parentCategoryId: nullable<i32>, displayIndex: nullable<i32> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"union CFFEClassId external { mods, resourcePacks, modpacks, customizations, bukkitPlugins, worlds, "
         "addons, shaders, datapacks, other(u32) }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEFile { id: i32, gameId: i32, modId: i32, isAvailable: bool, displayName: string, "
         "fileName: string, releaseType: CFFEFileReleaseType, fileStatus: CFFEFileStatus, "
         "hashes: list<CFFEFileHash>, fileDate: string, fileLength: u32, downloadCount: u32, "
         "downloadUrl: nullable<string>, gameVersions: list<string>, "
         "sortableGameVersions: list<CFFESortableGameVersion>, dependencies: list<CFFEFileDependency>, "
         "exposeAsAlternative: nullable<bool>, parentProjectFileId: nullable<i32>, alternateFileId: nullable<i32>, "
         "isServerPack: nullable<bool>, serverPackFileId: nullable<i32>, isEarlyAccessContent: nullable<bool>, "
         "earlyAccessEndDate: nullable<string>, fileFingerprint: string, modules: nullable<list<CFFEFileModule>> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEFileDependency { modId: i32, relationType: CFFEFileRelationType }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEFileHash { value: string, algo: CFFEHashAlgo }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEFileIndex { gameVersion: string, fileId: i32, filename: string, "
         "releaseType: CFFEFileReleaseType, gameVersionTypeId: nullable<i32>, "
         "modLoader: nullable<CFFEModLoaderType> }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEFileModule { name: string, fingerprint: string }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"union CFFEFileRelationType external { embeddedLibrary, optionalDependency, requiredDependency, tool, "
         "incompatible, include }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"union CFFEFileReleaseType external { stable, beta, alpha }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"union CFFEFileStatus external { processing, changesRequired, underReview, approved, rejected, "
         "malwareDetected, deleted, archived, testing, released, readyForReview, deprecated, baking, "
         "awaitingPublishing, failedPublishing }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEFilesParameters { body: CFFEFilesParametersBody }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEFilesParametersBody { fileIds: list<i32> }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"union CFFEHashAlgo external { sha1, md5 }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEMod { id: i32, gameId: i32, name: string, slug: string, links: CFFEModLinks, summary: string, "
         "status: CFFEModStatus, downloadCount: u32, isFeatured: bool, primaryCategoryId: i32, "
         "categories: list<CFFECategory>, classId: nullable<CFFEClassId>, authors: list<CFFEModAuthor>, "
         "logo: nullable<CFFEModAsset>, screenshots: list<CFFEModAsset>, mainFileId: i32, "
         "latestFiles: list<CFFEFile>, latestFilesIndexes: list<CFFEFileIndex>, dateCreated: string, "
         "dateModified: string, dateReleased: string, allowModDistribution: nullable<bool>, "
         "gamePopularityRank: i32, isAvailable: bool, thumbsUpCount: i32 }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModAsset { id: i32, modId: i32, title: string, description: string, thumbnailUrl: string, "
         "url: string }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModAuthor { id: i32, name: string, url: string, avatarUrl: nullable<string> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModDescriptionParameters { modId: i32 }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModFileChangelogParameters { modId: i32, fileId: i32 }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModFileParameters { modId: i32, fileId: i32 }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModFilesParameters { modId: i32, query: CFFEModFilesParametersQuery }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModFilesParametersQuery { gameVersion?: nullable<string>, "
         "modLoaderType?: nullable<CFFEModLoaderType>, gameVersionTypeId?: nullable<i32>, index?: nullable<i32>, "
         "pageSize?: nullable<i32> }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModLinks { websiteUrl: nullable<string>, wikiUrl: nullable<string>, "
         "issuesUrl: nullable<string>, sourceUrl: nullable<string> }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"union CFFEModLoaderType external { forge, neoforge, cauldron, liteloader, fabric, quilt, unknown }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModParameters { modId: i32 }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModSearchParameters { query: CFFEModSearchParametersQuery }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModSearchParametersQuery { gameId: i32, searchFilter: nullable<string>, "
         "gameVersion: nullable<string>, categoryIds: nullable<list<i32>>, "
         "sortOrder: nullable<CFFEModSearchSortOrder>, sortField: nullable<CFFEModSearchSortField>, "
         "classId: nullable<CFFEClassId>, modLoaderTypes: nullable<list<CFFEModLoaderType>>, "
         "gameVersionTypeId: nullable<i32>, authorId: nullable<i32>, slug: nullable<string>, index: nullable<i32>, "
         "pageSize: nullable<i32> }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"union CFFEModSearchSortField external { featured, popularity, lastUpdated, name, author, totalDownloads, "
         "category, gameVersion }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"union CFFEModSearchSortOrder external { ascending, descending }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"union CFFEModStatus external { new, changesRequired, underSoftReview, approved, rejected, changesMade, "
         "inactive, abandoned, deleted, underReview }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModsParameters { body: CFFEModsParametersBody }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEModsParametersBody { modIds: list<i32> }", "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFEPagination { index: i32, pageSize: i32, resultCount: i32, totalCount: i32 }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record CFFESortableGameVersion { gameVersionName: string, gameVersionPadded: string, "
         "gameVersion: string, gameVersionReleaseDate: string, gameVersionTypeId: nullable<i32> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record FECurseforgeFilters { sort_field: nullable<FECurseforgeSearchSortField>, "
         "sort_order: nullable<FEUnifiedModSearchSortOrder> }", "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"union FECurseforgeSearchSortField external { featured, popularity, totalDownloads, lastUpdated, name, "
         "author, category, gameVersion }", "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"record FEFilesResponse { data: list<CFFEFile>, pagination: nullable<CFFEPagination> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record FEModDescriptionResponse { data: string, pagination: nullable<CFFEPagination> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record FEModFileChangelogResponse { data: string, pagination: nullable<CFFEPagination> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record FEModFileResponse { data: CFFEFile, pagination: nullable<CFFEPagination> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record FEModFilesResponse { data: list<CFFEFile>, pagination: nullable<CFFEPagination> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record FEModResponse { data: CFFEMod, pagination: nullable<CFFEPagination> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record FEModSearchResponse { data: list<CFFEMod>, pagination: nullable<CFFEPagination> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"record FEModrinthFilters { sort_index: nullable<FEModrinthSearchIndex> }",
         "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"union FEModrinthSearchIndex external { relevance, downloads, follows, newest, updated }",
         "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"record FEModsResponse { data: list<CFFEMod>, pagination: nullable<CFFEPagination> }",
         "tarnel_app/api/modplatforms/curseforge.hpp"},
        {"union FEPlatformFilters adjacent(platform, filters) { curseforge(FECurseforgeFilters), "
         "modrinth(FEModrinthFilters) }", "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"record FEUnifiedAuthor { name: string, avatarUrl: nullable<string> }",
         "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"record FEUnifiedBatchRequest { curseforgeIds: list<i32>, slugs: list<string>, "
         "modrinthOnlyIds: list<string>, curseforgeOnlySlugs: list<string> }",
         "tarnel_app/managers/modplatforms/Unified.hpp", {"Batch request for fetching multiple projects by ID or slug"}},
        {"record FEUnifiedBatchResponse { results: list<FEUnifiedSearchResult>, errors: list<string> }",
         "tarnel_app/managers/modplatforms/Unified.hpp", {"Response for batch project fetching"}},
        {"record FEUnifiedCategories { modrinth: map<string, FEUnifiedCategory>, curseforge: map<i32, "
         "FEUnifiedCategory> }", "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"record FEUnifiedCategory { platform: FEUnifiedPlatform, id: FEUnifiedCategoryId, name: string, "
         "icon: nullable<FEUnifiedCategoryIcon>, projectType: FEUnifiedSearchType, parentId: nullable<string> }",
         "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"union FEUnifiedCategoryIcon adjacent(type, value) { url(string), embedded(string) }",
         "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"union FEUnifiedCategoryId untagged { Curseforge(i32), Modrinth(string) }",
         "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"union FEUnifiedEnvironment external { server, client }", "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"union FEUnifiedModLoaderType external { forge, neoforge, fabric, quilt, liteloader, cauldron, bukkit, "
         "bungeecord, canvas, datapack, folia, iris, minecraft, modloader, optifine, paper, purpur, rift, spigot, "
         "sponge, vanilla, velocity, waterfall, unknown }", "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"tuple FEUnifiedModLoaders (list<FEUnifiedModLoaderType>)", "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"union FEUnifiedModSearchSortOrder external { ascending, descending }",
         "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"record FEUnifiedPagination { index: u32, pageSize: u32, resultCount: u32, totalCount: u32 }",
         "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"union FEUnifiedPlatform external { curseforge, modrinth }", "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"union FEUnifiedProjectID adjacent(type, value) { curseforge(i32), modrinth(string) }",
         "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"record FEUnifiedSearchParameters { searchQuery: nullable<string>, "
         "categories: nullable<list<FEUnifiedCategoryId>>, gameVersions: nullable<list<string>>, "
         "modloaders: nullable<list<FEUnifiedModLoaderType>>, projectType: nullable<FEUnifiedSearchType>, "
         "platformFilters: nullable<FEPlatformFilters>, index: nullable<u32>, pageSize: nullable<u32>, "
         "searchApi: nullable<FEUnifiedPlatform>, environment: nullable<FEUnifiedEnvironment> }",
         "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"record FEUnifiedSearchResponse { data: list<FEUnifiedSearchResult>, "
         "pagination: nullable<FEUnifiedPagination> }", "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"record FEUnifiedSearchResult { title: string, slug: string, description: string, "
         "imageUrl: nullable<string>, highResImageUrl: nullable<string>, downloadsCount: u32, id: string, "
         "releaseDate: string, lastUpdated: string, platform: FEUnifiedPlatform, type: FEUnifiedSearchType, "
         "authors: list<FEUnifiedAuthor>, websiteUrl: nullable<string>, categories: list<FEUnifiedCategoryId>, "
         "screenshotUrls: list<string>, minecraftVersions: list<string>, versions: nullable<list<string>>, "
         "mainFileId: nullable<string>, serverPackFileId: nullable<string> }",
         "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"record FEUnifiedSearchResultWithDescription { fullDescriptionBody: string, "
         "...result: FEUnifiedSearchResult }", "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"union FEUnifiedSearchType external { mod, modpack, resourcePack, shader, world, plugin, datapack, "
         "unknown }", "tarnel_app/managers/modplatforms/Unified.hpp"},
        {"union MRFEAdditionalFileType external { requiredResourcePack, optionalResourcePack, sourcesJar, devJar, "
         "javadocJar, signature, unknown }", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEDependency { version_id: nullable<string>, project_id: nullable<string>, "
         "file_name: nullable<string>, dependency_type: MRFEDependencyType }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"union MRFEDependencyType external { required, optional, incompatible, embedded, unknown }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEDonationLink { id: string, platform: string, url: string }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEGalleryItem { url: string, featured: bool, title: nullable<string>, "
         "description: nullable<string>, created: string, ordering: nullable<string> }",
         "tarnel_app/api/modplatforms/modrinth.hpp", {"An image that have been uploaded to a project's gallery"}},
        {"record MRFEHashes { sha512: string, sha1: string, ...others: map<string, string> }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFELicense { id: string, name: string, url: nullable<string> }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEModeratorMessage { message: string, body: nullable<string> }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEProject { slug: string, title: string, description: string, categories: list<string>, "
         "client_side: MRFEProjectSupportRange, server_side: MRFEProjectSupportRange, body: string, "
         "additional_categories: list<string>, issues_url: nullable<string>, source_url: nullable<string>, "
         "wiki_url: nullable<string>, discord_url: nullable<string>, donation_urls: list<MRFEDonationLink>, "
         "project_type: MRFEProjectType, downloads: u32, icon_url: nullable<string>, color: nullable<u32>, "
         "id: string, team: string, moderator_message: nullable<MRFEModeratorMessage>, published: string, "
         "updated: string, approved: nullable<string>, followers: u32, status: MRFEProjectStatus, "
         "license: MRFELicense, versions: list<string>, game_versions: list<string>, loaders: list<string>, "
         "gallery: list<MRFEGalleryItem> }", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"tuple MRFEProjectID (string)", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"tuple MRFEProjectIDs (list<string>)", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEProjectSearchParameters { query: nullable<string>, facets: nullable<MRFESearchFacetAnd>, "
         "index: nullable<MRFESearchIndex>, offset: nullable<u32>, limit: nullable<u32>, "
         "filters: nullable<string> }", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEProjectSearchResponse { hits: list<MRFEProjectSearchResult>, offset: u32, limit: u32, "
         "total_hits: u32 }", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEProjectSearchResult { slug: string, title: string, description: string, "
         "categories: nullable<list<string>>, client_side: MRFEProjectSupportRange, "
         "server_side: MRFEProjectSupportRange, project_type: MRFEProjectType, downloads: u32, "
         "icon_url: nullable<string>, color: nullable<u32>, project_id: string, author: string, "
         "display_categories: nullable<list<string>>, versions: list<string>, follows: u32, date_created: string, "
         "date_modified: string, latest_version: nullable<string>, license: string, "
         "gallery: nullable<list<string>>, featured_gallery: nullable<string> }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"union MRFEProjectStatus external { approved, rejected, draft, unlisted, archived, processing, withheld, "
         "scheduled, private, unknown }", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"union MRFEProjectSupportRange external { required, optional, unsupported, unknown }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"union MRFEProjectType external { mod, shader, modpack, resourcepack, plugin, datapack, unknown }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEProjectVersionsFilters { project_id: string, game_versions?: nullable<list<string>>, "
         "loaders?: nullable<list<string>>, limit?: nullable<u32>, offset?: nullable<u32> }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"tuple MRFEProjectsResponse (list<MRFEProject>)", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"union MRFERequestedVersionStatus external { listed, archived, draft, unlisted, unknown }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"tuple MRFESearchFacet (string)", "tarnel_app/api/modplatforms/modrinth.hpp",
         {"The text `kind:value`; the kind is one of categories, versions, license, project_type."}},
        {"tuple MRFESearchFacetAnd (list<MRFESearchFacetOr>)", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"tuple MRFESearchFacetOr (list<MRFESearchFacet>)", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"union MRFESearchIndex external { relevance, downloads, follows, newest, updated }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"union MRFEStatus external { listed, archived, draft, unlisted, scheduled, unknown }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"tuple MRFETeamID (string)", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFETeamMember { team_id: string, user: MRFEUser, role: string, ordering: nullable<string> }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"tuple MRFETeamResponse (list<MRFETeamMember>)", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEUser { username: string, name: nullable<string>, id: string, avatar_url: nullable<string> }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEVersion { name: string, version_number: string, changelog: nullable<string>, "
         "dependencies: list<MRFEDependency>, game_versions: list<string>, version_type: MRFEVersionType, "
         "loaders: list<string>, featured: bool, status: nullable<MRFEStatus>, "
         "requested_status: nullable<MRFERequestedVersionStatus>, id: string, project_id: string, "
         "author_id: string, date_published: string, downloads: u32, files: list<MRFEVersionFile> }",
         "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"record MRFEVersionFile { hashes: MRFEHashes, url: string, filename: string, primary: bool, size: u32, "
         "file_type: nullable<MRFEAdditionalFileType> }", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"tuple MRFEVersionID (string)", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"tuple MRFEVersionIDs (list<string>)", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"union MRFEVersionType external { alpha, beta, release }", "tarnel_app/api/modplatforms/modrinth.hpp"},
        {"tuple MRFEVersionsResponse (list<MRFEVersion>)", "tarnel_app/api/modplatforms/modrinth.hpp"},
    };
    // Types refer to each other by name, so a new field in `FEUnifiedSearchResult` changes that
    // one row, although the search response, the batch response and the result with description
    // all build on it. Renaming a type touches each row that mentions it, in both tables. A chain
    // can be long: `modrinth.search` takes `MRFEProjectSearchParameters`, whose `facets` lead to
    // `MRFESearchFacetAnd`, then `MRFESearchFacetOr`, then `MRFESearchFacet`.
    testing::expect_module_descriptions(mount(), procedures, types);
}

}  // namespace
}  // namespace tarnel::api::modplatforms
