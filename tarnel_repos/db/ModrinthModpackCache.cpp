/*
 * Binds the ModrinthModpackCache table to the shared cache-table code and tells whether a cached
 * row is still fresh.
 */
#include "tarnel_repos/db/ModrinthModpackCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/CacheTableImpl.hpp"

namespace tarnel::repos {

db::modrinth_modpack_cache::Actions DbClient::modrinth_modpack_cache() const { return db::modrinth_modpack_cache::Actions(*this); }

template struct CacheTag<db::modrinth_modpack_cache::Tag, db::modrinth_modpack_cache::Data>;
template class CacheActions<db::modrinth_modpack_cache::Tag>;

namespace db::modrinth_modpack_cache {

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("logoImage")) return load.to_one<db::modrinth_modpack_image_cache::Tag>(rows, &Data::logo_image);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

bool is_fresh(const Data& row, DateTime now) {
    using std::chrono::floor;
    using std::chrono::seconds;
    // Both times are cut to whole seconds before comparing. With updated_at at 0.9 s the limit is
    // 604800: a now of 604799.9 s counts as 604799 and is fresh, while 604800.0 s is not.
    return floor<seconds>(row.updated_at) + kFreshFor > floor<seconds>(now);
}

}  // namespace db::modrinth_modpack_cache
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::modrinth_modpack_cache::Tag)
