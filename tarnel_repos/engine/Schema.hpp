#pragma once
// The data model the query engine works from: per table its scalar fields (in
// schema order, with types and defaults), its unique keys and its relations,
// and what each stored value must be to mean what its column means (see
// FieldDesc::damage), with what a damaged one reads as.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_repos/sqlite/Value.hpp"

namespace tarnel::repos {

class Connection;

// Int is a 32-bit integer unless its field is `wide`.
enum class ScalarType { String, Int, Boolean, DateTime, Bytes };

// How much of a text or byte value a read takes; a longer value is damaged.
// Short: names, words, ids, keys, versions, paths (64 KiB: an instance's name
// may be that long). Long: descriptions, tokens, commands, addresses, lists
// (1 MiB). Document: cached documents and images (16 MiB: the largest the
// service stores is an 8 MiB icon). Text columns are Short and byte columns
// Document unless the schema says otherwise.
enum class ReadCap { ByType, Short, Long, Document };
std::size_t cap_bytes(ReadCap cap);

// The value a damaged one is repaired to at start-up where the schema knows a
// sound one that depends on other rows (the default group); nothing when
// there is none, and the row is left out.
using SoundValue = Result<std::optional<Value>> (*)(Connection&);

// Defaults the engine applies on create (literal, new UUID, current time), and
// the write-time default applied on every create and update.
enum class DefaultKind { None, Literal, Uuid, Now, UpdatedAt, Autoincrement };

struct FieldDesc {
    std::string name;
    ScalarType type;
    bool optional = false;
    DefaultKind def = DefaultKind::None;
    Value literal{};
    // The row means nothing without this field: it has no default to read
    // when damaged. Set for keys, generated ids and the foreign keys of
    // required relations by TableDesc::finish, and by the schema for values
    // that nothing can stand in for (a hash, a cached document).
    bool essential = false;
    bool wide = false;  // an Int of 64 bits
    ReadCap cap = ReadCap::ByType;
    // An enumerated text: the words it may hold (compared ignoring ASCII
    // case when `any_case`). A required one reads as its first word when damaged.
    std::vector<std::string> words;
    bool any_case = false;
    // A default computed when read (the heap size of this machine).
    Value (*computed)() = nullptr;
    // Repairs a damaged or dangling value at start-up (see SoundValue).
    SoundValue sound = nullptr;
    // The folder of the library (under the runtime folder) whose entries this
    // column names: its value is judged as a folder name
    // (rt_path::folder_name_problem: one plain name, of bytes that need not be
    // UTF-8), and a damaged one is repaired to the one entry no row names,
    // when exactly one row and one entry are left so (RepairDamage.hpp).
    std::string folder_in;
    // The column names one entry of a folder that a row's owner joins to it
    // (a content file of an instance or a server): a text that is no folder
    // name (rt_path::folder_name_problem) is damaged, as one that is not
    // UTF-8 is. A folder_in column is judged so too.
    bool one_name = false;

    // Why `v` cannot be read as this column's meaning: a NULL in a required
    // column, another type than the column's (an integer past 32 bits for a
    // narrow Int, a time the clock cannot hold), a text that is not UTF-8, a
    // text or bytes past the read cap, a word outside `words`. Nothing when
    // it can; for a folder column, a text that is no folder name instead of
    // one that is not UTF-8, and for a `one_name` column, either. Every reader
    // of a table's row, and the start-up repair, judge by this.
    std::optional<std::string> damage(const ValueRef& v) const { return damage(v, nullptr); }
    // As damage; a time column's value that is not damaged is decoded into
    // `*time` (when given), which the judgement decodes anyway.
    std::optional<std::string> damage(const ValueRef& v, DateTime* time) const;
    // What a damaged value reads as: the literal default, NULL for an
    // optional field, the first word of an enumerated one, the computed
    // default, the current time for a time stamped on write, otherwise the
    // type's zero (0, false, an empty text or byte string). Nothing for an
    // essential field.
    std::optional<Value> read_default() const;
};

enum class RelationKind { ToOne, ToMany };

// The join of a relation is `this.local[i] = target.remote[i]`: for a to-one
// relation `local` holds the foreign-key fields, for a to-many relation the
// referenced key of this table and `remote` the foreign key of the other side.
struct RelationDesc {
    std::string name;
    std::string target;
    RelationKind kind;
    bool optional = false;  // to-one only: the foreign key may be NULL
    // to-one only: the foreign key lives on the other table (the back side of a
    // one-to-one relation); such a relation can be loaded and filtered, not connected.
    bool back = false;
    std::vector<std::string> local;
    std::vector<std::string> remote;
};

struct UniqueKeyDesc {
    std::string name;  // "id", "shortpath", "instanceId_filename"
    std::vector<std::string> fields;
};

struct TableDesc {
    TableDesc(std::string n, std::vector<FieldDesc> f, std::vector<UniqueKeyDesc> u, std::vector<RelationDesc> r)
        : name(std::move(n)), fields(std::move(f)), unique(std::move(u)), relations(std::move(r)) {}

    std::string name;
    std::vector<FieldDesc> fields;
    std::vector<UniqueKeyDesc> unique;  // the primary key first
    std::vector<RelationDesc> relations;
    // The table holds one row, under the literal default of its primary key.
    bool singleton = false;
    // A boolean field that tells the row is up to date with what it was
    // derived from: a row whose value was repaired to (or read as) its
    // default is marked (or reads) false here, so that its owner derives it
    // again (a Java is probed again). Its row's decoder reads it last.
    std::string refreshed_by;

    const FieldDesc* field(std::string_view n) const;
    const RelationDesc* relation(std::string_view n) const;
    const std::vector<std::string>& primary_key() const { return unique.front().fields; }
    // Scalar field names in schema order.
    const std::vector<std::string>& scalar_names() const { return scalars_; }
    // `"a", "b", ...` for SELECT / RETURNING.
    const std::string& select_list() const { return select_; }
    const std::shared_ptr<const std::vector<std::string>>& names() const { return names_; }
    // No name is in names() twice.
    bool unique_names() const { return unique_names_; }

    void finish();  // fills the derived members and marks the essential fields

private:
    std::vector<std::string> scalars_;
    std::string select_;
    std::shared_ptr<const std::vector<std::string>> names_;
    bool unique_names_ = false;
};

// The table named `name` (model name, e.g. "Instance"); aborts on an unknown name.
const TableDesc& table(std::string_view name);
// Every table of the data model, in schema order.
const std::vector<TableDesc>& all_tables();

std::string quote_ident(std::string_view name);

}  // namespace tarnel::repos
