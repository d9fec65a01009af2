/*
 * Binds the LwjglMetaCache table to the shared cache-table code; the table has no attach of its
 * own here, just the instantiations, the client accessor and the scalar names.
 */
#include "tarnel_repos/db/LwjglMetaCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/CacheTableImpl.hpp"

namespace tarnel::repos {

db::lwjgl_meta_cache::Actions DbClient::lwjgl_meta_cache() const { return db::lwjgl_meta_cache::Actions(*this); }

template struct CacheTag<db::lwjgl_meta_cache::Tag, db::lwjgl_meta_cache::Data>;
template class CacheActions<db::lwjgl_meta_cache::Tag>;

namespace db::lwjgl_meta_cache {

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

}  // namespace db::lwjgl_meta_cache
}  // namespace tarnel::repos

// Stands outside all namespaces, hence the fully qualified Tag.
TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::lwjgl_meta_cache::Tag)
