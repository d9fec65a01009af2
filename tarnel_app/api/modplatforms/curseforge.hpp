/*
 * Forms the boundary between the UI's JSON and the CurseForge client. Each record is a plain
 * struct followed by a description that repeats its fields and, where a name has several words, a
 * config for its case on the wire; a new field has to be entered in both the struct and the
 * description. Answers go out through to_fe, which applies curseforge_wire to the field types that
 * differ; class ids and loaders in arguments come in through curseforge_arguments. The extern
 * lines at the end keep the codecs in one source file, so a new record needs its line there too.
 */
#pragma once
// The CurseForge procedures in CurseForge's own terms: their argument records,
// the CFFE records they answer with and the conversions from the client's
// model. Every record is written with all its keys, an absent value as null.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_app/managers/modplatforms/Unified.hpp"
#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"
#include "tarnel_core/serde/Extern.hpp"
#include "tarnel_platforms/curseforge/Filters.hpp"
#include "tarnel_platforms/curseforge/Records.hpp"

namespace tarnel::api::modplatforms {

// A category's project type, declared with the unified search.
using ::tarnel::modplatforms::FEUnifiedSearchType;


// Travels as a camel-case name, so UnderSoftReview is written "underSoftReview". Renaming an
// enumerator therefore changes what the UI receives.
enum class CFFEModStatus {
    New, ChangesRequired, UnderSoftReview, Approved, Rejected, ChangesMade, Inactive, Abandoned, Deleted, UnderReview
};
// The enumerators are repeated by hand; keep this list in step with the enum.
TARNEL_DESCRIBE_ENUM(CFFEModStatus, New, ChangesRequired, UnderSoftReview, Approved, Rejected, ChangesMade, Inactive,
                     Abandoned, Deleted, UnderReview)
TARNEL_SERDE_CONFIG(CFFEModStatus, c) { c.rename_all(serde::Case::Camel); }

enum class CFFEFileReleaseType { Stable, Beta, Alpha };
TARNEL_DESCRIBE_ENUM(CFFEFileReleaseType, Stable, Beta, Alpha)
TARNEL_SERDE_CONFIG(CFFEFileReleaseType, c) { c.rename_all(serde::Case::Camel); }

// Camel case on the wire, as in "malwareDetected" or "readyForReview". The UI sees these names and
// not the platform's numbers.
enum class CFFEFileStatus {
    Processing, ChangesRequired, UnderReview, Approved, Rejected, MalwareDetected, Deleted, Archived, Testing,
    Released, ReadyForReview, Deprecated, Baking, AwaitingPublishing, FailedPublishing
};
TARNEL_DESCRIBE_ENUM(CFFEFileStatus, Processing, ChangesRequired, UnderReview, Approved, Rejected, MalwareDetected,
                     Deleted, Archived, Testing, Released, ReadyForReview, Deprecated, Baking, AwaitingPublishing,
                     FailedPublishing)
TARNEL_SERDE_CONFIG(CFFEFileStatus, c) { c.rename_all(serde::Case::Camel); }

// Says how a file relates to the mod named in a CFFEFileDependency; RequiredDependency is written
// "requiredDependency".
enum class CFFEFileRelationType { EmbeddedLibrary, OptionalDependency, RequiredDependency, Tool, Incompatible, Include };
TARNEL_DESCRIBE_ENUM(CFFEFileRelationType, EmbeddedLibrary, OptionalDependency, RequiredDependency, Tool, Incompatible,
                     Include)
TARNEL_SERDE_CONFIG(CFFEFileRelationType, c) { c.rename_all(serde::Case::Camel); }

// Lower case gives "sha1" and "md5". The algorithm travels beside the hash value, since a file can
// list several hashes.
enum class CFFEHashAlgo { Sha1, Md5 };
TARNEL_DESCRIBE_ENUM(CFFEHashAlgo, Sha1, Md5)
TARNEL_SERDE_CONFIG(CFFEHashAlgo, c) { c.rename_all(serde::Case::Lower); }

// Read from the UI as well; case matters.
enum class CFFEModLoaderType { Forge, Neoforge, Cauldron, Liteloader, Fabric, Quilt, Unknown };
// Lower case joins the words: "neoforge" and "liteloader". Unknown is a normal member with the
// text "unknown", so it can appear in answers and in arguments alike.
TARNEL_DESCRIBE_ENUM(CFFEModLoaderType, Forge, Neoforge, Cauldron, Liteloader, Fabric, Quilt, Unknown)
TARNEL_SERDE_CONFIG(CFFEModLoaderType, c) { c.rename_all(serde::Case::Lower); }

// A named class ("mods") or {"other": n} for any other class number, kept whole.
enum class CFFEClassIdKind {
    // The order matters: the type list of CFFEClassId below pairs with these kinds by position. A
    // new named class needs a serde::Unit at the same place there, and a row in the table and a
    // case in to_fe_class in curseforge.cpp.
    Mods, ResourcePacks, Modpacks, Customizations, BukkitPlugins, Worlds, Addons, Shaders, Datapacks, Other
};
TARNEL_DESCRIBE_ENUM(CFFEClassIdKind, Mods, ResourcePacks, Modpacks, Customizations, BukkitPlugins, Worlds, Addons,
                     Shaders, Datapacks, Other)
TARNEL_SERDE_CONFIG(CFFEClassIdKind, c) { c.rename_all(serde::Case::Camel); }
// Nine Units for the nine named classes, which carry no data, then the number that belongs to
// Other. With the inherited constructors a value is built from a kind tag, plus the number in the
// case of Other.
struct CFFEClassId : serde::Sum<CFFEClassIdKind, serde::Unit, serde::Unit, serde::Unit, serde::Unit, serde::Unit,
                                serde::Unit, serde::Unit, serde::Unit, serde::Unit, std::uint32_t> {
    using Sum::Sum;
};

// Only used in search arguments. The UI sends camel-case names such as "lastUpdated" or
// "totalDownloads".
enum class CFFEModSearchSortField { Featured, Popularity, LastUpdated, Name, Author, TotalDownloads, Category, GameVersion };
TARNEL_DESCRIBE_ENUM(CFFEModSearchSortField, Featured, Popularity, LastUpdated, Name, Author, TotalDownloads, Category,
                     GameVersion)
TARNEL_SERDE_CONFIG(CFFEModSearchSortField, c) { c.rename_all(serde::Case::Camel); }

enum class CFFEModSearchSortOrder { Ascending, Descending };
TARNEL_DESCRIBE_ENUM(CFFEModSearchSortOrder, Ascending, Descending)
TARNEL_SERDE_CONFIG(CFFEModSearchSortOrder, c) { c.rename_all(serde::Case::Lower); }

// The platform's records that the wire writes as they are (named below for
// the descriptions).
using CFFEModLinks = platforms::curseforge::ModLinks;
using CFFEModAuthor = platforms::curseforge::ModAuthor;
using CFFEModAsset = platforms::curseforge::ModAsset;
using CFFESortableGameVersion = platforms::curseforge::SortableGameVersion;
using CFFEPagination = platforms::curseforge::Pagination;

// The category as the UI sees it. Unlike CFFEMod, it gives its class as a unified search type, so
// a category of the customizations or addons class arrives as Unknown, and one without a class as
// null.
struct CFFECategory {
    std::int32_t id = 0;
    std::string name;
    std::string slug;
    std::string url;
    std::optional<std::string> icon_url;
    std::string date_modified;
    std::optional<bool> is_class;
    std::optional<FEUnifiedSearchType> class_id;
    // Signed and optional: a category without a parent has null here, not the id 0.
    std::optional<std::int32_t> parent_category_id;
    std::optional<std::int32_t> display_index;
};
TARNEL_DESCRIBE_STRUCT(CFFECategory, (),
                       (id, name, slug, url, icon_url, date_modified, is_class, class_id, parent_category_id,
                       display_index))
TARNEL_SERDE_CONFIG(CFFECategory, c) { c.rename_all(serde::Case::Camel); }

// Has no case config, because both field names are single words and read the same in camel case. A
// field with an underscore would need one.
struct CFFEFileHash {
    std::string value;
    CFFEHashAlgo algo = CFFEHashAlgo::Sha1;
};
TARNEL_DESCRIBE_STRUCT(CFFEFileHash, (), (value, algo))

struct CFFEFileDependency {
    std::int32_t mod_id = 0;
    // The default only gives a newly built record a defined value; a converted dependency carries
    // the platform's own relation.
    CFFEFileRelationType relation_type = CFFEFileRelationType::RequiredDependency;
};
TARNEL_DESCRIBE_STRUCT(CFFEFileDependency, (), (mod_id, relation_type))
TARNEL_SERDE_CONFIG(CFFEFileDependency, c) { c.rename_all(serde::Case::Camel); }

struct CFFEFileModule {
    std::string name;
    // The client holds this as a 64-bit number; as text it reaches the UI without rounding, so
    // compare it as a string.
    std::string fingerprint;  // decimal
};
TARNEL_DESCRIBE_STRUCT(CFFEFileModule, (), (name, fingerprint))

struct CFFEFile {
    // Built in one step by to_fe, also for the files nested in a CFFEMod, so a file looks the same
    // in either place. The initial values below hold only until the conversion fills them.
    std::int32_t id = 0;
    std::int32_t game_id = 0;
    std::int32_t mod_id = 0;
    bool is_available = false;
    std::string display_name;
    std::string file_name;
    CFFEFileReleaseType release_type = CFFEFileReleaseType::Stable;
    CFFEFileStatus file_status = CFFEFileStatus::Approved;
    std::vector<CFFEFileHash> hashes;
    std::string file_date;  // RFC 3339, UTC, "Z"
    std::uint32_t file_length = 0;
    std::uint32_t download_count = 0;
    // A file may come without a direct link, so a reader has to handle null before downloading.
    std::optional<std::string> download_url;
    std::vector<std::string> game_versions;
    std::vector<CFFESortableGameVersion> sortable_game_versions;
    std::vector<CFFEFileDependency> dependencies;
    std::optional<bool> expose_as_alternative;
    std::optional<std::int32_t> parent_project_file_id;
    std::optional<std::int32_t> alternate_file_id;
    // Three states: true, false, and null where the platform did not say. Null should not be read
    // as false without thought; the same goes for the other optional flags.
    std::optional<bool> is_server_pack;
    std::optional<std::int32_t> server_pack_file_id;
    std::optional<bool> is_early_access_content;
    std::optional<std::string> early_access_end_date;
    std::string file_fingerprint;  // decimal
    // Null and an empty list are different answers: the first means that no list came, the second
    // that the list has no modules.
    std::optional<std::vector<CFFEFileModule>> modules;
};
TARNEL_DESCRIBE_STRUCT(CFFEFile, (),
                       (id, game_id, mod_id, is_available, display_name, file_name, release_type, file_status, hashes,
                       file_date, file_length, download_count, download_url, game_versions, sortable_game_versions,
                       dependencies, expose_as_alternative, parent_project_file_id, alternate_file_id, is_server_pack,
                       server_pack_file_id, is_early_access_content, early_access_end_date, file_fingerprint, modules))
TARNEL_SERDE_CONFIG(CFFEFile, c) { c.rename_all(serde::Case::Camel); }

// A short pointer to a file for one game version: it holds the file's id and a few facts for
// choosing, not the whole CFFEFile.
struct CFFEFileIndex {
    std::string game_version;
    std::int32_t file_id = 0;
    // One word here, so the key is "filename", while file_name in CFFEFile becomes "fileName".
    // Changing either spelling changes the wire.
    std::string filename;
    CFFEFileReleaseType release_type = CFFEFileReleaseType::Stable;
    std::optional<std::int32_t> game_version_type_id;
    // Null means that the entry names no loader; Unknown means that it has a loader number for
    // which the wire has no name.
    std::optional<CFFEModLoaderType> mod_loader;
};
TARNEL_DESCRIBE_STRUCT(CFFEFileIndex, (), (game_version, file_id, filename, release_type, game_version_type_id, mod_loader))
TARNEL_SERDE_CONFIG(CFFEFileIndex, c) { c.rename_all(serde::Case::Camel); }

// The project record. Links, authors and images are the platform's own types, taken over as they
// are; the categories, class, files and dates pass through the leaves of CurseForgeWire.
struct CFFEMod {
    std::int32_t id = 0;
    std::int32_t game_id = 0;
    std::string name;
    std::string slug;
    CFFEModLinks links;
    std::string summary;
    CFFEModStatus status = CFFEModStatus::Approved;
    std::uint32_t download_count = 0;
    bool is_featured = false;
    std::int32_t primary_category_id = 0;
    std::vector<CFFECategory> categories;
    // Keeps the platform's own class, with unnamed numbers as {"other": n}, so nothing is lost
    // here as it is in CFFECategory.
    std::optional<CFFEClassId> class_id;
    std::vector<CFFEModAuthor> authors;
    std::optional<CFFEModAsset> logo;
    std::vector<CFFEModAsset> screenshots;
    std::int32_t main_file_id = 0;
    std::vector<CFFEFile> latest_files;
    // One entry per file, game version and loader can repeat a file id, so entries are not a list
    // of distinct files.
    std::vector<CFFEFileIndex> latest_files_indexes;
    std::string date_created;
    std::string date_modified;
    std::string date_released;
    // Null is a third state besides allowed and forbidden: the platform gave no answer.
    std::optional<bool> allow_mod_distribution;
    std::int32_t game_popularity_rank = 0;
    bool is_available = false;
    std::int32_t thumbs_up_count = 0;
};
TARNEL_DESCRIBE_STRUCT(CFFEMod, (),
                       (id, game_id, name, slug, links, summary, status, download_count, is_featured,
                       primary_category_id, categories, class_id, authors, logo, screenshots, main_file_id,
                       latest_files, latest_files_indexes, date_created, date_modified, date_released,
                       allow_mod_distribution, game_popularity_rank, is_available, thumbs_up_count))
TARNEL_SERDE_CONFIG(CFFEMod, c) { c.rename_all(serde::Case::Camel); }

// The answer envelope: `data` and `pagination` (null when the platform sent none).
template <class T>
struct CFFEResponse {
    // The braces value-initialize T, so an envelope without content has an empty list, an empty
    // string or a record with its defaults.
    T data{};
    std::optional<CFFEPagination> pagination;
    // Described inside the class because this is a template, which the macros used outside a type
    // cannot name. The lists are bases, public, protected and private members.
    BOOST_DESCRIBE_CLASS(CFFEResponse, (), (data, pagination), (), ())
};

// The answers are separate structs and not aliases, so each is a type of its own with its own name
// in the descriptions, even where two have the same content, as this one and FEModsResponse do.
struct FEModSearchResponse : CFFEResponse<std::vector<CFFEMod>> {};
// The struct adds no field, so its own list is empty; data and pagination come from the base named
// here.
TARNEL_DESCRIBE_STRUCT(FEModSearchResponse, (CFFEResponse<std::vector<CFFEMod>>), ())
struct FEModsResponse : CFFEResponse<std::vector<CFFEMod>> {};
TARNEL_DESCRIBE_STRUCT(FEModsResponse, (CFFEResponse<std::vector<CFFEMod>>), ())
struct FEModFilesResponse : CFFEResponse<std::vector<CFFEFile>> {};
TARNEL_DESCRIBE_STRUCT(FEModFilesResponse, (CFFEResponse<std::vector<CFFEFile>>), ())
struct FEFilesResponse : CFFEResponse<std::vector<CFFEFile>> {};
TARNEL_DESCRIBE_STRUCT(FEFilesResponse, (CFFEResponse<std::vector<CFFEFile>>), ())
struct FEModDescriptionResponse : CFFEResponse<std::string> {};
// The data is the text itself, not a record around it: {"data": "...", "pagination": null}.
TARNEL_DESCRIBE_STRUCT(FEModDescriptionResponse, (CFFEResponse<std::string>), ())
struct FEModFileChangelogResponse : CFFEResponse<std::string> {};
TARNEL_DESCRIBE_STRUCT(FEModFileChangelogResponse, (CFFEResponse<std::string>), ())
struct FEModResponse : CFFEResponse<CFFEMod> {};
TARNEL_DESCRIBE_STRUCT(FEModResponse, (CFFEResponse<CFFEMod>), ())
struct FEModFileResponse : CFFEResponse<CFFEFile> {};
TARNEL_DESCRIBE_STRUCT(FEModFileResponse, (CFFEResponse<CFFEFile>), ())

// Argument records.

struct CFFEModSearchParametersQuery {
    // The one field that is not optional. The filters below are left out of the search by being
    // absent, so an empty string or list is a value and not the same as no filter.
    std::int32_t game_id = 0;
    std::optional<std::string> search_filter;
    std::optional<std::string> game_version;
    std::optional<std::vector<std::int32_t>> category_ids;
    std::optional<CFFEModSearchSortOrder> sort_order;
    std::optional<CFFEModSearchSortField> sort_field;
    // Takes the same form that answers use, so a class id received in a CFFEMod can be sent back
    // unchanged, including {"other": n}.
    std::optional<CFFEClassId> class_id;
    // Several loaders may be given here, whereas the file query further down takes a single one.
    std::optional<std::vector<CFFEModLoaderType>> mod_loader_types;
    std::optional<std::int32_t> game_version_type_id;
    std::optional<std::int32_t> author_id;
    std::optional<std::string> slug;
    std::optional<std::int32_t> index;
    std::optional<std::int32_t> page_size;
};
TARNEL_DESCRIBE_STRUCT(CFFEModSearchParametersQuery, (),
                       (game_id, search_filter, game_version, category_ids, sort_order, sort_field, class_id,
                       mod_loader_types, game_version_type_id, author_id, slug, index, page_size))
TARNEL_SERDE_CONFIG(CFFEModSearchParametersQuery, c) { c.rename_all(serde::Case::Camel); }

// The wrapper puts the filters one level down: {"query": {"gameId": 1, "slug": "abc"}}. The
// single-word key needs no case config.
struct CFFEModSearchParameters {
    CFFEModSearchParametersQuery query;
};
TARNEL_DESCRIBE_STRUCT(CFFEModSearchParameters, (), (query))

struct CFFEModParameters {
    std::int32_t mod_id = 0;
};
TARNEL_DESCRIBE_STRUCT(CFFEModParameters, (), (mod_id))
TARNEL_SERDE_CONFIG(CFFEModParameters, c) { c.rename_all(serde::Case::Camel); }

struct CFFEModDescriptionParameters {
    // The same shape as CFFEModParameters, but a type of its own, so either can gain a field
    // without changing the other procedure's argument.
    std::int32_t mod_id = 0;
};
TARNEL_DESCRIBE_STRUCT(CFFEModDescriptionParameters, (), (mod_id))
TARNEL_SERDE_CONFIG(CFFEModDescriptionParameters, c) { c.rename_all(serde::Case::Camel); }

struct CFFEModFileParameters {
    // Both ids are sent: {"modId": 5, "fileId": 9}. The type does not check that the file belongs
    // to the mod.
    std::int32_t mod_id = 0;
    std::int32_t file_id = 0;
};
TARNEL_DESCRIBE_STRUCT(CFFEModFileParameters, (), (mod_id, file_id))
TARNEL_SERDE_CONFIG(CFFEModFileParameters, c) { c.rename_all(serde::Case::Camel); }

struct CFFEModFileChangelogParameters {
    std::int32_t mod_id = 0;
    std::int32_t file_id = 0;
};
TARNEL_DESCRIBE_STRUCT(CFFEModFileChangelogParameters, (), (mod_id, file_id))
TARNEL_SERDE_CONFIG(CFFEModFileChangelogParameters, c) { c.rename_all(serde::Case::Camel); }

// The optional filters and paging for one mod's files; the mod itself is named outside, in
// CFFEModFilesParameters.
struct CFFEModFilesParametersQuery {
    std::optional<std::string> game_version;
    std::optional<CFFEModLoaderType> mod_loader_type;
    std::optional<std::int32_t> game_version_type_id;
    std::optional<std::int32_t> index;
    std::optional<std::int32_t> page_size;
};
TARNEL_DESCRIBE_STRUCT(CFFEModFilesParametersQuery, (), (game_version, mod_loader_type, game_version_type_id, index, page_size))
TARNEL_SERDE_CONFIG(CFFEModFilesParametersQuery, c) { c.rename_all(serde::Case::Camel); }

struct CFFEModFilesParameters {
    // The id stands beside the query and not in it: {"modId": 5, "query": {"pageSize": 20}}.
    std::int32_t mod_id = 0;
    CFFEModFilesParametersQuery query;
};
TARNEL_DESCRIBE_STRUCT(CFFEModFilesParameters, (), (mod_id, query))
TARNEL_SERDE_CONFIG(CFFEModFilesParameters, c) { c.rename_all(serde::Case::Camel); }

struct CFFEModsParametersBody {
    // The list keeps the order and any duplicates that the UI sent, and may be empty.
    std::vector<std::int32_t> mod_ids;
};
TARNEL_DESCRIBE_STRUCT(CFFEModsParametersBody, (), (mod_ids))
TARNEL_SERDE_CONFIG(CFFEModsParametersBody, c) { c.rename_all(serde::Case::Camel); }

struct CFFEModsParameters {
    // The ids travel one level down, under "body": {"body": {"modIds": [1, 2]}}.
    CFFEModsParametersBody body;
};
TARNEL_DESCRIBE_STRUCT(CFFEModsParameters, (), (body))

struct CFFEFilesParametersBody {
    std::vector<std::int32_t> file_ids;
};
TARNEL_DESCRIBE_STRUCT(CFFEFilesParametersBody, (), (file_ids))
TARNEL_SERDE_CONFIG(CFFEFilesParametersBody, c) { c.rename_all(serde::Case::Camel); }

struct CFFEFilesParameters {
    // Like CFFEModsParameters, but with file ids from any number of mods: {"body": {"fileIds": [7,
    // 8]}}.
    CFFEFilesParametersBody body;
};
TARNEL_DESCRIBE_STRUCT(CFFEFilesParameters, (), (body))

// The leaves where the wire's records differ from the client's, as
// conversion leaves (serde/Convert.hpp): dates as RFC 3339 text, fingerprints
// as decimal text, class ids and loaders in the wire's forms, a category with
// the unified type of its class. None fails.
struct CurseForgeWire {
    // The overloads are chosen by the type of a value, not by its field name. A change of a
    // field's type in the client's model can therefore pick another leaf, or none.
    std::string operator()(std::chrono::system_clock::time_point t) const;
    std::string operator()(std::uint64_t fingerprint) const;
    CFFEClassId operator()(platforms::curseforge::ClassId class_id) const;
    CFFEModLoaderType operator()(platforms::curseforge::ModLoaderType loader) const;
    // Takes the whole category, because its class needs another target type than the ClassId
    // overload above gives.
    CFFECategory operator()(platforms::curseforge::Category category) const;
};
// Has no state, so this one constant serves all conversions and can be shared freely between
// threads.
inline constexpr CurseForgeWire curseforge_wire{};

// The other way, for the arguments: class ids and loaders in the client's forms.
struct CurseForgeArguments {
    // Both overloads only forward to the to_platform functions below, which also serve callers
    // that hold a single value.
    platforms::curseforge::ClassId operator()(const CFFEClassId& class_id) const;
    platforms::curseforge::ModLoaderType operator()(CFFEModLoaderType loader) const;
};
inline constexpr CurseForgeArguments curseforge_arguments{};

// Conversions from the client's model.
CFFEMod to_fe(platforms::curseforge::Mod mod);
// The record is taken by value and moved from; pass a temporary or use std::move to spare a copy
// of its lists and strings.
CFFEFile to_fe(platforms::curseforge::File file);
CFFEFileModule to_fe(platforms::curseforge::FileModule module);

CFFEClassId to_fe_class(platforms::curseforge::ClassId class_id);
// Undoes to_fe_class: a named class returns to its known id, and {"other": n} to the number n.
platforms::curseforge::ClassId to_platform(const CFFEClassId& class_id);
// Not a full inverse of the loader mapping for answers: a loader that the platform's mapping does
// not cover comes back as number 0.
platforms::curseforge::ModLoaderType to_platform(CFFEModLoaderType loader);

}  // namespace tarnel::api::modplatforms

// The CFFE names are aliases, so these lines attach the description to the platform's own types.
// Wherever such a type is described, it appears under the CFFE name.
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::CFFEModLinks, "CFFEModLinks")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::CFFEModAuthor, "CFFEModAuthor")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::CFFEModAsset, "CFFEModAsset")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::CFFESortableGameVersion, "CFFESortableGameVersion")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::CFFEPagination, "CFFEPagination")

// Compiled once, in tarnel_app/api/modplatforms/codecs.cpp.
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModStatus)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEFileReleaseType)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEFileStatus)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEFileRelationType)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEHashAlgo)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModLoaderType)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEClassIdKind)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEClassId)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModSearchSortField)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModSearchSortOrder)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFECategory)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEFileHash)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEFileDependency)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEFileModule)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEFile)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEFileIndex)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEMod)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::FEModSearchResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::FEModsResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::FEModFilesResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::FEFilesResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::FEModDescriptionResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::FEModFileChangelogResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::FEModResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::FEModFileResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModSearchParametersQuery)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModSearchParameters)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModParameters)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModDescriptionParameters)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModFileParameters)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModFileChangelogParameters)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModFilesParametersQuery)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModFilesParameters)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModsParametersBody)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEModsParameters)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEFilesParametersBody)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::CFFEFilesParameters)
