/*
 * Maps the JavaProfile table onto its record type. A fetched row goes through decode and read into
 * a Data, attach later fills the java relation for a whole batch of rows, and create turns typed
 * arguments into column assignments.
 */
#include "tarnel_repos/db/JavaProfile.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::java_profile::Actions DbClient::java_profile() const { return db::java_profile::Actions(*this); }

namespace db::java_profile {

const TableDesc& Tag::desc() {
    // Looked up on the first call only; the static reference then serves every later call.
    static const TableDesc& t = table("JavaProfile");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) {
    d.name = TRY(in.get<std::string>("name"));
    d.is_system_profile = TRY(in.get<bool>("isSystemProfile"));
    // A profile may point at no Java, so a null javaId stays an empty optional.
    d.java_id = TRY(in.get<std::optional<std::string>>("javaId"));
    return {};
}

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("java")) return load.to_one<java::Tag>(rows, &Data::java);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string name,
                            std::vector<SetParam> optional) const {
    // The field is qualified because the parameter name hides it here.
    return create_from(std::move(optional),
                       {db::java_profile::name.set(std::move(name))});
}

}  // namespace db::java_profile
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::java_profile::Tag)
