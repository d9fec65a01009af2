#pragma once
// The dependencies of a Modrinth pack index and the instance's standard
// version, both ways. Importing resolves a Forge version against the
// version-metadata service and takes the other loaders as written; exporting
// writes every stored version unchanged.

#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_platforms/modrinth/PackIndex.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modplatforms::modrinth {

rt::Task<Result<domain::StandardVersion>> convert_mr_version_to_standard_version(
    AppHandle app, platforms::modrinth::ModrinthPackDependencies dependencies);

platforms::modrinth::ModrinthPackDependencies convert_standard_version_to_mr_version(domain::StandardVersion version);

}  // namespace tarnel::modplatforms::modrinth
