#pragma once
// One template for the cache tables: a table module is its record (a struct
// described with BOOST_DESCRIBE_STRUCT, one member per column, named like the
// column in snake_case), its table's name and the unique key its writes go by:
//
//   struct Data { std::int32_t project_id = 0; std::string url; std::optional<Bytes> data; };
//   BOOST_DESCRIBE_STRUCT(Data, (), (project_id, url, data))
//   struct Tag : CacheTag<Tag, Data> {
//       static constexpr std::string_view name = "SomeImageCache";   // the model name
//       static constexpr std::string_view key = "projectId";         // a unique key of the table
//   };
//   class Actions : public CacheActions<Tag> { using CacheActions::CacheActions; };
//
// and in its source, beside its DbClient accessor:
//
//   template struct CacheTag<db::some_image_cache::Tag, db::some_image_cache::Data>;
//   template class CacheActions<db::some_image_cache::Tag>;
//
// Reading goes through read_members (the one reader of a row: a damaged value
// reads as its column's default, a damaged essential one leaves the row out).
// A write sets every member's column from the record, its value bound, except:
//   - a column the schema stamps on every write (an `updatedAt`): the engine
//     writes the time;
//   - the columns of a to-one relation the table holds (its foreign key): when
//     none of them is NULL they connect the related row that has these values,
//     so a write whose related row is missing fails as not found and writes
//     nothing; otherwise they are written as they are.
// create(row) inserts the record; upsert(row) replaces the row of the
// record's key with the record (every column written but the key's), or
// inserts it; upsert(row, update) inserts the record, or applies only `update`
// to the row of its key. Finding, updating, counting and deleting are
// TableActions'. The schema itself (CREATE TABLE) is the migrations'.

#include <string>
#include <string_view>
#include <vector>

#include "tarnel_repos/engine/Actions.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"

namespace tarnel::repos {

// The tag of a cache table (T of the typed queries); Self names the table and its key.
template <class Self, class D>
struct CacheTag {
    using Data = D;
    static const TableDesc& desc();
    static Result<D> decode(const Record& r);
    // Reads the row `in` reads into `d`, its relations not loaded.
    static Result<void> read(const RecordReader& in, D& d);
};

template <class T>
class CacheActions : public TableActions<T> {
public:
    using TableActions<T>::TableActions;
    using Data = typename T::Data;

    // The key the table's writes go by (T::key), with `row`'s values.
    static UniqueWhereParam<T> key_of(const Data& row);
    Create<T> create(Data row) const;
    Upsert<T> upsert(Data row) const;
    Upsert<T> upsert(Data row, std::vector<SetParam<T>> update) const;
};

namespace cache_table {

// The assignments that write `values` (of the columns `columns`) as a row of `t`
// (see above). Aborts on a column `t` does not have.
std::vector<Assignment> writes(const TableDesc& t, const std::vector<std::string>& columns,
                               const std::vector<Value>& values);
// The unique key `key` of `t` with its fields' values among `values`. Aborts on
// a key `t` does not have, or one whose fields are not all among `columns`.
UniqueKey key(const TableDesc& t, std::string_view key, const std::vector<std::string>& columns,
              const std::vector<Value>& values);
// `writes` without those that set a field of `key`: a replacement of the row.
std::vector<Assignment> replacing(const TableDesc& t, const UniqueKey& key, std::vector<Assignment> writes);

}  // namespace cache_table
}  // namespace tarnel::repos
