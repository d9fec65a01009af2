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
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) {
    d.id = TRY(in.get<std::string>("id"));
    d.last_updated_at = TRY(in.get<DateTime>("lastUpdatedAt"));
    d.server_id = TRY(in.get<std::int32_t>("serverId"));
    d.filename = TRY(in.get<std::string>("filename"));
    d.filesize = TRY(in.get<std::int64_t>("filesize"));
    d.enabled = TRY(in.get<bool>("enabled"));
    d.addon_type = TRY(in.get<std::string>("addonType"));
    d.metadata_id = TRY(in.get<std::string>("metadataId"));
    return {};
}

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("server")) return load.to_one<db::server::Tag>(rows, &Data::server);
    if (load.is("metadata")) return load.to_one<db::mod_metadata::Tag>(rows, &Data::metadata);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(repos::UniqueWhereParam<db::server::Tag> server, std::string filename,
                            std::int64_t filesize, repos::UniqueWhereParam<db::mod_metadata::Tag> metadata,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::server_mod_file_cache::server.connect(std::move(server)),
                        db::server_mod_file_cache::filename.set(std::move(filename)),
                        db::server_mod_file_cache::filesize.set(std::move(filesize)),
                        db::server_mod_file_cache::metadata.connect(std::move(metadata))});
}

Upsert<Tag> Actions::upsert(UniqueWhereParam where, repos::UniqueWhereParam<db::server::Tag> server,
                            std::string filename, std::int64_t filesize,
                            repos::UniqueWhereParam<db::mod_metadata::Tag> metadata, std::vector<SetParam> optional,
                            std::vector<SetParam> update) const {
    return upsert_from(std::move(where), std::move(optional),
                       {db::server_mod_file_cache::server.connect(std::move(server)),
                        db::server_mod_file_cache::filename.set(std::move(filename)),
                        db::server_mod_file_cache::filesize.set(std::move(filesize)),
                        db::server_mod_file_cache::metadata.connect(std::move(metadata))},
                       std::move(update));
}

}  // namespace db::server_mod_file_cache
}  // namespace tarnel::repos
