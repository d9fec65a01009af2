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

// A document's bytes once they have been read as the document: what the
// tables store, so a copy that does not read is never stored.
class ReadBody {
public:
    // `bytes` once `reading`, what they read as, succeeded.
    template <class T>
    static std::optional<ReadBody> of(std::string bytes, const Result<T>& reading) {
        if (!reading.ok()) return std::nullopt;
        return ReadBody(std::move(bytes));
    }
    // `bytes` once they read as the document of `table`.
    static Result<ReadBody> read(CacheTable table, std::string bytes);

    const std::string& bytes() const { return bytes_; }

private:
    explicit ReadBody(std::string bytes) : bytes_(std::move(bytes)) {}
    std::string bytes_;
};

// The stored bytes of row `id`, or nothing.
rt::Task<Result<std::optional<std::string>>> cache_find(const repos::DbClient& db, CacheTable table, std::string id);
// Creates row `id` with `body` or replaces the bytes of the existing row.
rt::Task<Result<void>> cache_upsert(const repos::DbClient& db, CacheTable table, std::string id, ReadBody body);

}  // namespace tarnel::minecraft
