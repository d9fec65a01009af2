#include "tarnel_repos/db/AssetsMetaCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/CacheTableImpl.hpp"

namespace tarnel::repos {

db::assets_meta_cache::Actions DbClient::assets_meta_cache() const { return db::assets_meta_cache::Actions(*this); }

template struct CacheTag<db::assets_meta_cache::Tag, db::assets_meta_cache::Data>;
template class CacheActions<db::assets_meta_cache::Tag>;

namespace db::assets_meta_cache {

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

}  // namespace db::assets_meta_cache
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::assets_meta_cache::Tag)
