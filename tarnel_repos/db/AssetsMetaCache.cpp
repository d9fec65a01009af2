#include "tarnel_repos/db/AssetsMetaCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {

db::assets_meta_cache::Actions DbClient::assets_meta_cache() const { return db::assets_meta_cache::Actions(*this); }

namespace db::assets_meta_cache {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("AssetsMetaCache");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string id, Bytes assets_index, std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::assets_meta_cache::id.set(std::move(id)),
                        db::assets_meta_cache::assets_index.set(std::move(assets_index))});
}

Upsert<Tag> Actions::upsert(UniqueWhereParam where, std::string id, Bytes assets_index,
                            std::vector<SetParam> optional, std::vector<SetParam> update) const {
    return upsert_from(std::move(where), std::move(optional),
                       {db::assets_meta_cache::id.set(std::move(id)),
                        db::assets_meta_cache::assets_index.set(std::move(assets_index))},
                       std::move(update));
}

}  // namespace db::assets_meta_cache
}  // namespace tarnel::repos
