#include "tarnel_repos/db/LocalModImageCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {

db::local_mod_image_cache::Actions DbClient::local_mod_image_cache() const { return db::local_mod_image_cache::Actions(*this); }

namespace db::local_mod_image_cache {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("LocalModImageCache");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("metadata")) return load.to_one<db::mod_metadata::Tag>(rows, &Data::metadata);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(Bytes data, repos::UniqueWhereParam<db::mod_metadata::Tag> metadata,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::local_mod_image_cache::data.set(std::move(data)),
                        db::local_mod_image_cache::metadata.connect(std::move(metadata))});
}

}  // namespace db::local_mod_image_cache
}  // namespace tarnel::repos
