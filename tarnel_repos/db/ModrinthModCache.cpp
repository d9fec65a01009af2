/*
 * Binds the ModrinthModCache table to the shared cache-table code and decides when its rows are
 * out of date, both for a row in memory and as a query filter over mod metadata.
 */
#include "tarnel_repos/db/ModrinthModCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/CacheTableImpl.hpp"

namespace tarnel::repos {

db::modrinth_mod_cache::Actions DbClient::modrinth_mod_cache() const { return db::modrinth_mod_cache::Actions(*this); }

template struct CacheTag<db::modrinth_mod_cache::Tag, db::modrinth_mod_cache::Data>;
template class CacheActions<db::modrinth_mod_cache::Tag>;

namespace db::modrinth_mod_cache {

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("logoImage")) return load.to_one<db::modrinth_mod_image_cache::Tag>(rows, &Data::logo_image);
    if (load.is("metadata")) return load.to_one<db::mod_metadata::Tag>(rows, &Data::metadata);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

// Strict comparison: a row exactly kFreshFor old is already stale. Keep it in step with the filter
// below.
bool is_fresh(const Data& row, DateTime now) { return row.cached_at > now - kFreshFor; }

repos::WhereParam<db::mod_metadata::Tag> missing_or_stale(DateTime now) {
    // Negating the fresh condition, instead of asking for an old cachedAt, is meant to take in
    // metadata with no modrinth row too.
    return db::mod_metadata::modrinth.is_not({cached_at.gt(now - kFreshFor)});
}

}  // namespace db::modrinth_mod_cache
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::modrinth_mod_cache::Tag)
