#include "tarnel_repos/db/LwjglMetaCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {

db::lwjgl_meta_cache::Actions DbClient::lwjgl_meta_cache() const { return db::lwjgl_meta_cache::Actions(*this); }

namespace db::lwjgl_meta_cache {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("LwjglMetaCache");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string id, Bytes lwjgl, std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::lwjgl_meta_cache::id.set(std::move(id)),
                        db::lwjgl_meta_cache::lwjgl.set(std::move(lwjgl))});
}

Upsert<Tag> Actions::upsert(UniqueWhereParam where, std::string id, Bytes lwjgl, std::vector<SetParam> optional,
                            std::vector<SetParam> update) const {
    return upsert_from(std::move(where), std::move(optional),
                       {db::lwjgl_meta_cache::id.set(std::move(id)),
                        db::lwjgl_meta_cache::lwjgl.set(std::move(lwjgl))},
                       std::move(update));
}

}  // namespace db::lwjgl_meta_cache
}  // namespace tarnel::repos
