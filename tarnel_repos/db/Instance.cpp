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
    RecordReader in(r, desc());
    Data d;
    d.id = TRY(in.get<std::int32_t>("id"));
    d.name = TRY(in.get<std::string>("name"));
    d.shortpath = TRY(in.get<std::string>("shortpath"));
    d.favorite = TRY(in.get<bool>("favorite"));
    d.has_pack_update = TRY(in.get<bool>("hasPackUpdate"));
    d.index = TRY(in.get<std::int32_t>("index"));
    d.library_position = TRY(in.get<std::optional<std::int32_t>>("libraryPosition"));
    d.group = TRY(in.to_one<instance_group::Data>("group", &instance_group::Tag::decode));
    d.group_id = TRY(in.get<std::int32_t>("groupId"));
    d.mods = TRY(in.to_many<mod_file_cache::Data>("mods", &mod_file_cache::Tag::decode));
    return d;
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
