#include "tarnel_repos/db/CurseForgeModpackImageCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {

db::curse_forge_modpack_image_cache::Actions DbClient::curse_forge_modpack_image_cache() const { return db::curse_forge_modpack_image_cache::Actions(*this); }

namespace db::curse_forge_modpack_image_cache {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("CurseForgeModpackImageCache");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("CurseForgeModpackCache")) return load.to_one<db::curse_forge_modpack_cache::Tag>(rows, &Data::curse_forge_modpack_cache);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string url,
                            repos::UniqueWhereParam<db::curse_forge_modpack_cache::Tag> curse_forge_modpack_cache,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::curse_forge_modpack_image_cache::url.set(std::move(url)),
                        db::curse_forge_modpack_image_cache::curse_forge_modpack_cache.connect(std::move(curse_forge_modpack_cache))});
}

Upsert<Tag> Actions::upsert(UniqueWhereParam where, std::string url,
                            repos::UniqueWhereParam<db::curse_forge_modpack_cache::Tag> curse_forge_modpack_cache,
                            std::vector<SetParam> optional, std::vector<SetParam> update) const {
    return upsert_from(std::move(where), std::move(optional),
                       {db::curse_forge_modpack_image_cache::url.set(std::move(url)),
                        db::curse_forge_modpack_image_cache::curse_forge_modpack_cache.connect(std::move(curse_forge_modpack_cache))},
                       std::move(update));
}

}  // namespace db::curse_forge_modpack_image_cache
}  // namespace tarnel::repos
