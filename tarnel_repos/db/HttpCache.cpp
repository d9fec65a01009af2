#include "tarnel_repos/db/HttpCache.hpp"

#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

db::http_cache::Actions DbClient::http_cache() const { return db::http_cache::Actions(*this); }

namespace db::http_cache {

const TableDesc& Tag::desc() {
    static const TableDesc& t = table("HTTPCache");
    return t;
}

Result<Data> Tag::decode(const Record& r) {
    Data d;
    TRY(read(RecordReader(r, desc()), d));
    return d;
}

Result<void> Tag::read(const RecordReader& in, Data& d) {
    d.url = TRY(in.get<std::string>("url"));
    d.status_code = TRY(in.get<std::int32_t>("status_code"));
    d.data = TRY(in.get<Bytes>("data"));
    d.expires_at = TRY(in.get<std::optional<DateTime>>("expiresAt"));
    d.last_modified = TRY(in.get<std::optional<std::string>>("lastModified"));
    d.etag = TRY(in.get<std::optional<std::string>>("etag"));
    return {};
}

std::vector<std::string> Types::scalar_selections() { return Tag::desc().scalar_names(); }

Create<Tag> Actions::create(std::string url, std::int32_t status_code, Bytes data,
                            std::vector<SetParam> optional) const {
    return create_from(std::move(optional),
                       {db::http_cache::url.set(std::move(url)),
                        db::http_cache::status_code.set(status_code),
                        db::http_cache::data.set(std::move(data))});
}

}  // namespace db::http_cache
}  // namespace tarnel::repos

TARNEL_REPOS_INSTANTIATE_QUERIES(tarnel::repos::db::http_cache::Tag)
