#include "tarnel_repos/db/CurseForgeModImageCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {

db::curse_forge_mod_image_cache::Actions DbClient::curse_forge_mod_image_cache() const { return db::curse_forge_mod_image_cache::Actions(*this); }

namespace db::curse_forge_mod_image_cache {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("CurseForgeModImageCache");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("metadata")) return load.to_one<db::curse_forge_mod_cache::Tag>(rows, &Data::metadata);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string url, repos::UniqueWhereParam<db::curse_forge_mod_cache::Tag> metadata,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::curse_forge_mod_image_cache::url.set(std::move(url)),
                        db::curse_forge_mod_image_cache::metadata.connect(std::move(metadata))});
}

Upsert<Tag> Actions::upsert(UniqueWhereParam where, std::string url,
                            repos::UniqueWhereParam<db::curse_forge_mod_cache::Tag> metadata,
                            std::vector<SetParam> optional, std::vector<SetParam> update) const {
    return upsert_from(std::move(where), std::move(optional),
                       {db::curse_forge_mod_image_cache::url.set(std::move(url)),
                        db::curse_forge_mod_image_cache::metadata.connect(std::move(metadata))},
                       std::move(update));
}

}  // namespace db::curse_forge_mod_image_cache
}  // namespace tarnel::repos
