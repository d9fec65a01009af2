#include "tarnel_repos/db/ServerModFileCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::server_mod_file_cache::Actions DbClient::server_mod_file_cache() const { return db::server_mod_file_cache::Actions(*this); }

namespace db::server_mod_file_cache {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("ServerModFileCache");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    RecordReader in(r);
    Data d;
    d.id = TRY(in.get<std::string>("id"));
    d.last_updated_at = TRY(in.get<DateTime>("lastUpdatedAt"));
    d.server = TRY(in.to_one<server::Data>("server", &server::Tag::decode));
    d.server_id = TRY(in.get<std::int32_t>("serverId"));
    d.filename = TRY(in.get<std::string>("filename"));
    d.filesize = TRY(in.get<std::int32_t>("filesize"));
    d.enabled = TRY(in.get<bool>("enabled"));
    d.addon_type = TRY(in.get<std::string>("addonType"));
    d.metadata_id = TRY(in.get<std::string>("metadataId"));
    return d;
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(repos::UniqueWhereParam<db::server::Tag> server, std::string filename, std::int32_t filesize, bool enabled, std::string metadata_id,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::server_mod_file_cache::server.connect(std::move(server)),
                        db::server_mod_file_cache::filename.set(std::move(filename)),
                        db::server_mod_file_cache::filesize.set(std::move(filesize)),
                        db::server_mod_file_cache::enabled.set(std::move(enabled)),
                        db::server_mod_file_cache::metadata_id.set(std::move(metadata_id))});
}

}  // namespace db::server_mod_file_cache
}  // namespace tarnel::repos
