#include "tarnel_repos/db/AppConfiguration.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {

db::app_configuration::Actions DbClient::app_configuration() const { return db::app_configuration::Actions(*this); }

namespace db::app_configuration {

TARNEL_DEFAULT_SPECIAL_MEMBERS(Data);

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("AppConfiguration");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("activeAccountUuidData")) return load.to_one<account::Tag>(rows, &Data::active_account_uuid_data);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string release_channel, std::int32_t xmx,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::app_configuration::release_channel.set(std::move(release_channel)),
                        db::app_configuration::xmx.set(std::move(xmx))});
}

}  // namespace db::app_configuration
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::app_configuration::Tag)
