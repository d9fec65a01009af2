#pragma once
// One `ModMetadata` row per distinct content (equal SHA-512 and fingerprint),
// made with its 45 x 45 icon the first time the content is seen. Lookup and
// creation run under the manager's row lock, and the metadata row and its
// icon row are written in one transaction, so a content never gets two rows
// and a row never loses its icon to a failed second write. An icon that
// cannot be scaled is logged and left out; the row is still made.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_app/managers/app/ManagerRef.hpp"
#include "tarnel_app/managers/metadata/cache/ModFileHash.hpp"
#include "tarnel_core/error/Error.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::repos {
class Connection;
class DbClient;
}  // namespace tarnel::repos

namespace tarnel::metadata {

class MetaCacheManager;

// The id of the row for this content; `name` is used in the log only.
rt::Task<Result<std::string>> ensure_mod_metadata(AppHandle app, std::string name, const ModFileParseResult& result);

// The icon of a content scaled to 45 x 45 and encoded as PNG; nullopt (logged)
// when it cannot be decoded.
rt::Task<std::optional<std::vector<std::uint8_t>>> scale_icon(AppHandle app, std::string name,
                                                             const std::vector<std::uint8_t>& icon);

// The same on the calling thread, for an image that scales without the permit.
std::optional<std::vector<std::uint8_t>> scale_icon_here(std::string_view name, std::span<const std::uint8_t> image);

// The PNG icon of a scanned content, taken out of `result`: the one scaled
// with the hashing, or its raw icon scaled now through scale_icon.
rt::Task<std::optional<std::vector<std::uint8_t>>> take_icon(AppHandle app, std::string name,
                                                            ModFileParseResult& result);

// For a batch writer on the database thread, inside its transaction and under
// the manager's row lock: the id of the row for this content, made with the
// already scaled icon `png` when missing.
Result<std::string> find_or_create_metadata(const repos::DbClient& db, repos::Connection& c,
                                            const ModFileParseResult& result,
                                            const std::optional<std::vector<std::uint8_t>>& png);

// The batch writer of the scans: under the manager's row lock, one transaction
// on the database thread in which `write(c, i)` runs for each i in [0, count),
// each in a savepoint of its own, so an item that fails is rolled back alone.
// The outcome of each item in order; when the transaction itself fails, every
// item fails with it.
rt::Task<std::vector<Result<void>>> write_each_in_one_transaction(
    AppHandle app, std::size_t count, std::function<Result<void>(repos::Connection&, std::size_t)> write);

// The fingerprint as the database keeps it: the signed value with the same bits.
inline std::int32_t stored_murmur2(std::uint32_t murmur2) { return static_cast<std::int32_t>(murmur2); }

}  // namespace tarnel::metadata
