#include "tarnel_repos/db/Skin.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::skin::Actions DbClient::skin() const { return db::skin::Actions(*this); }

namespace db::skin {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("Skin");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) {
    d.id = TRY(in.get<std::string>("id"));
    d.skin = TRY(in.get<Bytes>("skin"));
    return {};
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string id, Bytes skin,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::skin::id.set(std::move(id)),
                        db::skin::skin.set(std::move(skin))});
}

}  // namespace db::skin
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::skin::Tag)
