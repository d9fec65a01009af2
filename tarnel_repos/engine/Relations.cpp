// Loading related records (WithParam) and the record helpers.
#include <algorithm>
#include <functional>
#include <unordered_map>

#include "tarnel_repos/engine/Engine.hpp"
#include "tarnel_repos/engine/QueryError.hpp"
#include "tarnel_repos/engine/SqlWriter.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos {

// Each condition keeps the default op, Equals, so only the kind, field and value need setting.
std::vector<Condition> UniqueKey::to_conditions() const {
    std::vector<Condition> out;
    for (const auto& [f, v] : fields) {
        Condition c;
        c.kind = Condition::Kind::Field;
        c.field = f;
        c.value = v;
        out.push_back(std::move(c));
    }
    return out;
}

// Returns null for an absent name, but a pointer to a null Value for a stored NULL. The pointer
// leads into `values` and lasts only while that vector is unchanged.
const Value* Record::get(std::string_view name) const {
    if (!names) return nullptr;
    for (size_t i = 0; i < names->size() && i < values.size(); ++i)
        if ((*names)[i] == name) return &values[i];
    return nullptr;
}

const LoadedRelation* Record::relation(std::string_view name) const {
    for (const auto& r : relations)
        if (r.name == name) return &r;
    return nullptr;
}

namespace engine {
namespace {

// Bounds the bound parameters of one statement: a two-column key binds up to 1000, plus those of
// the filter.
constexpr size_t kChunk = 500;  // keys per IN list

using Key = std::vector<Value>;

// Only integers and strings add their content; other types add just their variant index. Equal
// keys still hash alike, and the map's equality check separates those that collide.
struct KeyHash {
    size_t operator()(const Key& k) const {
        size_t h = 0;
        for (const auto& v : k) {
            size_t x = v.index();
            if (const auto* i = std::get_if<std::int64_t>(&v)) x ^= std::hash<std::int64_t>{}(*i);
            if (const auto* s = std::get_if<std::string>(&v)) x ^= std::hash<std::string>{}(*s);
            h = h * 31 + x;
        }
        return h;
    }
};

// Gives no key when a part is NULL or its column is absent, since a NULL key refers to no row. The
// parts follow the order of `fields`, so local and remote lists must pair up by position.
std::optional<Key> key_of(const Record& rec, const std::vector<std::string>& fields) {
    Key k;
    for (const auto& f : fields) {
        const Value* v = rec.get(f);
        if (!v || is_null(*v)) return std::nullopt;
        k.push_back(*v);
    }
    return k;
}

// Rows of `target` whose `remote` key is one of `keys`, filtered and ordered.
Result<std::vector<Record>> fetch_related(Connection& c, const TableDesc& target, const std::vector<std::string>& remote,
                                          const std::vector<Key>& keys, const Include& inc) {
    std::vector<Record> out;
    // The keys are distinct, so all rows for one key come from the same chunk and keep their SQL
    // order, although the joined result is not ordered across chunks.
    for (size_t start = 0; start < keys.size(); start += kChunk) {
        const size_t end = std::min(keys.size(), start + kChunk);
        SqlWriter w;
        const std::string a = w.new_alias();
        w.sql = "SELECT " + target.select_list() + " FROM " + quote_ident(target.name) + " AS " + a + " WHERE ";
        if (remote.size() == 1) {
            w.sql += a + "." + quote_ident(remote[0]) + " IN (";
            for (size_t i = start; i < end; ++i) {
                w.sql += i == start ? "?" : ", ?";
                w.params.push_back(keys[i][0]);
            }
            w.sql += ')';
        } else {
            // The outer parentheses keep the OR terms together; without them the filter's AND
            // would bind to the last key only. Two keys give ((a = ? AND b = ?) OR (a = ? AND b =
            // ?)).
            w.sql += '(';
            for (size_t i = start; i < end; ++i) {
                w.sql += i == start ? "(" : " OR (";
                for (size_t j = 0; j < remote.size(); ++j) {
                    w.sql += (j ? " AND " : "") + a + "." + quote_ident(remote[j]) + " = ?";
                    w.params.push_back(keys[i][j]);
                }
                w.sql += ')';
            }
            w.sql += ')';
        }
        if (!inc.where.empty()) {
            w.sql += " AND ";
            if (auto r = w.where(target, a, inc.where); !r.ok()) return std::move(r).error();
        }
        std::vector<Ordering> order = inc.order;
        // The primary key breaks ties, so paging by cursor, skip and take sees a stable order.
        for (const auto& pk : target.primary_key()) order.push_back({pk, true});
        if (auto r = w.order_by(target, a, order); !r.ok()) return std::move(r).error();
        auto rows = read_rows(c, w.sql, w.params, target.names());
        if (!rows.ok()) return rows;
        for (auto& r : *rows) out.push_back(std::move(r));
    }
    return out;
}

// Cursor, skip and take of a nested list, applied to one parent's rows.
void page(std::vector<Record>& rows, const Include& inc) {
    size_t from = 0;
    if (inc.cursor) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const Record& rec) {
            for (const auto& [f, v] : inc.cursor->fields) {
                const Value* got = rec.get(f);
                if (!got || *got != v) return false;
            }
            return true;
        });
        // The cursor row itself is included. If no row matches, this is rows.size() and the list
        // ends up empty. With 5 rows, the cursor at index 2, skip 1 and take 1, `from` becomes 3
        // and just the row at index 3 remains.
        from = static_cast<size_t>(it - rows.begin());
    }
    from += static_cast<size_t>(std::max<std::int64_t>(inc.skip.value_or(0), 0));
    if (from >= rows.size()) {
        rows.clear();
        return;
    }
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(from));
    // A negative take counts as 0 and empties the list, as a negative skip counts as 0 above.
    if (inc.take && static_cast<size_t>(std::max<std::int64_t>(*inc.take, 0)) < rows.size())
        rows.resize(static_cast<size_t>(std::max<std::int64_t>(*inc.take, 0)));
}

}  // namespace

// Collects the distinct keys of all parents, fetches their related rows in chunks instead of once
// per parent, groups the rows by key and hands each parent its group. The parents must carry the
// relation's local columns, or they get an empty list.
Result<void> load_relations(Connection& c, const TableDesc& t, std::vector<Record>& records,
                            const std::vector<Include>& with) {
    if (records.empty()) return {};
    for (const auto& inc : with) {
        const RelationDesc* r = t.relation(inc.relation);
        if (!r)
            return QueryError::execute(std::nullopt,
                                       "Unknown relation `" + inc.relation + "` on model `" + t.name + "`");
        const TableDesc& target = table(r->target);

        std::unordered_map<Key, size_t, KeyHash> key_index;
        std::vector<Key> keys;
        // SIZE_MAX marks a parent without a key, which still receives an empty relation below.
        std::vector<size_t> parent_key(records.size(), SIZE_MAX);  // index into keys, per record
        std::vector<size_t> uses;
        for (size_t i = 0; i < records.size(); ++i) {
            auto k = key_of(records[i], r->local);
            if (!k) continue;
            // Parents with equal keys share one entry: local keys 7, 9, 7 give keys {7, 9},
            // parent_key {0, 1, 0} and uses {2, 1}.
            auto [it, inserted] = key_index.emplace(*k, keys.size());
            if (inserted) {
                keys.push_back(std::move(*k));
                uses.push_back(0);
            }
            parent_key[i] = it->second;
            ++uses[it->second];
        }
        Include filter = inc;
        if (r->kind == RelationKind::ToOne) filter.where.clear();
        auto rows = keys.empty() ? Result<std::vector<Record>>(std::vector<Record>{})
                                 : fetch_related(c, target, r->remote, keys, filter);
        if (!rows.ok()) return std::move(rows).error();

        std::vector<std::vector<Record>> grouped(keys.size());
        for (auto& row : *rows) {
            auto k = key_of(row, r->remote);
            if (!k) continue;
            auto it = key_index.find(*k);
            // Values compare by type as well as content, so a row that SQL matched more loosely
            // can lack an entry here and is dropped.
            if (it == key_index.end()) continue;
            // A to-one relation keeps the first row in fetch order.
            if (r->kind == RelationKind::ToOne && !grouped[it->second].empty()) continue;
            grouped[it->second].push_back(std::move(row));
        }
        // Paging has to follow the grouping, because a LIMIT in the shared query would count the
        // rows of all parents together.
        if (r->kind == RelationKind::ToMany)
            for (auto& g : grouped) page(g, inc);

        // Nested relations, loaded once over every related record.
        if (!inc.nested.empty()) {
            // Flattens the groups so that the recursion runs once per level; `sizes` records where
            // to cut. Groups of 2, 0 and 3 rows become 5 records and are split back by position,
            // which relies on the recursive call keeping their order and number.
            std::vector<Record> all;
            std::vector<size_t> sizes;
            for (auto& g : grouped) {
                sizes.push_back(g.size());
                for (auto& rec : g) all.push_back(std::move(rec));
            }
            if (auto res = load_relations(c, target, all, inc.nested); !res.ok()) return res;
            size_t pos = 0;
            for (size_t i = 0; i < grouped.size(); ++i) {
                grouped[i].clear();
                for (size_t j = 0; j < sizes[i]; ++j) grouped[i].push_back(std::move(all[pos++]));
            }
        }

        for (size_t i = 0; i < records.size(); ++i) {
            LoadedRelation loaded{inc.relation, {}};
            // With uses at 2, the first parent copies the group and the second, bringing the count
            // to 0, moves it. Moving earlier would leave later parents with nothing.
            if (const size_t k = parent_key[i]; k != SIZE_MAX) {
                // The last parent with this key takes the rows; earlier ones get copies.
                loaded.rows = --uses[k] == 0 ? std::move(grouped[k]) : grouped[k];
            }
            records[i].relations.push_back(std::move(loaded));
        }
    }
    return {};
}

}  // namespace engine
}  // namespace tarnel::repos
