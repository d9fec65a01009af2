#include "tarnel_repos/db/CurseForgeModpackCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/ReadMembers.hpp"

namespace tarnel::repos {

db::curse_forge_modpack_cache::Actions DbClient::curse_forge_modpack_cache() const { return db::curse_forge_modpack_cache::Actions(*this); }

namespace db::curse_forge_modpack_cache {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("CurseForgeModpackCache");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) { return read_members(in, d); }

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("logoImage")) return load.to_one<db::curse_forge_modpack_image_cache::Tag>(rows, &Data::logo_image);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::int32_t project_id, std::int32_t file_id, std::string modpack_name,
                            std::string version_name, std::string url_slug, std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::curse_forge_modpack_cache::project_id.set(std::move(project_id)),
                        db::curse_forge_modpack_cache::file_id.set(std::move(file_id)),
                        db::curse_forge_modpack_cache::modpack_name.set(std::move(modpack_name)),
                        db::curse_forge_modpack_cache::version_name.set(std::move(version_name)),
                        db::curse_forge_modpack_cache::url_slug.set(std::move(url_slug))});
}

Upsert<Tag> Actions::upsert(UniqueWhereParam where, std::int32_t project_id, std::int32_t file_id,
                            std::string modpack_name, std::string version_name, std::string url_slug,
                            std::vector<SetParam> optional, std::vector<SetParam> update) const {
    return upsert_from(std::move(where), std::move(optional),
                       {db::curse_forge_modpack_cache::project_id.set(std::move(project_id)),
                        db::curse_forge_modpack_cache::file_id.set(std::move(file_id)),
                        db::curse_forge_modpack_cache::modpack_name.set(std::move(modpack_name)),
                        db::curse_forge_modpack_cache::version_name.set(std::move(version_name)),
                        db::curse_forge_modpack_cache::url_slug.set(std::move(url_slug))},
                       std::move(update));
}

bool is_fresh(const Data& row, DateTime now) {
    using std::chrono::floor;
    using std::chrono::seconds;
    return floor<seconds>(row.updated_at) + kFreshFor > floor<seconds>(now);
}

}  // namespace db::curse_forge_modpack_cache
}  // namespace tarnel::repos
