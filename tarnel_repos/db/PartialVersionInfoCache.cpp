/*
 * Binds the PartialVersionInfoCache table to the shared cache-table code; it has no relations, so
 * the scalar columns make up the whole record.
 */
#include "tarnel_repos/db/PartialVersionInfoCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/CacheTableImpl.hpp"

namespace tarnel::repos {

db::partial_version_info_cache::Actions DbClient::partial_version_info_cache() const { return db::partial_version_info_cache::Actions(*this); }

// Data is named in full because these lines stand outside the table's own namespace.
template struct CacheTag<db::partial_version_info_cache::Tag, db::partial_version_info_cache::Data>;
template class CacheActions<db::partial_version_info_cache::Tag>;

namespace db::partial_version_info_cache {

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

}  // namespace db::partial_version_info_cache
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::partial_version_info_cache::Tag)
