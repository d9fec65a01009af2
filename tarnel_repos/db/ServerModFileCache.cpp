#include "tarnel_repos/db/ServerModFileCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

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

Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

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

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::server_mod_file_cache::Tag)
