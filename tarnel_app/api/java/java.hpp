#pragma once
// The Java procedures: the known Java installations, custom and managed ones,
// and the Java profiles. The managed Java wire types are in managed.hpp.

#include "tarnel_app/api/rpc/RouterBuilder.hpp"
#include "tarnel_app/domain/account/ArgumentRecords.hpp"
#include "tarnel_app/managers/java/JavaListings.hpp"
#include "tarnel_core/serde/DescribedAs.hpp"

namespace tarnel::api::java {

// The manager's records that the wire writes as they are (named below for
// the descriptions).
using FEJavaComponentType = domain::java::JavaComponentType;
using FEJavaComponent = tarnel::java::AvailableJava;
using FEJavaProfile = tarnel::java::JavaProfileEntry;

// `javaId` left out or null: none.
using ::tarnel::FECreateJavaProfileArgs;
using ::tarnel::FEUpdateJavaProfileArgs;

// The module's fifteen procedures, merged by the root router under "java.".
rpc::RouterBuilder mount();

}  // namespace tarnel::api::java

TARNEL_SERDE_DESCRIBED_AS(tarnel::api::java::FEJavaComponentType, "FEJavaComponentType")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::java::FEJavaComponent, "FEJavaComponent")
TARNEL_SERDE_DESCRIBED_AS(tarnel::api::java::FEJavaProfile, "FEJavaProfile")
