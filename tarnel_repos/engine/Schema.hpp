#pragma once
// The data model the query engine works from: per table its scalar fields (in
// schema order, with types and defaults), its unique keys and its relations.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_repos/sqlite/Value.hpp"

namespace tarnel::repos {

enum class ScalarType { String, Int, Boolean, DateTime, Bytes };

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
