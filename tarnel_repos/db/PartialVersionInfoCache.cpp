#include "tarnel_repos/db/PartialVersionInfoCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {

db::partial_version_info_cache::Actions DbClient::partial_version_info_cache() const { return db::partial_version_info_cache::Actions(*this); }

namespace db::partial_version_info_cache {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("PartialVersionInfoCache");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string id, Bytes partial_version_info, std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::partial_version_info_cache::id.set(std::move(id)),
                        db::partial_version_info_cache::partial_version_info.set(std::move(partial_version_info))});
}

Upsert<Tag> Actions::upsert(UniqueWhereParam where, std::string id, Bytes partial_version_info,
                            std::vector<SetParam> optional, std::vector<SetParam> update) const {
    return upsert_from(std::move(where), std::move(optional),
                       {db::partial_version_info_cache::id.set(std::move(id)),
                        db::partial_version_info_cache::partial_version_info.set(std::move(partial_version_info))},
                       std::move(update));
}

}  // namespace db::partial_version_info_cache
}  // namespace tarnel::repos
