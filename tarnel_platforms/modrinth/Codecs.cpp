// The codecs of the Modrinth records, compiled once here (see serde/Extern.hpp).

#include "tarnel_platforms/modrinth/Project.hpp"
#include "tarnel_platforms/modrinth/Responses.hpp"
#include "tarnel_platforms/modrinth/Search.hpp"
#include "tarnel_platforms/modrinth/User.hpp"
#include "tarnel_platforms/modrinth/Version.hpp"
#include "tarnel_core/serde/Codec.hpp"

// Each line here is the counterpart of a TARNEL_SERDE_EXTERN line in one of the record headers:
// the header promises that the codec for the type is compiled elsewhere, and this list is that
// place. A record that gains an extern line in its header therefore needs a line here too, or code
// using its codec may fail to link; a type should be listed once only. SearchFacet and Hashes are
// absent because their Adapter functions are written by hand in Search.cpp and Records.cpp. The
// pack index records have no extern lines in PackIndex.hpp, so they are not listed either.
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::ProjectID)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::ProjectType)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::ProjectSupportRange)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::ProjectStatus)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::License)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::DonationLink)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::GalleryItem)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::ModeratorMessage)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::Project)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::TeamID)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::User)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::TeamMember)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::TeamResponse)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::VersionID)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::VersionType)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::Status)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::RequestedVersionStatus)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::DependencyType)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::AdditionalFileType)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::VersionFile)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::Dependency)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::Version)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::SearchFacetKind)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::SearchIndex)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::ProjectSearchParameters)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::ProjectVersionsFilters)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::VersionIDs)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::ProjectIDs)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::TeamIDs)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::HashAlgorithm)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::VersionHashesQuery)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::Category)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::ProjectSearchResult)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::modrinth::ProjectSearchResponse)
