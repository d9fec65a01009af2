#pragma once
// The four version-metadata cache tables as the fetchers use them: a document's
// raw bytes by row id, found or upserted.

#include <optional>
#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::minecraft {

enum class CacheTable { VersionInfo, PartialVersionInfo, LwjglMeta, AssetsMeta };

// The stored bytes of row `id`, or nothing.
rt::Task<Result<std::optional<std::string>>> cache_find(const repos::DbClient& db, CacheTable table, std::string id);
// Creates row `id` with `body` or replaces the bytes of the existing row,
// once `body` reads as the table's document: a copy that does not read is
// never stored.
rt::Task<Result<void>> cache_upsert(const repos::DbClient& db, CacheTable table, std::string id, std::string body);

}  // namespace tarnel::minecraft
