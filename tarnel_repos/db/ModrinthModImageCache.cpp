/*
 * Binds the ModrinthModImageCache table to the shared cache-table code, with one relation of its
 * own.
 */
#include "tarnel_repos/db/ModrinthModImageCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/CacheTableImpl.hpp"

namespace tarnel::repos {

db::modrinth_mod_image_cache::Actions DbClient::modrinth_mod_image_cache() const { return db::modrinth_mod_image_cache::Actions(*this); }

template struct CacheTag<db::modrinth_mod_image_cache::Tag, db::modrinth_mod_image_cache::Data>;
template class CacheActions<db::modrinth_mod_image_cache::Tag>;

namespace db::modrinth_mod_image_cache {

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    // Despite its name, this relation leads to the ModrinthModCache row, not to ModMetadata;
    // reaching the latter takes a further step through that row's own metadata relation.
    if (load.is("metadata")) return load.to_one<db::modrinth_mod_cache::Tag>(rows, &Data::metadata);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

}  // namespace db::modrinth_mod_image_cache
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::modrinth_mod_image_cache::Tag)
