#include "tarnel_repos/db/CurseForgeModImageCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/CacheTableImpl.hpp"

namespace tarnel::repos {

db::curse_forge_mod_image_cache::Actions DbClient::curse_forge_mod_image_cache() const { return db::curse_forge_mod_image_cache::Actions(*this); }

template struct CacheTag<db::curse_forge_mod_image_cache::Tag, db::curse_forge_mod_image_cache::Data>;
template class CacheActions<db::curse_forge_mod_image_cache::Tag>;

namespace db::curse_forge_mod_image_cache {

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("metadata")) return load.to_one<db::curse_forge_mod_cache::Tag>(rows, &Data::metadata);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

}  // namespace db::curse_forge_mod_image_cache
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::curse_forge_mod_image_cache::Tag)
