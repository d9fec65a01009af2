#pragma once
// The dependencies of a Modrinth pack index and the instance's standard
// version, both ways, each loader's version in the form the format carries:
// the loader's own version (Forge 47.2.0, NeoForge 20.4.80-beta, Fabric and
// Quilt loader 0.15.7). Importing resolves a Forge version against the
// version-metadata service (the loader id it is found in is stored, so an
// index that carries the id itself, as this service wrote before, reads the
// same) and takes the other loaders as written, which is how they are stored;
// exporting writes a stored Forge id's Forge version (forge_version_of) and
// the other versions unchanged.

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_platforms/modrinth/PackIndex.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modplatforms::modrinth {

rt::Task<Result<domain::StandardVersion>> convert_mr_version_to_standard_version(
    AppHandle app, platforms::modrinth::ModrinthPackDependencies dependencies);

platforms::modrinth::ModrinthPackDependencies convert_standard_version_to_mr_version(domain::StandardVersion version);

}  // namespace tarnel::modplatforms::modrinth
