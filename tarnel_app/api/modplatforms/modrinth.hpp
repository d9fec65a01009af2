/*
 * Carries Modrinth data between the app's procedures and its Modrinth client, in both directions.
 * Argument records are read from the caller's JSON, and modrinth_arguments turns the search facets
 * into the client's form; answers are rebuilt from the client's records by the to_fe overloads,
 * with modrinth_wire holding the leaf conversions. The describe and config lines beside a type
 * drive both its JSON form and its type description, so a member left out of its list reaches
 * neither. Records that need no change are aliases of the platform's own types and get their wire
 * names near the end of the header.
 */
#pragma once
// The Modrinth procedures in Modrinth's own terms: their argument records, the
// MRFE records they answer with and the conversions from the client's model.
// Keys are snake_case, every key is written (an absent value as null), dates
// are RFC 3339 with "+00:00" and 64-bit orderings are decimal texts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Config.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"
#include "tarnel_core/serde/Extern.hpp"
#include "tarnel_platforms/modrinth/Responses.hpp"
#include "tarnel_platforms/modrinth/Search.hpp"

namespace tarnel::api::modplatforms {

// The platform's records that the wire writes as they are (named below for
// the descriptions).
using MRFEProjectSupportRange = platforms::modrinth::ProjectSupportRange;
using MRFEVersionType = platforms::modrinth::VersionType;
using MRFELicense = platforms::modrinth::License;
using MRFEDonationLink = platforms::modrinth::DonationLink;
using MRFEModeratorMessage = platforms::modrinth::ModeratorMessage;
using MRFEUser = platforms::modrinth::User;

// Lower case joins the words without a separator: ResourcePack is "resourcepack" and DataPack is
// "datapack". A new enumerator must also enter the describe list, or it has no wire text.
enum class MRFEProjectType { Mod, Shader, Modpack, ResourcePack, Plugin, DataPack, Unknown };
TARNEL_DESCRIBE_ENUM(MRFEProjectType, Mod, Shader, Modpack, ResourcePack, Plugin, DataPack, Unknown)
TARNEL_SERDE_CONFIG(MRFEProjectType, c) { c.rename_all(serde::Case::Lower); }

// Wider than the version statuses below: Approved, Rejected, Processing, Withheld and Private
// exist only for projects, and Listed only for versions.
enum class MRFEProjectStatus { Approved, Rejected, Draft, Unlisted, Archived, Processing, Withheld, Scheduled, Private, Unknown };
TARNEL_DESCRIBE_ENUM(MRFEProjectStatus, Approved, Rejected, Draft, Unlisted, Archived, Processing, Withheld, Scheduled,
                     Private, Unknown)
TARNEL_SERDE_CONFIG(MRFEProjectStatus, c) { c.rename_all(serde::Case::Lower); }

enum class MRFEStatus { Listed, Archived, Draft, Unlisted, Scheduled, Unknown };
TARNEL_DESCRIBE_ENUM(MRFEStatus, Listed, Archived, Draft, Unlisted, Scheduled, Unknown)
TARNEL_SERDE_CONFIG(MRFEStatus, c) { c.rename_all(serde::Case::Lower); }

// Has no Scheduled, so its numbers do not line up with MRFEStatus: Unknown is 4 here, but 4 is
// Scheduled there. Convert between the two by name, not by a cast.
enum class MRFERequestedVersionStatus { Listed, Archived, Draft, Unlisted, Unknown };
TARNEL_DESCRIBE_ENUM(MRFERequestedVersionStatus, Listed, Archived, Draft, Unlisted, Unknown)
TARNEL_SERDE_CONFIG(MRFERequestedVersionStatus, c) { c.rename_all(serde::Case::Lower); }

enum class MRFEDependencyType { Required, Optional, Incompatible, Embedded, Unknown };
TARNEL_DESCRIBE_ENUM(MRFEDependencyType, Required, Optional, Incompatible, Embedded, Unknown)
TARNEL_SERDE_CONFIG(MRFEDependencyType, c) { c.rename_all(serde::Case::Lower); }

// Camel case, unlike the other enums declared here: RequiredResourcePack is "requiredResourcePack"
// and SourcesJar is "sourcesJar".
enum class MRFEAdditionalFileType { RequiredResourcePack, OptionalResourcePack, SourcesJar, DevJar, JavadocJar, Signature, Unknown };
TARNEL_DESCRIBE_ENUM(MRFEAdditionalFileType, RequiredResourcePack, OptionalResourcePack, SourcesJar, DevJar, JavadocJar,
                     Signature, Unknown)
TARNEL_SERDE_CONFIG(MRFEAdditionalFileType, c) { c.rename_all(serde::Case::Camel); }

// A search hit is flatter than MRFEProject: the license is one text, the gallery a list of texts,
// and the counter is called follows instead of followers.
struct MRFEProjectSearchResult {
    std::string slug;
    std::string title;
    std::string description;
    // Null and an empty list stay apart on the wire: null says that no list was given, [] that the
    // list has no entries.
    std::optional<std::vector<std::string>> categories;
    // The enum fields start at a named value because a plain enum member would otherwise be
    // indeterminate until a conversion sets it.
    MRFEProjectSupportRange client_side = MRFEProjectSupportRange::Unknown;
    MRFEProjectSupportRange server_side = MRFEProjectSupportRange::Unknown;
    MRFEProjectType project_type = MRFEProjectType::Unknown;
    std::uint32_t downloads = 0;
    std::optional<std::string> icon_url;
    // Zero is a colour of its own, so absence has to stay null and must not be folded into 0.
    std::optional<std::uint32_t> color;
    std::string project_id;
    std::string author;
    std::optional<std::vector<std::string>> display_categories;
    // Game versions in a search hit; the key of the same name in MRFEProject holds version ids,
    // beside a separate game_versions.
    std::vector<std::string> versions;
    std::uint32_t follows = 0;
    // Dates are held as finished text, so their form is settled during conversion and the codec
    // writes them unchanged.
    std::string date_created;
    std::string date_modified;
    std::optional<std::string> latest_version;
    std::string license;
    std::optional<std::vector<std::string>> gallery;
    std::optional<std::string> featured_gallery;
};
// This list decides which members are written and the order in which they are described; the
// type's recorded place in the descriptions is this line as well.
TARNEL_DESCRIBE_STRUCT(MRFEProjectSearchResult, (),
                       (slug, title, description, categories, client_side, server_side, project_type, downloads,
                       icon_url, color, project_id, author, display_categories, versions, follows, date_created,
                       date_modified, latest_version, license, gallery, featured_gallery))

struct MRFEProjectSearchResponse {
    std::vector<MRFEProjectSearchResult> hits;
    std::uint32_t offset = 0;
    std::uint32_t limit = 0;
    // Counts the matches of the whole search, not those in hits. With offset 20, limit 10 and
    // total_hits 35, the next page starts at 30 and has 5 entries.
    std::uint32_t total_hits = 0;
};
TARNEL_DESCRIBE_STRUCT(MRFEProjectSearchResponse, (), (hits, offset, limit, total_hits))

// An image that have been uploaded to a project's gallery.
struct MRFEGalleryItem {
    std::string url;
    bool featured = false;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::string created;
    // Text keeps all 64 bits for a JavaScript reader, whose numbers are exact only up to 2^53:
    // 9007199254740993 would arrive as 9007199254740992.
    std::optional<std::string> ordering;
};
// The doc text in the config becomes the type's comment in the generated description, so editing
// it changes output and not just this header.
TARNEL_DESCRIBE_STRUCT(MRFEGalleryItem, (), (url, featured, title, description, created, ordering))
TARNEL_SERDE_CONFIG(MRFEGalleryItem, c) { c.doc("An image that have been uploaded to a project's gallery"); }

struct MRFEProject {
    std::string slug;
    std::string title;
    std::string description;
    std::vector<std::string> categories;
    MRFEProjectSupportRange client_side = MRFEProjectSupportRange::Unknown;
    MRFEProjectSupportRange server_side = MRFEProjectSupportRange::Unknown;
    std::string body;
    std::vector<std::string> additional_categories;
    std::optional<std::string> issues_url;
    std::optional<std::string> source_url;
    std::optional<std::string> wiki_url;
    std::optional<std::string> discord_url;
    // The element type is the platform's own, so a change to its described members changes this
    // JSON too. The same holds for the license and the moderator message.
    std::vector<MRFEDonationLink> donation_urls;
    MRFEProjectType project_type = MRFEProjectType::Unknown;
    std::uint32_t downloads = 0;
    std::optional<std::string> icon_url;
    std::optional<std::uint32_t> color;
    std::string id;
    std::string team;
    std::optional<MRFEModeratorMessage> moderator_message;
    std::string published;
    std::string updated;
    // Optional, unlike published and updated, because a project can exist without having been
    // approved.
    std::optional<std::string> approved;
    std::uint32_t followers = 0;
    MRFEProjectStatus status = MRFEProjectStatus::Unknown;
    MRFELicense license;
    std::vector<std::string> versions;
    std::vector<std::string> game_versions;
    std::vector<std::string> loaders;
    std::vector<MRFEGalleryItem> gallery;
};
TARNEL_DESCRIBE_STRUCT(MRFEProject, (),
                       (slug, title, description, categories, client_side, server_side, body, additional_categories,
                       issues_url, source_url, wiki_url, discord_url, donation_urls, project_type, downloads, icon_url,
                       color, id, team, moderator_message, published, updated, approved, followers, status, license,
                       versions, game_versions, loaders, gallery))

// sha512, sha1, then each further digest under its algorithm's name.
struct MRFEHashes {
    // The wrapper leaves no trace in the JSON: a file's "hashes" key holds the object of digests
    // itself, not a second object with a "hashes" key inside. In the type description it remains a
    // named one-element tuple.
    platforms::modrinth::Hashes hashes;
};
TARNEL_DESCRIBE_STRUCT(MRFEHashes, (), (hashes))
TARNEL_SERDE_CONFIG(MRFEHashes, c) { c.transparent(); }

struct MRFEVersionFile {
    MRFEHashes hashes;
    std::string url;
    std::string filename;
    bool primary = false;
    // Unsigned 32 bits, so the largest size it can express is 4294967295.
    std::uint32_t size = 0;
    // Null and Unknown are different answers: null means that the file carries no type, while
    // Unknown is written as "unknown".
    std::optional<MRFEAdditionalFileType> file_type;
};
TARNEL_DESCRIBE_STRUCT(MRFEVersionFile, (), (hashes, url, filename, primary, size, file_type))

struct MRFEDependency {
    // The three references are independently nullable and the record does not demand that one be
    // set, so a reader has to test each before using it.
    std::optional<std::string> version_id;
    std::optional<std::string> project_id;
    std::optional<std::string> file_name;
    // Starts at Required, not at Unknown as the status and side fields do; a conversion that
    // forgot to set it would report a hard dependency.
    MRFEDependencyType dependency_type = MRFEDependencyType::Required;
};
TARNEL_DESCRIBE_STRUCT(MRFEDependency, (), (version_id, project_id, file_name, dependency_type))

struct MRFEVersion {
    std::string name;
    std::string version_number;
    std::optional<std::string> changelog;
    std::vector<MRFEDependency> dependencies;
    std::vector<std::string> game_versions;
    // Starts at Release, so here too a forgotten assignment would look like a real answer.
    MRFEVersionType version_type = MRFEVersionType::Release;
    std::vector<std::string> loaders;
    bool featured = false;
    std::optional<MRFEStatus> status;
    // Separate from status, and null when no status was requested; the two may differ.
    std::optional<MRFERequestedVersionStatus> requested_status;
    std::string id;
    std::string project_id;
    std::string author_id;
    std::string date_published;
    std::uint32_t downloads = 0;
    std::vector<MRFEVersionFile> files;
};
TARNEL_DESCRIBE_STRUCT(MRFEVersion, (),
                       (name, version_number, changelog, dependencies, game_versions, version_type, loaders, featured,
                       status, requested_status, id, project_id, author_id, date_published, downloads, files))

struct MRFETeamMember {
    std::string team_id;
    // An alias of the platform's record, nested under its own "user" key and not flattened into
    // the member.
    MRFEUser user;
    std::string role;
    std::optional<std::string> ordering;
};
TARNEL_DESCRIBE_STRUCT(MRFETeamMember, (), (team_id, user, role, ordering))

// The list answers: bare JSON arrays.
struct MRFEProjectsResponse {
    // The member's name does not reach the JSON: two projects are written as [{...},{...}] and
    // none as [].
    std::vector<MRFEProject> projects;
};
// A transparent type needs exactly one active member. The describer looks only at the first active
// one, so a second member would be missing from the description.
TARNEL_DESCRIBE_STRUCT(MRFEProjectsResponse, (), (projects))
TARNEL_SERDE_CONFIG(MRFEProjectsResponse, c) { c.transparent(); }

struct MRFEVersionsResponse {
    std::vector<MRFEVersion> versions;
};
TARNEL_DESCRIBE_STRUCT(MRFEVersionsResponse, (), (versions))
TARNEL_SERDE_CONFIG(MRFEVersionsResponse, c) { c.transparent(); }

struct MRFETeamResponse {
    std::vector<MRFETeamMember> members;
};
TARNEL_DESCRIBE_STRUCT(MRFETeamResponse, (), (members))
TARNEL_SERDE_CONFIG(MRFETeamResponse, c) { c.transparent(); }

// Argument records.

enum class MRFESearchIndex { Relevance, Downloads, Follows, Newest, Updated };
// Callers send these in lower case, such as "downloads". There is no Unknown here, since the value
// is a request and not something reported by the platform.
TARNEL_DESCRIBE_ENUM(MRFESearchIndex, Relevance, Downloads, Follows, Newest, Updated)
TARNEL_SERDE_CONFIG(MRFESearchIndex, c) { c.rename_all(serde::Case::Lower); }

// "kind:value", read with the white space around it trimmed; the kind is one of
// categories, versions, license, project_type.
struct MRFESearchFacet {
    platforms::modrinth::SearchFacet facet;
};
// Takes the place of a describe line. The Adapter below reads and writes the type, so no members
// are listed, but the descriptions still need a place for it; its shape has to come from an
// rpc::Describer specialisation.
TARNEL_SERDE_SITE(MRFESearchFacet)

}  // namespace tarnel::api::modplatforms

namespace tarnel::serde {
// Must be declared before the codec of any record holding a facet is instantiated, since C++
// requires an explicit specialisation to be declared before its first use. That is why the
// namespace is closed and reopened here.
template <>
struct Adapter<api::modplatforms::MRFESearchFacet> {
    // The text before the colon selects the kind: " categories:fabric " gives kind categories with
    // value fabric. The result tells whether the text was accepted, and out receives the facet.
    static bool decode(Decoder& d, api::modplatforms::MRFESearchFacet& out);
    static void encode(Encoder& e, const api::modplatforms::MRFESearchFacet& v);
    static void debug(std::string& out, const api::modplatforms::MRFESearchFacet& v);
};
}  // namespace tarnel::serde

namespace tarnel::api::modplatforms {

// Terms of which any one must match, and groups that must all match: arrays.
struct MRFESearchFacetOr {
    std::vector<MRFESearchFacet> facets;
};
TARNEL_DESCRIBE_STRUCT(MRFESearchFacetOr, (), (facets))
TARNEL_SERDE_CONFIG(MRFESearchFacetOr, c) { c.transparent(); }
struct MRFESearchFacetAnd {
    // The outer list is the "and", the inner lists are the "or":
    // [["categories:fabric","categories:quilt"],["project_type:mod"]] asks for mods that are for
    // Fabric or Quilt.
    std::vector<MRFESearchFacetOr> groups;
};
TARNEL_DESCRIBE_STRUCT(MRFESearchFacetAnd, (), (groups))
TARNEL_SERDE_CONFIG(MRFESearchFacetAnd, c) { c.transparent(); }

// Every member may be null, so an absent choice stays distinguishable from an explicit one such as
// offset 0.
struct MRFEProjectSearchParameters {
    std::optional<std::string> query;
    std::optional<MRFESearchFacetAnd> facets;
    std::optional<MRFESearchIndex> index;
    std::optional<std::uint32_t> offset;
    std::optional<std::uint32_t> limit;
    std::optional<std::string> filters;
};
TARNEL_DESCRIBE_STRUCT(MRFEProjectSearchParameters, (), (query, facets, index, offset, limit, filters))

struct MRFEProjectVersionsFilters {
    // The one member that is not optional: the other four only narrow or page the versions of this
    // project.
    std::string project_id;
    std::optional<std::vector<std::string>> game_versions;
    std::optional<std::vector<std::string>> loaders;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
TARNEL_DESCRIBE_STRUCT(MRFEProjectVersionsFilters, (), (project_id, game_versions, loaders, limit, offset))

struct MRFEProjectID {
    // Written as a bare JSON string. Project, team and version ids are separate types, so passing
    // one where another is expected does not compile, although all three hold just a string.
    std::string value;
};
TARNEL_DESCRIBE_STRUCT(MRFEProjectID, (), (value))
TARNEL_SERDE_CONFIG(MRFEProjectID, c) { c.transparent(); }

struct MRFETeamID {
    std::string value;
};
TARNEL_DESCRIBE_STRUCT(MRFETeamID, (), (value))
TARNEL_SERDE_CONFIG(MRFETeamID, c) { c.transparent(); }

struct MRFEVersionID {
    std::string value;
};
TARNEL_DESCRIBE_STRUCT(MRFEVersionID, (), (value))
TARNEL_SERDE_CONFIG(MRFEVersionID, c) { c.transparent(); }

// A batch argument, sent as a bare array such as ["a","b"].
struct MRFEProjectIDs {
    std::vector<std::string> ids;
};
TARNEL_DESCRIBE_STRUCT(MRFEProjectIDs, (), (ids))
TARNEL_SERDE_CONFIG(MRFEProjectIDs, c) { c.transparent(); }

struct MRFEVersionIDs {
    std::vector<std::string> ids;
};
TARNEL_DESCRIBE_STRUCT(MRFEVersionIDs, (), (ids))
TARNEL_SERDE_CONFIG(MRFEVersionIDs, c) { c.transparent(); }

// "2024-02-03T04:05:06.250+00:00".
std::string modrinth_date_text(std::chrono::system_clock::time_point t);

// The leaves where the wire's records differ from the client's, as
// conversion leaves (serde/Convert.hpp): dates in Modrinth's own form, order
// numbers as decimal text, file hashes under their wrapper. None fails.
struct ModrinthWire {
    // The overload is chosen by the argument's type alone, so any time point handed to these
    // leaves becomes date text and any 64-bit signed integer becomes decimal text, whatever field
    // it came from.
    std::string operator()(std::chrono::system_clock::time_point t) const;
    std::string operator()(std::int64_t ordering) const;
    // Takes the digests by value, so a caller that moves them in avoids copying the strings.
    MRFEHashes operator()(platforms::modrinth::Hashes hashes) const;
};
// One stateless object serves all conversions. It is constexpr and therefore const, which is why
// the call operators must be const.
inline constexpr ModrinthWire modrinth_wire{};

// The other way, for the arguments: the search facets in the client's form.
struct ModrinthArguments {
    // Each MRFESearchFacet already holds a facet in the client's form, so only the two list
    // wrappers around it differ. The grouping has to survive, because flattening it would turn
    // "or" into "and".
    platforms::modrinth::SearchFacetAnd operator()(MRFESearchFacetAnd all) const;
};
inline constexpr ModrinthArguments modrinth_arguments{};

// Conversions from the client's model.
MRFEProjectSearchResponse to_fe(platforms::modrinth::ProjectSearchResponse response);
// The overloads take their records by value, so a whole response can be moved through without
// copying its strings and lists.
MRFEProjectSearchResult to_fe(platforms::modrinth::ProjectSearchResult hit);
MRFEProject to_fe(platforms::modrinth::Project project);
MRFEVersion to_fe(platforms::modrinth::Version version);
MRFEGalleryItem to_fe(platforms::modrinth::GalleryItem item);
MRFETeamMember to_fe(platforms::modrinth::TeamMember member);
// The list overloads answer with the transparent wrappers above, so their results are written as
// bare arrays.
MRFEProjectsResponse to_fe(platforms::modrinth::ProjectsResponse projects);
MRFEVersionsResponse to_fe(platforms::modrinth::VersionsResponse versions);
MRFETeamResponse to_fe(platforms::modrinth::TeamResponse team);

}  // namespace tarnel::api::modplatforms

// An alias creates no new type, so these lines attach the wire name to the platform's type itself;
// without them it would be described under its own C++ name. They stand outside the namespaces and
// therefore use fully qualified names.
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::MRFEProjectSupportRange, "MRFEProjectSupportRange")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::MRFEVersionType, "MRFEVersionType")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::MRFELicense, "MRFELicense")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::MRFEDonationLink, "MRFEDonationLink")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::MRFEModeratorMessage, "MRFEModeratorMessage")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::modplatforms::MRFEUser, "MRFEUser")

// Compiled once, in tarnel_app/api/modplatforms/codecs.cpp.
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEProjectType)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEProjectStatus)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEStatus)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFERequestedVersionStatus)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEDependencyType)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEAdditionalFileType)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEProjectSearchResult)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEProjectSearchResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEGalleryItem)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEProject)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEHashes)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEVersionFile)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEDependency)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEVersion)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFETeamMember)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEProjectsResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEVersionsResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFETeamResponse)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFESearchIndex)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEProjectSearchParameters)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEProjectVersionsFilters)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEProjectID)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFETeamID)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEVersionID)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEProjectIDs)
TARNEL_SERDE_EXTERN(tarnel::api::modplatforms::MRFEVersionIDs)
