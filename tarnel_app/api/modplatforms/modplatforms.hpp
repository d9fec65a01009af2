#pragma once
// The mod-platform procedures: CurseForge and Modrinth read in their own terms
// and through the unified layer (modplatforms_unified.hpp). All are queries;
// none keeps state between calls. The HTML handed out (CurseForge descriptions
// and changelogs, rendered Modrinth bodies) is sanitised first.

#include "tarnel_app/api/rpc/RouterBuilder.hpp"

namespace tarnel::api::modplatforms {

// The module's 22 procedures, merged by the root router under "modplatforms.".
rpc::RouterBuilder mount();

}  // namespace tarnel::api::modplatforms
