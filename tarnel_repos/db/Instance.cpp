#include "tarnel_repos/db/Instance.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::instance::Actions DbClient::instance() const { return db::instance::Actions(*this); }

namespace db::instance {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("Instance");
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
    d.shortpath = TRY(in.get<std::string>("shortpath"));
    d.favorite = TRY(in.get<bool>("favorite"));
    d.has_pack_update = TRY(in.get<bool>("hasPackUpdate"));
    d.index = TRY(in.get<std::int32_t>("index"));
    d.library_position = TRY(in.get<std::optional<std::int32_t>>("libraryPosition"));
    d.group_id = TRY(in.get<std::int32_t>("groupId"));
    return {};
}

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("group")) return load.to_one<instance_group::Tag>(rows, &Data::group);
    if (load.is("mods")) return load.to_many<mod_file_cache::Tag>(rows, &Data::mods);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string name, std::string shortpath, std::int32_t index, repos::UniqueWhereParam<db::instance_group::Tag> group,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::instance::name.set(std::move(name)),
                        db::instance::shortpath.set(std::move(shortpath)),
                        db::instance::index.set(std::move(index)),
                        db::instance::group.connect(std::move(group))});
}

}  // namespace db::instance
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::instance::Tag)
