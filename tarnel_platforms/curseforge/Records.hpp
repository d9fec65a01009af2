/*
 * Plain data records that the serde layer fills, with no logic of their own. A CurseForgeResponse
 * wraps the payload, for example a Mod, which holds its categories, authors and latest files by
 * value, so a decoded answer owns its data. The BOOST_DESCRIBE lists tell the codec which members
 * and enumerators exist, and the TARNEL_SERDE_CONFIG lines turn names into JSON keys or
 * enumerators into numbers. A new member therefore has to be added to its describe list too.
 */
#pragma once
// What version 1 of the CurseForge API answers: projects (`Mod`), their files
// (`File`), categories, fingerprint matches and page information, as read from
// its JSON (camelCase keys; unknown keys skipped; a repeated key, a missing
// required key or a value of the wrong type or range fails the whole answer).
// Enumerations other than ClassId and ModLoaderType refuse unlisted numbers:
// "invalid value: 7, expected one of: 1, 2, 3".

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Extern.hpp"
#include "tarnel_platforms/curseforge/ClassId.hpp"
#include "tarnel_core/OutOfLine.hpp"

namespace tarnel::platforms::curseforge {

// The numbers run from most to least stable, the reverse of ModChannel, where Alpha is 0 and
// Stable is 2. Convert by name, not by cast: Beta is 2 here, and 2 read as a ModChannel is Stable.
enum class FileReleaseType : std::uint8_t { Stable = 1, Beta = 2, Alpha = 3 };
BOOST_DESCRIBE_ENUM(FileReleaseType, Stable, Beta, Alpha)
TARNEL_SERDE_CONFIG(FileReleaseType, c) { c.as_integer(); }

// The numbers are the wire values, so an enumerator may be added but not renumbered. A status of
// 16 is not listed and fails the answer that holds it, even if the caller has no interest in that
// one file.
enum class FileStatus : std::uint8_t {
    Processing = 1,
    ChangesRequired = 2,
    UnderReview = 3,
    Approved = 4,
    Rejected = 5,
    MalwareDetected = 6,
    Deleted = 7,
    Archived = 8,
    Testing = 9,
    Released = 10,
    ReadyForReview = 11,
    Deprecated = 12,
    Baking = 13,
    AwaitingPublishing = 14,
    FailedPublishing = 15,
};
BOOST_DESCRIBE_ENUM(FileStatus, Processing, ChangesRequired, UnderReview, Approved, Rejected, MalwareDetected, Deleted,
                    Archived, Testing, Released, ReadyForReview, Deprecated, Baking, AwaitingPublishing,
                    FailedPublishing)
TARNEL_SERDE_CONFIG(FileStatus, c) { c.as_integer(); }

// Numbered apart from FileStatus although several names are shared: Approved is 4 in both, but
// Deleted is 9 here and 7 there, and UnderReview is 10 here and 3 there.
enum class ModStatus : std::uint8_t {
    New = 1,
    ChangesRequired = 2,
    UnderSoftReview = 3,
    Approved = 4,
    Rejected = 5,
    ChangesMade = 6,
    Inactive = 7,
    Abandoned = 8,
    Deleted = 9,
    UnderReview = 10,
};
BOOST_DESCRIBE_ENUM(ModStatus, New, ChangesRequired, UnderSoftReview, Approved, Rejected, ChangesMade, Inactive,
                    Abandoned, Deleted, UnderReview)
TARNEL_SERDE_CONFIG(ModStatus, c) { c.as_integer(); }

enum class HashAlgo : std::uint8_t { Sha1 = 1, Md5 = 2 };
BOOST_DESCRIBE_ENUM(HashAlgo, Sha1, Md5)
TARNEL_SERDE_CONFIG(HashAlgo, c) { c.as_integer(); }

// How a file relates to the project named by a FileDependency. Incompatible travels in the same
// list as the real dependencies, so code that installs them has to look at the type and not just
// walk the list.
enum class FileRelationType : std::uint8_t {
    EmbeddedLibrary = 1,
    OptionalDependency = 2,
    RequiredDependency = 3,
    Tool = 4,
    Incompatible = 5,
    Include = 6,
};
BOOST_DESCRIBE_ENUM(FileRelationType, EmbeddedLibrary, OptionalDependency, RequiredDependency, Tool, Incompatible,
                    Include)
TARNEL_SERDE_CONFIG(FileRelationType, c) { c.as_integer(); }

struct Category {
    // Only declared here: a type with this line needs its TARNEL_DEFAULT_SPECIAL_MEMBERS line in
    // Records.cpp.
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(Category);

    std::int32_t id = 0;
    std::string name;
    std::string slug;
    std::string url;
    std::optional<std::string> icon_url;
    std::string date_modified;  // as received
    std::optional<bool> is_class;
    // An unlisted class number does not fail the answer, so a switch over this value needs a
    // default branch.
    std::optional<ClassId> class_id;
    std::optional<std::int32_t> parent_category_id;
    std::optional<std::int32_t> display_index;
};
BOOST_DESCRIBE_STRUCT(Category, (),
                      (id, name, slug, url, icon_url, date_modified, is_class, class_id, parent_category_id,
                       display_index))
TARNEL_SERDE_CONFIG(Category, c) { c.rename_all(serde::Case::Camel); }

struct ModAsset {
    std::int32_t id = 0;
    std::int32_t mod_id = 0;
    std::string title;
    std::string description;
    std::string thumbnail_url;
    std::string url;
};
BOOST_DESCRIBE_STRUCT(ModAsset, (), (id, mod_id, title, description, thumbnail_url, url))
TARNEL_SERDE_CONFIG(ModAsset, c) { c.rename_all(serde::Case::Camel); }

// Each link may be missing, but Mod::links is not optional, so the object itself has to be there:
// an empty object reads as four absent links.
struct ModLinks {
    std::optional<std::string> website_url;
    std::optional<std::string> wiki_url;
    std::optional<std::string> issues_url;
    std::optional<std::string> source_url;
};
BOOST_DESCRIBE_STRUCT(ModLinks, (), (website_url, wiki_url, issues_url, source_url))
TARNEL_SERDE_CONFIG(ModLinks, c) { c.rename_all(serde::Case::Camel); }

struct ModAuthor {
    std::int32_t id = 0;
    std::string name;
    std::string url;
    std::optional<std::string> avatar_url;
};
BOOST_DESCRIBE_STRUCT(ModAuthor, (), (id, name, url, avatar_url))
TARNEL_SERDE_CONFIG(ModAuthor, c) { c.rename_all(serde::Case::Camel); }

struct FileHash {
    std::string value;
    HashAlgo algo = HashAlgo::Sha1;
};
BOOST_DESCRIBE_STRUCT(FileHash, (), (value, algo))

struct SortableGameVersion {
    std::string game_version_name;
    std::string game_version_padded;
    std::string game_version;
    std::string game_version_release_date;  // as received
    std::optional<std::int32_t> game_version_type_id;
};
BOOST_DESCRIBE_STRUCT(SortableGameVersion, (),
                      (game_version_name, game_version_padded, game_version, game_version_release_date,
                       game_version_type_id))
TARNEL_SERDE_CONFIG(SortableGameVersion, c) { c.rename_all(serde::Case::Camel); }

// Points to a project, not to a file: the record gives no file id, so the caller must choose a
// fitting file of `mod_id` itself.
struct FileDependency {
    std::int32_t mod_id = 0;
    FileRelationType relation_type = FileRelationType::RequiredDependency;
};
BOOST_DESCRIBE_STRUCT(FileDependency, (), (mod_id, relation_type))
TARNEL_SERDE_CONFIG(FileDependency, c) { c.rename_all(serde::Case::Camel); }

struct FileModule {
    std::string name;
    // Wider than File::file_fingerprint: a value above 4294967295 is read here, while there it
    // fails the answer.
    std::uint64_t fingerprint = 0;
};
BOOST_DESCRIBE_STRUCT(FileModule, (), (name, fingerprint))

struct File {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(File);

    std::int32_t id = 0;
    std::int32_t game_id = 0;
    std::int32_t mod_id = 0;
    bool is_available = false;
    std::string display_name;
    std::string file_name;
    // The initial values here and below name a listed enumerator, because 0 is none; they do not
    // stand in for a missing key.
    FileReleaseType release_type = FileReleaseType::Stable;
    FileStatus file_status = FileStatus::Approved;
    std::vector<FileHash> hashes;
    // The one date in these records that is parsed: 2024-05-01T12:00:00+02:00 becomes 10:00 UTC.
    // The others stay text and need parsing before they can be compared with it. A
    // default-constructed File holds the clock's epoch.
    std::chrono::system_clock::time_point file_date;  // RFC 3339, offset applied
    std::uint32_t file_length = 0;
    std::uint32_t download_count = 0;
    std::optional<std::string> download_url;
    std::vector<std::string> game_versions;
    std::vector<SortableGameVersion> sortable_game_versions;
    std::vector<FileDependency> dependencies;
    std::optional<bool> expose_as_alternative;
    std::optional<std::int32_t> parent_project_file_id;
    std::optional<std::int32_t> alternate_file_id;
    std::optional<bool> is_server_pack;
    std::optional<std::int32_t> server_pack_file_id;
    std::optional<bool> is_early_access_content;
    std::optional<std::string> early_access_end_date;  // as received
    std::uint32_t file_fingerprint = 0;                // MurmurHash2, as the platform computes it
    std::optional<std::vector<FileModule>> modules;
};
BOOST_DESCRIBE_STRUCT(File, (),
                      (id, game_id, mod_id, is_available, display_name, file_name, release_type, file_status, hashes,
                       file_date, file_length, download_count, download_url, game_versions, sortable_game_versions,
                       dependencies, expose_as_alternative, parent_project_file_id, alternate_file_id, is_server_pack,
                       server_pack_file_id, is_early_access_content, early_access_end_date, file_fingerprint, modules))
TARNEL_SERDE_CONFIG(File, c) { c.rename_all(serde::Case::Camel); }

// The short record of a project's latest file for one game version and loader.
struct FileIndex {
    std::string game_version;
    std::int32_t file_id = 0;
    // One word, so the key is `filename`, whereas File::file_name is read from `fileName`.
    // Renaming this member to match would change the key and make reading fail.
    std::string filename;
    FileReleaseType release_type = FileReleaseType::Stable;
    std::optional<std::int32_t> game_version_type_id;
    std::optional<ModLoaderType> mod_loader;
};
BOOST_DESCRIBE_STRUCT(FileIndex, (), (game_version, file_id, filename, release_type, game_version_type_id, mod_loader))
TARNEL_SERDE_CONFIG(FileIndex, c) { c.rename_all(serde::Case::Camel); }

struct Mod {
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(Mod);

    std::int32_t id = 0;
    std::int32_t game_id = 0;
    std::string name;
    std::string slug;
    ModLinks links;
    std::string summary;
    ModStatus status = ModStatus::Approved;
    std::uint32_t download_count = 0;
    bool is_featured = false;
    std::int32_t primary_category_id = 0;
    std::vector<Category> categories;
    std::optional<ClassId> class_id;
    std::vector<ModAuthor> authors;
    std::optional<ModAsset> logo;
    std::vector<ModAsset> screenshots;
    std::int32_t main_file_id = 0;
    // Full File records inside the project, so one File that does not decode fails the Mod around
    // it and the answer with it.
    std::vector<File> latest_files;
    std::vector<FileIndex> latest_files_indexes;
    std::string date_created;  // as received
    std::string date_modified;
    std::string date_released;
    // Three states: allowed, refused or not stated. Callers must decide what absent means, as
    // `value_or` would merge it with one of the others.
    std::optional<bool> allow_mod_distribution;
    std::int32_t game_popularity_rank = 0;
    bool is_available = false;
    std::int32_t thumbs_up_count = 0;
};
BOOST_DESCRIBE_STRUCT(Mod, (),
                      (id, game_id, name, slug, links, summary, status, download_count, is_featured,
                       primary_category_id, categories, class_id, authors, logo, screenshots, main_file_id,
                       latest_files, latest_files_indexes, date_created, date_modified, date_released,
                       allow_mod_distribution, game_popularity_rank, is_available, thumbs_up_count))
TARNEL_SERDE_CONFIG(Mod, c) { c.rename_all(serde::Case::Camel); }

// `id` is the project's number while `file.id` is the file's; both are plain std::int32_t, so a
// mix-up compiles.
struct FingerprintMatch {
    std::int32_t id = 0;  // the project
    File file;
    std::vector<File> latest_files;
};
BOOST_DESCRIBE_STRUCT(FingerprintMatch, (), (id, file, latest_files))
TARNEL_SERDE_CONFIG(FingerprintMatch, c) { c.rename_all(serde::Case::Camel); }

struct FingerprintsMatchesResult {
    bool is_cache_built = false;
    std::vector<FingerprintMatch> exact_matches;
    std::vector<std::uint32_t> exact_fingerprints;
    std::vector<FingerprintMatch> partial_matches;
    // Keyed by text because JSON object keys are strings. The elements have 64 bits, unlike the
    // 32-bit lists around them, so narrow one only after a range check.
    std::map<std::string, std::vector<std::uint64_t>> partial_match_fingerprints;
    std::vector<std::uint32_t> installed_fingerprints;
    // Unlike the lists above, this one may be absent, which is not the same as an empty list.
    std::optional<std::vector<std::uint32_t>> unmatched_fingerprints;
};
BOOST_DESCRIBE_STRUCT(FingerprintsMatchesResult, (),
                      (is_cache_built, exact_matches, exact_fingerprints, partial_matches, partial_match_fingerprints,
                       installed_fingerprints, unmatched_fingerprints))
TARNEL_SERDE_CONFIG(FingerprintsMatchesResult, c) { c.rename_all(serde::Case::Camel); }

struct Pagination {
    std::int32_t index = 0;
    std::int32_t page_size = 0;
    std::int32_t result_count = 0;
    std::int32_t total_count = 0;
    bool operator==(const Pagination&) const = default;
};
BOOST_DESCRIBE_STRUCT(Pagination, (), (index, page_size, result_count, total_count))
TARNEL_SERDE_CONFIG(Pagination, c) { c.rename_all(serde::Case::Camel); }

// The envelope of every CurseForge answer.
template <class T>
struct CurseForgeResponse {
    // Value-initialized, so even a plain number as T starts at zero. The description sits inside
    // the class because BOOST_DESCRIBE_STRUCT does not work for a template, and the extern lines
    // below do not cover it either.
    T data{};
    std::optional<Pagination> pagination;
    BOOST_DESCRIBE_CLASS(CurseForgeResponse, (), (data, pagination), (), ())
};

}  // namespace tarnel::platforms::curseforge

// Compiled once, in the module's codec file.
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::FileReleaseType)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::FileStatus)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::ModStatus)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::HashAlgo)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::FileRelationType)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::Category)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::ModAsset)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::ModLinks)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::ModAuthor)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::FileHash)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::SortableGameVersion)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::FileDependency)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::FileModule)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::File)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::FileIndex)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::Mod)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::FingerprintMatch)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::FingerprintsMatchesResult)
TARNEL_SERDE_EXTERN(tarnel::platforms::curseforge::Pagination)
