/*
 * Gives the client its accessor for this table and compiles the table's tag, cache actions and
 * queries once, here.
 */
#include "tarnel_repos/db/VersionInfoCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/CacheTableImpl.hpp"

namespace tarnel::repos {

db::version_info_cache::Actions DbClient::version_info_cache() const { return db::version_info_cache::Actions(*this); }

// The member definitions come from CacheTableImpl.hpp; without these two lines their users would
// fail to link.
template struct CacheTag<db::version_info_cache::Tag, db::version_info_cache::Data>;
template class CacheActions<db::version_info_cache::Tag>;

namespace db::version_info_cache {

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

}  // namespace db::version_info_cache
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::version_info_cache::Tag)
