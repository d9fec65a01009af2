#include "tarnel_repos/db/InstanceGroup.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::instance_group::Actions DbClient::instance_group() const { return db::instance_group::Actions(*this); }

namespace db::instance_group {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("InstanceGroup");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    RecordReader in(r, desc());
    Data d;
    d.id = TRY(in.get<std::int32_t>("id"));
    d.name = TRY(in.get<std::string>("name"));
    d.group_index = TRY(in.get<std::int32_t>("groupIndex"));
    d.library_position = TRY(in.get<std::optional<std::int32_t>>("libraryPosition"));
    d.instances = TRY(in.to_many<instance::Data>("instances", &instance::Tag::decode));
    return d;
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string name, std::int32_t group_index,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::instance_group::name.set(std::move(name)),
                        db::instance_group::group_index.set(std::move(group_index))});
}

}  // namespace db::instance_group
}  // namespace tarnel::repos
