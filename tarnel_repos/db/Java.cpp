#include "tarnel_repos/db/Java.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::java::Actions DbClient::java() const { return db::java::Actions(*this); }

namespace db::java {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("Java");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) {
    d.id = TRY(in.get<std::string>("id"));
    d.path = TRY(in.get<std::string>("path"));
    d.major = TRY(in.get<std::int32_t>("major"));
    d.full_version = TRY(in.get<std::string>("fullVersion"));
    d.type = TRY(in.get<std::string>("type"));
    d.os = TRY(in.get<std::string>("os"));
    d.arch = TRY(in.get<std::string>("arch"));
    d.vendor = TRY(in.get<std::string>("vendor"));
    d.is_valid = TRY(in.get<bool>("isValid"));
    return {};
}

Result<void> Tag::attach(const RelationLoad& load, std::vector<Data>& rows) {
    if (load.is("JavaProfile")) return load.to_many<java_profile::Tag>(rows, &Data::java_profile);
    return load.unknown();
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string path, std::int32_t major, std::string full_version, std::string type, std::string os, std::string arch, std::string vendor,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::java::path.set(std::move(path)),
                        db::java::major.set(std::move(major)),
                        db::java::full_version.set(std::move(full_version)),
                        db::java::type.set(std::move(type)),
                        db::java::os.set(std::move(os)),
                        db::java::arch.set(std::move(arch)),
                        db::java::vendor.set(std::move(vendor))});
}

}  // namespace db::java
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::java::Tag)
