#include "tarnel_repos/db/CurseForgeModCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {

db::curse_forge_mod_cache::Actions DbClient::curse_forge_mod_cache() const { return db::curse_forge_mod_cache::Actions(*this); }

namespace db::curse_forge_mod_cache {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("CurseForgeModCache");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("logoImage")) return load.to_one<db::curse_forge_mod_image_cache::Tag>(rows, &Data::logo_image);
    if (load.is("metadata")) return load.to_one<db::mod_metadata::Tag>(rows, &Data::metadata);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::int32_t murmur2, std::int32_t project_id, std::int32_t file_id, std::string name,
                            std::string version, std::string urlslug, std::string summary, std::string authors,
                            std::int32_t release_type, std::string update_paths, DateTime cached_at,
                            repos::UniqueWhereParam<db::mod_metadata::Tag> metadata,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::curse_forge_mod_cache::murmur2.set(std::move(murmur2)),
                        db::curse_forge_mod_cache::project_id.set(std::move(project_id)),
                        db::curse_forge_mod_cache::file_id.set(std::move(file_id)),
                        db::curse_forge_mod_cache::name.set(std::move(name)),
                        db::curse_forge_mod_cache::version.set(std::move(version)),
                        db::curse_forge_mod_cache::urlslug.set(std::move(urlslug)),
                        db::curse_forge_mod_cache::summary.set(std::move(summary)),
                        db::curse_forge_mod_cache::authors.set(std::move(authors)),
                        db::curse_forge_mod_cache::release_type.set(std::move(release_type)),
                        db::curse_forge_mod_cache::update_paths.set(std::move(update_paths)),
                        db::curse_forge_mod_cache::cached_at.set(std::move(cached_at)),
                        db::curse_forge_mod_cache::metadata.connect(std::move(metadata))});
}

Upsert<Tag> Actions::upsert(UniqueWhereParam where, std::int32_t murmur2, std::int32_t project_id,
                            std::int32_t file_id, std::string name, std::string version, std::string urlslug,
                            std::string summary, std::string authors, std::int32_t release_type,
                            std::string update_paths, DateTime cached_at,
                            repos::UniqueWhereParam<db::mod_metadata::Tag> metadata, std::vector<SetParam> optional,
                            std::vector<SetParam> update) const {
    return upsert_from(std::move(where), std::move(optional),
                       {db::curse_forge_mod_cache::murmur2.set(std::move(murmur2)),
                        db::curse_forge_mod_cache::project_id.set(std::move(project_id)),
                        db::curse_forge_mod_cache::file_id.set(std::move(file_id)),
                        db::curse_forge_mod_cache::name.set(std::move(name)),
                        db::curse_forge_mod_cache::version.set(std::move(version)),
                        db::curse_forge_mod_cache::urlslug.set(std::move(urlslug)),
                        db::curse_forge_mod_cache::summary.set(std::move(summary)),
                        db::curse_forge_mod_cache::authors.set(std::move(authors)),
                        db::curse_forge_mod_cache::release_type.set(std::move(release_type)),
                        db::curse_forge_mod_cache::update_paths.set(std::move(update_paths)),
                        db::curse_forge_mod_cache::cached_at.set(std::move(cached_at)),
                        db::curse_forge_mod_cache::metadata.connect(std::move(metadata))},
                       std::move(update));
}

bool is_fresh(const Data& row, DateTime now) { return row.cached_at > now - kFreshFor; }

repos::WhereParam<db::mod_metadata::Tag> missing_or_stale(DateTime now) {
    return db::mod_metadata::curseforge.is_not({cached_at.gt(now - kFreshFor)});
}

}  // namespace db::curse_forge_mod_cache
}  // namespace tarnel::repos
