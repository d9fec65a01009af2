#pragma once
// Finding a pack's loader version in the version-metadata service's loader
// manifests, for the conversions of pack game descriptions.

#include <optional>
#include <string>
#include <string_view>

#include "pelmora/modded/PartialVersionInfo.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::modplatforms {

// The first loader id, in the service's order, of the game-version entry
// `game_key` that names exactly `version`: the id is the version, or ends with
// "-" and the version, or holds "-", the version and "-" (the Forge form
// "1.7.10-10.13.4.1614-1.7.10"). 47.2.1 never matches 1.20.1-47.2.10. The
// messages name `game_version` ("forge manifest does not contain version
// '1.20.1'", "... does not contain loader '47.2.0'").
Result<std::string> find_loader_id(const pelmora::modded::Manifest& manifest, domain::ModLoaderType type,
                                   std::string_view game_key, std::string_view game_version, std::string_view version);

// The Forge version a Forge loader id holds, as the pack formats write it: the
// piece between its first and second dash (1.20.1-47.2.0 gives 47.2.0,
// 1.7.10-10.13.4.1614-1.7.10 gives 10.13.4.1614), which find_loader_id finds
// the id by again. None for a text without a dash.
std::optional<std::string_view> forge_version_of(std::string_view loader_id);

// Fetches the manifest of `type` from the version-metadata service (each call
// its own copy) and resolves `version` in it; the loader carries the found id.
rt::Task<Result<domain::ModLoader>> resolve_loader(AppHandle app, domain::ModLoaderType type, std::string game_key,
                                                   std::string game_version, std::string version);

}  // namespace tarnel::modplatforms
