/*
 * Turns a record, given as parallel lists of column names and values, into the assignments and
 * unique key the engine takes. writes() builds the full list for an insert, key() picks out the
 * key's values, and replacing() cuts the insert list down to what may change on an existing row.
 * Entry i of `columns` must belong to entry i of `values`. A name the table lacks is treated as a
 * programming error and aborts.
 */
#include "tarnel_repos/engine/CacheTable.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tarnel::repos::cache_table {
namespace {

[[noreturn]] void unknown(const TableDesc& t, const char* what, std::string_view name) {
    // A string_view need not end in a zero byte, so its length is passed along.
    std::fprintf(stderr, "table %s has no %s %.*s\n", t.name.c_str(), what, static_cast<int>(name.size()),
                 name.data());
    std::abort();
}

// Returns columns.size() when the name is absent; check for that before using it as an index.
std::size_t column_of(const std::vector<std::string>& columns, std::string_view name) {
    return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::vector<Assignment> writes(const TableDesc& t, const std::vector<std::string>& columns,
                               const std::vector<Value>& values) {
    std::vector<Assignment> out;
    std::vector<bool> taken(columns.size(), false);
    for (const auto& r : t.relations) {
        if (r.kind != RelationKind::ToOne || r.back) continue;
        UniqueKey target;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < r.local.size(); ++i) {
            const std::size_t c = column_of(columns, r.local[i]);
            // A missing or NULL column leaves `at` shorter than r.local, so the relation is
            // skipped below and its columns are written as plain values. For a two-column foreign
            // key with values (7, NULL), both are set directly.
            if (c == columns.size() || std::holds_alternative<std::monostate>(values[c])) break;
            at.push_back(c);
            target.fields.emplace_back(r.remote[i], values[c]);
        }
        if (at.size() != r.local.size()) continue;
        Assignment a;
        a.kind = Assignment::Kind::Connect;
        a.field = r.name;
        a.targets.push_back(std::move(target));
        out.push_back(std::move(a));
        // Keeps the loop below from also setting the columns this connection writes.
        for (const std::size_t c : at) taken[c] = true;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (taken[i]) continue;
        const FieldDesc* f = t.field(columns[i]);
        if (!f) unknown(t, "column", columns[i]);
        if (f->def == DefaultKind::UpdatedAt) continue;
        Assignment a;
        a.kind = Assignment::Kind::Set;
        a.field = columns[i];
        a.value = values[i];
        out.push_back(std::move(a));
    }
    return out;
}

UniqueKey key(const TableDesc& t, std::string_view key, const std::vector<std::string>& columns,
              const std::vector<Value>& values) {
    const auto desc = std::find_if(t.unique.begin(), t.unique.end(), [&](const auto& u) { return u.name == key; });
    if (desc == t.unique.end()) unknown(t, "unique key", key);
    UniqueKey out;
    for (const auto& f : desc->fields) {
        const std::size_t c = column_of(columns, f);
        if (c == columns.size()) unknown(t, "member for the key field", f);
        out.fields.emplace_back(f, values[c]);
    }
    return out;
}

std::vector<Assignment> replacing(const TableDesc& t, const UniqueKey& key, std::vector<Assignment> writes) {
    std::vector<std::string> fields;
    for (const auto& [f, v] : key.fields) fields.push_back(f);
    std::erase_if(writes, [&](const Assignment& a) {
        if (a.kind == Assignment::Kind::Set) return contains(fields, a.field);
        const RelationDesc* r = t.relation(a.field);
        // A connection is dropped only when all its local columns belong to the key; one that also
        // carries another column must stay, or that column would not be updated.
        return r && std::all_of(r->local.begin(), r->local.end(), [&](const auto& f) { return contains(fields, f); });
    });
    return writes;
}

}  // namespace tarnel::repos::cache_table
