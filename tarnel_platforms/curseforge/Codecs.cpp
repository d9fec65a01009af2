// The codecs of the CurseForge records, compiled once here (see serde/Extern.hpp).

#include "tarnel_platforms/curseforge/Records.hpp"
#include "tarnel_core/serde/Codec.hpp"

// Instantiates the codecs for the CurseForge enums and records, one type per line, with the
// definitions taken from Records.hpp. The names are fully qualified because the lines stand
// outside any namespace. ClassId and ModLoaderType aren't listed: their adapters are written by
// hand, with the bodies in ClassId.cpp.
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::FileReleaseType)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::FileStatus)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::ModStatus)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::HashAlgo)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::FileRelationType)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::Category)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::ModAsset)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::ModLinks)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::ModAuthor)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::FileHash)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::SortableGameVersion)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::FileDependency)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::FileModule)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::File)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::FileIndex)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::Mod)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::FingerprintMatch)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::FingerprintsMatchesResult)
TARNEL_SERDE_INSTANTIATE(tarnel::platforms::curseforge::Pagination)
