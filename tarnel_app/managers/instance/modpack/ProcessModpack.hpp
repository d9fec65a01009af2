#pragma once
// The modpack steps of a launch. `process_modpack` creates the launch
// subtasks and, while `.setup` exists without `modpack-complete`, stages the
// pending pack (a copied archive, or the platform pack version that
// `.setup/change-pack-version.json` names) into `.setup/staging`, records the
// pack's game version in instance.json and writes the staging snapshot and
// `tmp-packinfo.json`. `process_modpack_staging` applies what was staged.
//
// A pack version other than the one the staging state was made for resets
// that state first: staged files, the snapshot, the overrides marker and a
// pack archive downloaded for the older version.

#include "tarnel_app/managers/instance/run/PrepareSequence.hpp"

namespace tarnel::instance::modpack {

rt::Task<Result<run::ModpackOutcome>> process_modpack(run::PrepareContext& ctx);
rt::Task<Result<void>> process_modpack_staging(run::PrepareContext& ctx);

}  // namespace tarnel::instance::modpack
