#include "tarnel_repos/db/Account.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::account::Actions DbClient::account() const { return db::account::Actions(*this); }

namespace db::account {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("Account");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) {
    d.uuid = TRY(in.get<std::string>("uuid"));
    d.username = TRY(in.get<std::string>("username"));
    d.access_token = TRY(in.get<std::optional<std::string>>("accessToken"));
    d.token_expires = TRY(in.get<std::optional<DateTime>>("tokenExpires"));
    d.ms_refresh_token = TRY(in.get<std::optional<std::string>>("msRefreshToken"));
    d.id_token = TRY(in.get<std::optional<std::string>>("idToken"));
    d.vxl_token = TRY(in.get<std::optional<std::string>>("vxlToken"));
    d.last_used = TRY(in.get<DateTime>("lastUsed"));
    d.skin_id = TRY(in.get<std::optional<std::string>>("skinId"));
    return {};
}

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("AppConfigurationActiveAccount")) return load.to_many<app_configuration::Tag>(rows, &Data::app_configuration_active_account);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string uuid, std::string username, DateTime last_used,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::account::uuid.set(std::move(uuid)),
                        db::account::username.set(std::move(username)),
                        db::account::last_used.set(std::move(last_used))});
}

}  // namespace db::account
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::account::Tag)
