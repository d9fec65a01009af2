#include "tarnel_repos/db/FrontendPreference.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::frontend_preference::Actions DbClient::frontend_preference() const { return db::frontend_preference::Actions(*this); }

namespace db::frontend_preference {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("FrontendPreference");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) {
    d.key = TRY(in.get<std::string>("key"));
    d.value = TRY(in.get<std::string>("value"));
    d.updated_at = TRY(in.get<DateTime>("updatedAt"));
    return {};
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string key, std::string value,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::frontend_preference::key.set(std::move(key)),
                        db::frontend_preference::value.set(std::move(value))});
}

Upsert<Tag> Actions::upsert(UniqueWhereParam where, std::string key, std::string value, std::vector<SetParam> optional,
                            std::vector<SetParam> update) const {
    return upsert_from(std::move(where), std::move(optional), {db::frontend_preference::key.set(std::move(key)), db::frontend_preference::value.set(std::move(value))}, std::move(update));
}

}  // namespace db::frontend_preference
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::frontend_preference::Tag)
