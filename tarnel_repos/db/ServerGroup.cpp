#include "tarnel_repos/db/ServerGroup.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::server_group::Actions DbClient::server_group() const { return db::server_group::Actions(*this); }

namespace db::server_group {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("ServerGroup");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) {
    d.id = TRY(in.get<std::int32_t>("id"));
    d.name = TRY(in.get<std::string>("name"));
    d.group_index = TRY(in.get<std::int32_t>("groupIndex"));
    d.library_position = TRY(in.get<std::optional<std::int32_t>>("libraryPosition"));
    return {};
}

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("servers")) return load.to_many<server::Tag>(rows, &Data::servers);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string name, std::int32_t group_index,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::server_group::name.set(std::move(name)),
                        db::server_group::group_index.set(std::move(group_index))});
}

}  // namespace db::server_group
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::server_group::Tag)
