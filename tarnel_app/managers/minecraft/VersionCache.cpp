#include "tarnel_app/managers/minecraft/VersionCache.hpp"

namespace tarnel::minecraft_meta {
namespace {

struct TableSql {
    const char* find;
    const char* upsert;
};

TableSql sql(CacheTable table) {
    switch (table) {
        case CacheTable::VersionInfo:
            return {R"(SELECT "versionInfo" FROM "VersionInfoCache" WHERE "id" = ?)",
                    R"(INSERT INTO "VersionInfoCache" ("id", "versionInfo") VALUES (?, ?) ON CONFLICT ("id") )"
                    R"(DO UPDATE SET "versionInfo" = excluded."versionInfo", "lastUpdatedAt" = CURRENT_TIMESTAMP)"};
        case CacheTable::PartialVersionInfo:
            return {R"(SELECT "partialVersionInfo" FROM "PartialVersionInfoCache" WHERE "id" = ?)",
                    R"(INSERT INTO "PartialVersionInfoCache" ("id", "partialVersionInfo") VALUES (?, ?) )"
                    R"(ON CONFLICT ("id") DO UPDATE SET "partialVersionInfo" = excluded."partialVersionInfo", )"
                    R"("lastUpdatedAt" = CURRENT_TIMESTAMP)"};
        case CacheTable::LwjglMeta:
            return {R"(SELECT "lwjgl" FROM "LwjglMetaCache" WHERE "id" = ?)",
                    R"(INSERT INTO "LwjglMetaCache" ("id", "lwjgl") VALUES (?, ?) ON CONFLICT ("id") )"
                    R"(DO UPDATE SET "lwjgl" = excluded."lwjgl", "lastUpdatedAt" = CURRENT_TIMESTAMP)"};
        case CacheTable::AssetsMeta:
            return {R"(SELECT "assetsIndex" FROM "AssetsMetaCache" WHERE "id" = ?)",
                    R"(INSERT INTO "AssetsMetaCache" ("id", "assetsIndex") VALUES (?, ?) ON CONFLICT ("id") )"
                    R"(DO UPDATE SET "assetsIndex" = excluded."assetsIndex", "lastUpdatedAt" = CURRENT_TIMESTAMP)"};
    }
    return {};
}

}  // namespace

rt::Task<Result<std::optional<std::string>>> cache_find(const repos::DbClient& db, CacheTable table, std::string id) {
    std::vector<repos::Value> params;
    params.emplace_back(std::move(id));
    auto rows = co_await db._raw_query(sql(table).find, std::move(params));
    if (!rows.ok()) co_return std::move(rows).error();
    if (rows->empty() || rows->front().values.empty()) co_return std::optional<std::string>{};
    const repos::Value& v = rows->front().values.front();
    if (const auto* b = std::get_if<repos::Bytes>(&v)) co_return std::optional<std::string>(std::string(b->begin(), b->end()));
    if (const auto* s = std::get_if<std::string>(&v)) co_return std::optional<std::string>(*s);
    co_return std::optional<std::string>(std::string());
}

rt::Task<Result<void>> cache_upsert(const repos::DbClient& db, CacheTable table, std::string id, std::string body) {
    repos::Bytes bytes(body.begin(), body.end());
    std::vector<repos::Value> params;
    params.emplace_back(std::move(id));
    params.emplace_back(std::move(bytes));
    auto done = co_await db._raw_execute(sql(table).upsert, std::move(params));
    if (!done.ok()) co_return std::move(done).error();
    co_return Result<void>{};
}

}  // namespace tarnel::minecraft_meta
