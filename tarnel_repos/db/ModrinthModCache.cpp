#include "tarnel_repos/db/ModrinthModCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {

db::modrinth_mod_cache::Actions DbClient::modrinth_mod_cache() const { return db::modrinth_mod_cache::Actions(*this); }

namespace db::modrinth_mod_cache {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("ModrinthModCache");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("logoImage")) return load.to_one<db::modrinth_mod_image_cache::Tag>(rows, &Data::logo_image);
    if (load.is("metadata")) return load.to_one<db::mod_metadata::Tag>(rows, &Data::metadata);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string sha512, std::string project_id, std::string version_id, std::string title,
                            std::string version, std::string urlslug, std::string description, std::string authors,
                            std::int32_t release_type, std::string update_paths, std::string filename,
                            std::string file_url, DateTime cached_at,
                            repos::UniqueWhereParam<db::mod_metadata::Tag> metadata,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::modrinth_mod_cache::sha512.set(std::move(sha512)),
                        db::modrinth_mod_cache::project_id.set(std::move(project_id)),
                        db::modrinth_mod_cache::version_id.set(std::move(version_id)),
                        db::modrinth_mod_cache::title.set(std::move(title)),
                        db::modrinth_mod_cache::version.set(std::move(version)),
                        db::modrinth_mod_cache::urlslug.set(std::move(urlslug)),
                        db::modrinth_mod_cache::description.set(std::move(description)),
                        db::modrinth_mod_cache::authors.set(std::move(authors)),
                        db::modrinth_mod_cache::release_type.set(std::move(release_type)),
                        db::modrinth_mod_cache::update_paths.set(std::move(update_paths)),
                        db::modrinth_mod_cache::filename.set(std::move(filename)),
                        db::modrinth_mod_cache::file_url.set(std::move(file_url)),
                        db::modrinth_mod_cache::cached_at.set(std::move(cached_at)),
                        db::modrinth_mod_cache::metadata.connect(std::move(metadata))});
}

Upsert<Tag> Actions::upsert(UniqueWhereParam where, std::string sha512, std::string project_id,
                            std::string version_id, std::string title, std::string version, std::string urlslug,
                            std::string description, std::string authors, std::int32_t release_type,
                            std::string update_paths, std::string filename, std::string file_url, DateTime cached_at,
                            repos::UniqueWhereParam<db::mod_metadata::Tag> metadata, std::vector<SetParam> optional,
                            std::vector<SetParam> update) const {
    return upsert_from(std::move(where), std::move(optional),
                       {db::modrinth_mod_cache::sha512.set(std::move(sha512)),
                        db::modrinth_mod_cache::project_id.set(std::move(project_id)),
                        db::modrinth_mod_cache::version_id.set(std::move(version_id)),
                        db::modrinth_mod_cache::title.set(std::move(title)),
                        db::modrinth_mod_cache::version.set(std::move(version)),
                        db::modrinth_mod_cache::urlslug.set(std::move(urlslug)),
                        db::modrinth_mod_cache::description.set(std::move(description)),
                        db::modrinth_mod_cache::authors.set(std::move(authors)),
                        db::modrinth_mod_cache::release_type.set(std::move(release_type)),
                        db::modrinth_mod_cache::update_paths.set(std::move(update_paths)),
                        db::modrinth_mod_cache::filename.set(std::move(filename)),
                        db::modrinth_mod_cache::file_url.set(std::move(file_url)),
                        db::modrinth_mod_cache::cached_at.set(std::move(cached_at)),
                        db::modrinth_mod_cache::metadata.connect(std::move(metadata))},
                       std::move(update));
}

bool is_fresh(const Data& row, DateTime now) { return row.cached_at > now - kFreshFor; }

repos::WhereParam<db::mod_metadata::Tag> missing_or_stale(DateTime now) {
    return db::mod_metadata::modrinth.is_not({cached_at.gt(now - kFreshFor)});
}

}  // namespace db::modrinth_mod_cache
}  // namespace tarnel::repos
