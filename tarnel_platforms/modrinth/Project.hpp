/*
 * Describes a project and its nested records so that the serde layer can read and write them
 * without hand-written code. Each type is declared, then listed member by member for
 * Boost.Describe, then configured where its wire form differs from the member names. The lenient
 * adapters near the end change how two of the enums are read, and the extern lines close the
 * header by pointing to the codecs built in Codecs.cpp. Project's special members and to_string
 * are defined in Records.cpp.
 */
#pragma once
// A Modrinth project (API v2) as read from its JSON object: snake_case keys,
// unknown keys skipped, a repeated key or a missing required key fails, dates
// are RFC 3339 instants. `gallery` alone has a default (a missing key is an
// empty list). Project types and statuses the platform adds later read as
// Unknown; a side-support text outside the four fails the read.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Extern.hpp"
#include "tarnel_platforms/lib/LenientEnum.hpp"
#include "tarnel_core/OutOfLine.hpp"

namespace tarnel::platforms::modrinth {

// One project id; its debug form is ProjectID("AABBCCDD").
struct ProjectID {
    std::string value;
    bool operator==(const ProjectID&) const = default;
};
// The transparent setting makes the id a bare JSON string, "AABBCCDD", instead of an object with a
// "value" key.
BOOST_DESCRIBE_STRUCT(ProjectID, (), (value))
TARNEL_SERDE_CONFIG(ProjectID, c) { c.transparent(); }

enum class ProjectType { Mod, Shader, Modpack, ResourcePack, Plugin, DataPack, Unknown };
// Keep this list in the order of the enum, and the enum counting up from zero without gaps:
// to_string uses the enumerator's number as an index into the wire texts. A new type goes into
// both lists.
BOOST_DESCRIBE_ENUM(ProjectType, Mod, Shader, Modpack, ResourcePack, Plugin, DataPack, Unknown)
TARNEL_SERDE_CONFIG(ProjectType, c) { c.rename_all(serde::Case::Lower); }

// This enum gets no lenient adapter below, unlike the other two, so its Unknown is read only from
// the literal text "unknown".
enum class ProjectSupportRange { Required, Optional, Unsupported, Unknown };
BOOST_DESCRIBE_ENUM(ProjectSupportRange, Required, Optional, Unsupported, Unknown)
TARNEL_SERDE_CONFIG(ProjectSupportRange, c) { c.rename_all(serde::Case::Lower); }

enum class ProjectStatus { Approved, Rejected, Draft, Unlisted, Archived, Processing, Withheld, Scheduled, Private, Unknown };
BOOST_DESCRIBE_ENUM(ProjectStatus, Approved, Rejected, Draft, Unlisted, Archived, Processing, Withheld, Scheduled,
                    Private, Unknown)
TARNEL_SERDE_CONFIG(ProjectStatus, c) { c.rename_all(serde::Case::Lower); }

struct License {
    std::string id;
    std::string name;
    std::optional<std::string> url;
};
BOOST_DESCRIBE_STRUCT(License, (), (id, name, url))

struct DonationLink {
    std::string id;
    std::string platform;
    std::string url;
};
BOOST_DESCRIBE_STRUCT(DonationLink, (), (id, platform, url))

struct GalleryItem {
    std::string url;
    bool featured = false;
    std::optional<std::string> title;
    std::optional<std::string> description;
    // Without a value this is the clock's epoch, 1970-01-01 UTC, which looks like a real date and
    // not like a missing one.
    std::chrono::system_clock::time_point created;
    std::optional<std::int64_t> ordering;
};
BOOST_DESCRIBE_STRUCT(GalleryItem, (), (url, featured, title, description, created, ordering))

struct ModeratorMessage {
    std::string message;
    std::optional<std::string> body;
};
BOOST_DESCRIBE_STRUCT(ModeratorMessage, (), (message, body))

struct Project {
    // The definitions come from TARNEL_DEFAULT_SPECIAL_MEMBERS in Records.cpp, so code that
    // creates, copies or destroys a Project has to link that file.
    TARNEL_OUT_OF_LINE_SPECIAL_MEMBERS(Project);

    std::string slug;
    std::string title;
    std::string description;
    std::vector<std::string> categories;
    // The initialisers here and below serve a Project built in code. They are no fallback for a
    // missing key, since only `gallery` is configured with use_default.
    ProjectSupportRange client_side = ProjectSupportRange::Unknown;
    ProjectSupportRange server_side = ProjectSupportRange::Unknown;
    std::string body;
    std::vector<std::string> additional_categories;
    std::optional<std::string> issues_url;
    std::optional<std::string> source_url;
    std::optional<std::string> wiki_url;
    std::optional<std::string> discord_url;
    std::vector<DonationLink> donation_urls;
    ProjectType project_type = ProjectType::Unknown;
    std::uint32_t downloads = 0;
    std::optional<std::string> icon_url;
    std::optional<std::uint32_t> color;
    // Plain text, not the ProjectID wrapper; write ProjectID{id} where the typed form is needed.
    std::string id;
    std::string team;
    std::optional<ModeratorMessage> moderator_message;
    std::chrono::system_clock::time_point published;
    std::chrono::system_clock::time_point updated;
    // Optional, unlike the two dates above, so a project without an approval date is told apart
    // from one approved at the epoch.
    std::optional<std::chrono::system_clock::time_point> approved;
    std::uint32_t followers = 0;
    ProjectStatus status = ProjectStatus::Unknown;
    License license;
    std::vector<std::string> versions;
    std::vector<std::string> game_versions;
    std::vector<std::string> loaders;
    std::vector<GalleryItem> gallery;
};
// The codec knows only the members listed here, so a new field left out would be neither read nor
// written. No renaming is configured for Project, so each member name is also its JSON key and
// renaming a member changes the wire format.
BOOST_DESCRIBE_STRUCT(Project, (),
                      (slug, title, description, categories, client_side, server_side, body, additional_categories,
                       issues_url, source_url, wiki_url, discord_url, donation_urls, project_type, downloads, icon_url,
                       color, id, team, moderator_message, published, updated, approved, followers, status, license,
                       versions, game_versions, loaders, gallery))
TARNEL_SERDE_CONFIG(Project, c) { c.field(&Project::gallery).use_default(); }

// The wire text of a project type ("mod", ..., "unknown"), as in page addresses.
std::string_view to_string(ProjectType type);

}  // namespace tarnel::platforms::modrinth

namespace tarnel::serde {
// These specialisations must stay ahead of the extern lines and of any other use of the two
// codecs, because C++ does not allow a template to be specialised after it has been instantiated
// for the same type.
template <>
struct Adapter<platforms::modrinth::ProjectType> : platforms::LenientEnumAdapter<platforms::modrinth::ProjectType> {};
template <>
struct Adapter<platforms::modrinth::ProjectStatus>
    : platforms::LenientEnumAdapter<platforms::modrinth::ProjectStatus> {};
}  // namespace tarnel::serde

// Compiled once, in the module's codec file.
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::ProjectID)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::ProjectType)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::ProjectSupportRange)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::ProjectStatus)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::License)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::DonationLink)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::GalleryItem)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::ModeratorMessage)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::Project)
