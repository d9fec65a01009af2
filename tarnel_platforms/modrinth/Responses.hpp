#pragma once
// The answers of the Modrinth client that are not a single project, version or
// team: the category list, search pages and the list and map envelopes.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_core/serde/Codec.hpp"
#include "tarnel_core/serde/Extern.hpp"
#include "tarnel_platforms/modrinth/Project.hpp"
#include "tarnel_platforms/modrinth/User.hpp"
#include "tarnel_platforms/modrinth/Version.hpp"

namespace tarnel::platforms::modrinth {

// A tag of the category list. Its name is also its identifier.
struct Category {
    std::string icon;  // empty: no icon (a missing key reads so; null fails)
    std::string name;
    ProjectType project_type = ProjectType::Unknown;
    std::string header;
};
BOOST_DESCRIBE_STRUCT(Category, (), (icon, name, project_type, header))
TARNEL_SERDE_CONFIG(Category, c) { c.field(&Category::icon).use_default(); }

// One search hit.
struct ProjectSearchResult {
    std::string slug;
    std::string title;
    std::string description;
    std::optional<std::vector<std::string>> categories;
    ProjectSupportRange client_side = ProjectSupportRange::Unknown;
    ProjectSupportRange server_side = ProjectSupportRange::Unknown;
    ProjectType project_type = ProjectType::Unknown;
    std::uint32_t downloads = 0;
    std::optional<std::string> icon_url;
    std::optional<std::uint32_t> color;
    std::string project_id;
    std::string author;
    std::optional<std::vector<std::string>> display_categories;
    std::vector<std::string> versions;
    std::uint32_t follows = 0;
    std::chrono::system_clock::time_point date_created;
    std::chrono::system_clock::time_point date_modified;
    std::optional<std::string> latest_version;
    std::string license;
    std::optional<std::vector<std::string>> gallery;
    std::optional<std::string> featured_gallery;
};
BOOST_DESCRIBE_STRUCT(ProjectSearchResult, (),
                      (slug, title, description, categories, client_side, server_side, project_type, downloads,
                       icon_url, color, project_id, author, display_categories, versions, follows, date_created,
                       date_modified, latest_version, license, gallery, featured_gallery))

struct ProjectSearchResponse {
    std::vector<ProjectSearchResult> hits;
    std::uint32_t offset = 0;
    std::uint32_t limit = 0;
    std::uint32_t total_hits = 0;
};
BOOST_DESCRIBE_STRUCT(ProjectSearchResponse, (), (hits, offset, limit, total_hits))

using CategoriesResponse = std::vector<Category>;
using ProjectsResponse = std::vector<Project>;
using VersionsResponse = std::vector<Version>;
// Each key a hash text, each value the version holding that file; a key given
// twice keeps its last value.
using VersionHashesResponse = std::map<std::string, Version>;

}  // namespace tarnel::platforms::modrinth

// Compiled once, in the module's codec file.
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::Category)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::ProjectSearchResult)
TARNEL_SERDE_EXTERN(tarnel::platforms::modrinth::ProjectSearchResponse)
