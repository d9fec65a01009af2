/*
 * Reads the game documents from JSON text and writes a version document back, handing each to the
 * serializer, which works from the member descriptions and settings declared beside the types; a
 * failed read returns its error.
 */
#include "pelmora/minecraft/VersionInfo.hpp"

#include "tarnel_core/serde/SerdeText.hpp"

namespace pelmora {

tarnel::Result<VersionInfo> read_version_info(std::string_view body) {
    return tarnel::serde::from_str<VersionInfo>(body);
}
tarnel::Result<LibraryGroup> read_library_group(std::string_view body) {
    return tarnel::serde::from_str<LibraryGroup>(body);
}
tarnel::Result<AssetsIndex> read_assets_index(std::string_view body) {
    return tarnel::serde::from_str<AssetsIndex>(body);
}
tarnel::Result<VersionManifest> read_version_manifest(std::string_view body) {
    return tarnel::serde::from_str<VersionManifest>(body);
}
std::string write_version_info(const VersionInfo& v) { return tarnel::serde::to_string(v); }

}  // namespace pelmora
