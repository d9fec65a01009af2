#include "tarnel_repos/db/CurseForgeModpackCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/CacheTableImpl.hpp"

namespace tarnel::repos {

db::curse_forge_modpack_cache::Actions DbClient::curse_forge_modpack_cache() const { return db::curse_forge_modpack_cache::Actions(*this); }

template struct CacheTag<db::curse_forge_modpack_cache::Tag, db::curse_forge_modpack_cache::Data>;
template class CacheActions<db::curse_forge_modpack_cache::Tag>;

namespace db::curse_forge_modpack_cache {

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("logoImage")) return load.to_one<db::curse_forge_modpack_image_cache::Tag>(rows, &Data::logo_image);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

bool is_fresh(const Data& row, DateTime now) {
    using std::chrono::floor;
    using std::chrono::seconds;
    return floor<seconds>(row.updated_at) + kFreshFor > floor<seconds>(now);
}

}  // namespace db::curse_forge_modpack_cache
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::curse_forge_modpack_cache::Tag)
