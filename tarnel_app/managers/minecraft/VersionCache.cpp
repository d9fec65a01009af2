/*
 * Moves version-metadata documents between the four cache tables and plain strings, with the
 * `CacheTable` tag choosing the typed table on every path. A lookup runs the table's query by id
 * and `payload` reduces the typed row to its one document column. A write goes the other way:
 * `ReadBody::read` parses the text with the parser of its table, and `cache_upsert` stores the
 * unchanged bytes, not a re-serialised form. A new table needs a case in each of the three
 * switches.
 */
#include "tarnel_app/managers/minecraft/VersionCache.hpp"

#include "pelmora/minecraft/VersionInfo.hpp"
#include "pelmora/modded/PartialVersionInfo.hpp"
#include "tarnel_repos/db/Tables.hpp"

namespace tarnel::minecraft {
namespace {

namespace vi = repos::db::version_info_cache;
namespace pv = repos::db::partial_version_info_cache;
namespace lw = repos::db::lwjgl_meta_cache;
namespace am = repos::db::assets_meta_cache;

// Copies by range, not as a C string, so zero bytes inside a document survive.
std::string text_of(const repos::Bytes& b) { return std::string(b.begin(), b.end()); }

// Keeps three outcomes apart: a failed query stays an error, a missing row becomes a successful
// empty optional, and a found row gives the bytes of the column `member` points to.
template <class Row>
Result<std::optional<std::string>> payload(Result<std::optional<Row>> row, repos::Bytes Row::*member) {
    if (!row.ok()) return std::move(row).error();
    if (!*row) return std::optional<std::string>{};
    return std::optional<std::string>(text_of((**row).*member));
}

// Drops the parsed value and keeps only whether parsing succeeded, which gives the four
// differently typed parsers one return type.
template <class T>
Result<void> read(Result<T> reading) {
    if (!reading.ok()) return std::move(reading).error();
    return ok();
}

// Whether `body` reads as the document `table` holds.
Result<void> reads_as_document(CacheTable table, std::string_view body) {
    switch (table) {
        case CacheTable::VersionInfo: return read(pelmora::read_version_info(body));
        case CacheTable::PartialVersionInfo: return read(pelmora::modded::read_partial_version_info(body));
        case CacheTable::LwjglMeta: return read(pelmora::read_library_group(body));
        case CacheTable::AssetsMeta: return read(pelmora::read_assets_index(body));
    }
    // Reached only by a value that is none of the enumerators.
    return Error::msg("unknown cache table");
}

}  // namespace

// `db` is held by reference across the awaits, so the caller must keep it alive until the task has
// finished; `id` is owned by the coroutine.
rt::Task<Result<std::optional<std::string>>> cache_find(const repos::DbClient& db, CacheTable table, std::string id) {
    switch (table) {
        case CacheTable::VersionInfo: {
            auto q = db.version_info_cache().find_unique(vi::id.equals(std::move(id)));
            co_return payload(co_await q.exec(), &vi::Data::version_info);
        }
        case CacheTable::PartialVersionInfo: {
            auto q = db.partial_version_info_cache().find_unique(pv::id.equals(std::move(id)));
            co_return payload(co_await q.exec(), &pv::Data::partial_version_info);
        }
        case CacheTable::LwjglMeta: {
            auto q = db.lwjgl_meta_cache().find_unique(lw::id.equals(std::move(id)));
            co_return payload(co_await q.exec(), &lw::Data::lwjgl);
        }
        case CacheTable::AssetsMeta: {
            auto q = db.assets_meta_cache().find_unique(am::id.equals(std::move(id)));
            co_return payload(co_await q.exec(), &am::Data::assets_index);
        }
    }
    // A tag outside the enumerators reads as a missing row, not as an error.
    co_return std::optional<std::string>{};
}

Result<ReadBody> ReadBody::read(CacheTable table, std::string bytes) {
    // The check looks at `bytes` through a view, so it has to finish before the string is moved
    // into the result.
    if (auto read = reads_as_document(table, bytes); !read.ok()) return std::move(read).error();
    return ReadBody(std::move(bytes));
}

rt::Task<Result<void>> cache_upsert(const repos::DbClient& db, CacheTable table, std::string id, ReadBody body) {
    const repos::Bytes bytes(body.bytes().begin(), body.bytes().end());
    // Stays a success unless the chosen upsert fails; what the upsert returns on success is
    // dropped.
    Result<void> done;
    switch (table) {
        case CacheTable::VersionInfo: {
            auto q = db.version_info_cache().upsert({.id = id, .version_info = bytes});
            auto r = co_await q.exec();
            if (!r.ok()) done = std::move(r).error();
            break;
        }
        case CacheTable::PartialVersionInfo: {
            auto q = db.partial_version_info_cache().upsert({.id = id, .partial_version_info = bytes});
            auto r = co_await q.exec();
            if (!r.ok()) done = std::move(r).error();
            break;
        }
        case CacheTable::LwjglMeta: {
            auto q = db.lwjgl_meta_cache().upsert({.id = id, .lwjgl = bytes});
            auto r = co_await q.exec();
            if (!r.ok()) done = std::move(r).error();
            break;
        }
        case CacheTable::AssetsMeta: {
            auto q = db.assets_meta_cache().upsert({.id = id, .assets_index = bytes});
            auto r = co_await q.exec();
            if (!r.ok()) done = std::move(r).error();
            break;
        }
    }
    co_return done;
}

}  // namespace tarnel::minecraft
