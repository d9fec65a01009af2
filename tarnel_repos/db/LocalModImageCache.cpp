/*
 * Binds the LocalModImageCache table to the shared cache-table code, adding only its one relation,
 * metadata, and the list of its scalar names.
 */
#include "tarnel_repos/db/LocalModImageCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/CacheTableImpl.hpp"

namespace tarnel::repos {

db::local_mod_image_cache::Actions DbClient::local_mod_image_cache() const { return db::local_mod_image_cache::Actions(*this); }

// Explicit instantiations emit the template members here, where CacheTableImpl.hpp is included,
// and they have to stand in a namespace enclosing the templates.
template struct CacheTag<db::local_mod_image_cache::Tag, db::local_mod_image_cache::Data>;
template class CacheActions<db::local_mod_image_cache::Tag>;

namespace db::local_mod_image_cache {

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("metadata")) return load.to_one<db::mod_metadata::Tag>(rows, &Data::metadata);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

}  // namespace db::local_mod_image_cache
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::local_mod_image_cache::Tag)
