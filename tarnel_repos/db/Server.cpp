#include "tarnel_repos/db/Server.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::server::Actions DbClient::server() const { return db::server::Actions(*this); }

namespace db::server {

TARNEL_DEFAULT_SPECIAL_MEMBERS(Data);

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("Server");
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
    d.index = TRY(in.get<std::int32_t>("index"));
    d.library_position = TRY(in.get<std::optional<std::int32_t>>("libraryPosition"));
    d.group_id = TRY(in.get<std::int32_t>("groupId"));
    d.server_type = TRY(in.get<std::string>("serverType"));
    d.game_version = TRY(in.get<std::string>("gameVersion"));
    d.port = TRY(in.get<std::int32_t>("port"));
    d.motd = TRY(in.get<std::string>("motd"));
    d.max_players = TRY(in.get<std::int32_t>("maxPlayers"));
    d.online_mode = TRY(in.get<bool>("onlineMode"));
    d.xmx = TRY(in.get<std::int32_t>("xmx"));
    d.xms = TRY(in.get<std::int32_t>("xms"));
    d.extra_java_args = TRY(in.get<std::string>("extraJavaArgs"));
    d.auto_restart = TRY(in.get<bool>("autoRestart"));
    d.date_created = TRY(in.get<DateTime>("dateCreated"));
    d.last_started = TRY(in.get<std::optional<DateTime>>("lastStarted"));
    d.provider_type = TRY(in.get<std::string>("providerType"));
    d.hosted_server_id = TRY(in.get<std::optional<std::string>>("hostedServerId"));
    d.icon_revision = TRY(in.get<std::optional<std::int32_t>>("iconRevision"));
    d.modloader_type = TRY(in.get<std::optional<std::string>>("modloaderType"));
    d.modloader_version = TRY(in.get<std::optional<std::string>>("modloaderVersion"));
    d.modpack_platform = TRY(in.get<std::optional<std::string>>("modpackPlatform"));
    d.modpack_project_id = TRY(in.get<std::optional<std::string>>("modpackProjectId"));
    d.modpack_file_id = TRY(in.get<std::optional<std::string>>("modpackFileId"));
    return {};
}

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("group")) return load.to_one<server_group::Tag>(rows, &Data::group);
    if (load.is("mods")) return load.to_many<server_mod_file_cache::Tag>(rows, &Data::mods);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string name, std::string shortpath, std::int32_t index, repos::UniqueWhereParam<db::server_group::Tag> group, std::string game_version,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::server::name.set(std::move(name)),
                        db::server::shortpath.set(std::move(shortpath)),
                        db::server::index.set(std::move(index)),
                        db::server::group.connect(std::move(group)),
                        db::server::game_version.set(std::move(game_version))});
}

}  // namespace db::server
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::server::Tag)
