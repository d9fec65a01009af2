#pragma once
// One `ModMetadata` row per distinct content (equal SHA-512 and fingerprint),
// made with its 45 x 45 icon the first time the content is seen. Lookup and
// creation run under the manager's row lock, and the metadata row and its
// icon row are written in one transaction, so a content never gets two rows
// and a row never loses its icon to a failed second write. An icon that
// cannot be scaled is logged and left out; the row is still made.

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnel_app/managers/ManagerRef.hpp"
#include "tarnel_app/managers/metadata/cache/ModFileHash.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::metadata {

class MetaCacheManager;

// The id of the row for this content; `name` is used in the log only.
rt::Task<Result<std::string>> ensure_mod_metadata(AppHandle app, std::string name, const ModFileParseResult& result);

// The fingerprint as the database keeps it: the signed value with the same bits.
inline std::int32_t stored_murmur2(std::uint32_t murmur2) { return static_cast<std::int32_t>(murmur2); }

}  // namespace tarnel::metadata
