/*
 * Maps the ModMetadata table onto its record type and builds new rows for it. Scalars are read
 * straight from the row, while the five relations stay unset until attach is called with a load
 * for one of them. The modloaders column is a single text, which encode_modloaders produces from a
 * list of names.
 */
#include "tarnel_repos/db/ModMetadata.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::mod_metadata::Actions DbClient::mod_metadata() const { return db::mod_metadata::Actions(*this); }

namespace db::mod_metadata {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("ModMetadata");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    // A failed column leaves through TRY, so a partly filled d is dropped and never reaches the
    // caller.
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) {
    // The template argument has to agree with the member in Data: the optional columns are those
    // that may be null.
    d.id = TRY(in.get<std::string>("id"));
    d.last_updated_at = TRY(in.get<DateTime>("lastUpdatedAt"));
    d.murmur2 = TRY(in.get<std::int32_t>("murmur2"));
    d.sha512 = TRY(in.get<Bytes>("sha512"));
    d.sha1 = TRY(in.get<Bytes>("sha1"));
    d.name = TRY(in.get<std::optional<std::string>>("name"));
    d.modid = TRY(in.get<std::optional<std::string>>("modid"));
    d.version = TRY(in.get<std::optional<std::string>>("version"));
    d.description = TRY(in.get<std::optional<std::string>>("description"));
    d.authors = TRY(in.get<std::optional<std::string>>("authors"));
    d.modloaders = TRY(in.get<std::string>("modloaders"));
    return {};
}

// One call handles one relation for all the rows. The names are the schema's camelCase ones, and a
// name that matches none ends in load.unknown().
Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("logoImage")) return load.to_one<db::local_mod_image_cache::Tag>(rows, &Data::logo_image);
    if (load.is("curseforge")) return load.to_one<db::curse_forge_mod_cache::Tag>(rows, &Data::curseforge);
    if (load.is("modrinth")) return load.to_one<db::modrinth_mod_cache::Tag>(rows, &Data::modrinth);
    if (load.is("cachedFiles")) return load.to_many<db::mod_file_cache::Tag>(rows, &Data::cached_files);
    if (load.is("serverCachedFiles")) return load.to_many<db::server_mod_file_cache::Tag>(rows, &Data::server_cached_files);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

// The lastUpdatedAt column is not among the required arguments, so a caller who wants to set it
// passes the assignment in optional.
Create<Tag> Actions::create(std::string id, std::int32_t murmur2, Bytes sha512, Bytes sha1, std::string modloaders,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::mod_metadata::id.set(std::move(id)),
                        db::mod_metadata::murmur2.set(std::move(murmur2)),
                        db::mod_metadata::sha512.set(std::move(sha512)),
                        db::mod_metadata::sha1.set(std::move(sha1)),
                        db::mod_metadata::modloaders.set(std::move(modloaders))});
}

std::string encode_modloaders(const std::vector<std::string>& loaders) {
    std::string out;
    for (const auto& l : loaders) {
        // The comma goes in before a name once out holds text, so none trails: "forge" is added
        // bare, then "fabric" makes "forge,fabric". Order and duplicates are kept as given.
        if (!out.empty()) out += ',';
        out += l;
    }
    return out;
}

}  // namespace db::mod_metadata
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::mod_metadata::Tag)
