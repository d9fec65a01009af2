/*
 * Builds SQL for the untyped queries and runs it on one connection, with values travelling as
 * bound parameters beside the text. The usual path is a `SqlWriter` that collects text and
 * parameters, then `read_rows` for statements that return records or `execute` for those that
 * return a number. Assignments split by where the foreign key lives: scalar and to-one writes
 * become columns of the row itself, while to-many writes update the target table after the parent
 * row is there. `create`, `update` and `upsert` run inside `atomically`, so a failing relation
 * write also takes back the row write before it.
 */
#include "tarnel_repos/engine/Engine.hpp"

#include <algorithm>
#include <map>

#include "tarnel_repos/engine/QueryError.hpp"
#include "tarnel_repos/engine/RowScan.hpp"
#include "tarnel_repos/engine/SqlWriter.hpp"
#include "tarnel_repos/engine/Uuid.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos {

// Gives one Field condition per key column, so a key over two columns yields two conditions that
// must both hold. `op` is not set here and keeps the default of `Condition`.
std::vector<Condition> UniqueKey::to_conditions() const {
    std::vector<Condition> out;
    out.reserve(fields.size());
    for (const auto& [f, v] : fields) {
        Condition c;
        c.kind = Condition::Kind::Field;
        c.field = f;
        c.value = v;
        out.push_back(std::move(c));
    }
    return out;
}

// Linear search by column name. nullptr means that the record has no such column, which differs
// from a column holding NULL. With duplicate names the first one wins, and the pointer refers into
// this record, so it must not outlive it or a change to `values`.
const Value* Record::get(std::string_view name) const {
    if (!names) return nullptr;
    // Bounded by both lengths, so a record with fewer values than names ends the search instead of
    // reading past `values`.
    for (size_t i = 0; i < names->size() && i < values.size(); ++i)
        if ((*names)[i] == name) return &values[i];
    return nullptr;
}

}  // namespace tarnel::repos

namespace tarnel::repos::engine {
namespace {

// Converts errors reported by the connection, so callers get the same error type as for the
// failures raised here.
Error as_query_error(const Error& e) { return QueryError::from_error(e); }

std::int64_t now_millis() { return to_millis(std::chrono::system_clock::now()); }

Error unknown_field(const TableDesc& t, const std::string& name) {
    return QueryError::execute(std::nullopt, "Unknown field `" + name + "` on model `" + t.name + "`");
}

// Key values of `rec` for `fields`.
Result<std::vector<Value>> key_of(const TableDesc& t, const Record& rec, const std::vector<std::string>& fields) {
    // The result has the order of `fields`; callers pair it by index with another column list, so
    // the order must be kept.
    std::vector<Value> out;
    for (const auto& f : fields) {
        const Value* v = rec.get(f);
        if (!v) return unknown_field(t, f);
        out.push_back(*v);
    }
    return out;
}

// Pairs column i with value i, so `values` needs at least as many entries as `fields`.
std::vector<Condition> key_conditions(const std::vector<std::string>& fields, const std::vector<Value>& values) {
    std::vector<Condition> out;
    for (size_t i = 0; i < fields.size(); ++i) {
        Condition c;
        c.kind = Condition::Kind::Field;
        c.field = fields[i];
        c.value = values[i];
        out.push_back(std::move(c));
    }
    return out;
}

// Looks up the record that `key` selects in `target` and returns its `fields`.
Result<std::vector<Value>> lookup(Connection& c, const TableDesc& target, const UniqueKey& key,
                                  const std::vector<std::string>& fields, const std::string& relation) {
    // The key given for the target need not be the column that the foreign key refers to, so the
    // referenced columns are read from the row. This also proves that the row exists before
    // anything points at it.
    SqlWriter w;
    const std::string a = w.new_alias();
    w.sql = "SELECT ";
    for (size_t i = 0; i < fields.size(); ++i) w.sql += (i ? ", " : "") + a + "." + quote_ident(fields[i]);
    w.sql += " FROM " + quote_ident(target.name) + " AS " + a + " WHERE ";
    if (auto r = w.where(target, a, key.to_conditions()); !r.ok()) return std::move(r).error();
    w.sql += " LIMIT 1";
    auto rows = c.query(w.sql, w.params);
    if (!rows.ok()) return as_query_error(rows.error());
    if (rows->empty())
        return QueryError::not_found("No '" + target.name + "' record was found for a nested connect on relation '" +
                                     relation + "' (required but not found)");
    return std::move(rows->front());
}

// Writes of a to-many relation, applied once the parent row exists.
Result<void> apply_to_many(Connection& c, const TableDesc& t, const Record& parent, const Assignment& a) {
    // Not checked for null: callers first ask `is_to_many_write`, which is true only for a known
    // to-many relation.
    const RelationDesc* r = t.relation(a.field);
    const TableDesc& target = table(r->target);
    // `parent` must hold the local key columns. Both callers pass a row read with the table's full
    // select list.
    auto parent_key = key_of(t, parent, r->local);
    if (!parent_key.ok()) return std::move(parent_key).error();

    // Updates the foreign key columns of the target rows that match `where`: to the parent's key
    // when `to_parent` is set, else to NULL. `must_match` turns zero changed rows into a not-found
    // error.
    auto set_fk = [&](const std::vector<Condition>& where, bool to_parent, bool must_match) -> Result<void> {
        SqlWriter w;
        const std::string al = w.new_alias();
        w.sql = "UPDATE " + quote_ident(target.name) + " AS " + al + " SET ";
        for (size_t i = 0; i < r->remote.size(); ++i) {
            w.sql += (i ? ", " : "") + quote_ident(r->remote[i]) + " = ";
            if (to_parent) {
                w.sql += "?";
                // Placeholders are positional, so the SET values have to be pushed before `where`
                // adds its own parameters below.
                w.params.push_back((*parent_key)[i]);
            } else {
                w.sql += "NULL";
            }
        }
        w.sql += " WHERE ";
        if (auto res = w.where(target, al, where); !res.ok()) return res;
        auto n = c.execute(w.sql, w.params);
        if (!n.ok()) return as_query_error(n.error());
        if (must_match && *n == 0)
            return QueryError::not_found("No '" + target.name + "' record was found for a nested " +
                                         (to_parent ? "connect" : "disconnect") + " on relation '" + r->name +
                                         "' (required but not found)");
        return {};
    };
    // Selects the rows that currently point at this parent.
    auto related = key_conditions(r->remote, *parent_key);
    // Detaching comes before connecting, since the reverse order would also clear the new links.
    // If parent 1 has children 4 and 5 and the targets are 5 and 6, then 4 and 5 are cleared
    // first, and 5 and 6 get key 1 afterwards. With no targets, all children end up detached. A
    // parent without children is no error here.
    if (a.kind == Assignment::Kind::SetRelated) {
        if (auto res = set_fk(related, false, false); !res.ok()) return res;
    }
    for (const auto& target_key : a.targets) {
        auto where = target_key.to_conditions();
        // A disconnect is narrowed to rows of this parent, so naming another parent's child leaves
        // that child alone. It then changes no row, which is accepted.
        if (a.kind == Assignment::Kind::Disconnect) where.insert(where.end(), related.begin(), related.end());
        bool connect = a.kind != Assignment::Kind::Disconnect;
        // A connect has to hit a row, but does not ask whether that row already belongs to another
        // parent; if it does, the row moves to this one.
        if (auto res = set_fk(where, connect, connect); !res.ok()) return res;
    }
    return {};
}

bool is_to_many_write(const TableDesc& t, const Assignment& a) {
    // An unknown relation name gives false as well, so it falls through to `to_one_write`, which
    // reports it.
    const RelationDesc* r = t.relation(a.field);
    return r && r->kind == RelationKind::ToMany;
}

// Resolves a to-one connect / disconnect into foreign-key values.
Result<std::vector<std::pair<std::string, Value>>> to_one_write(Connection& c, const TableDesc& t,
                                                                const Assignment& a) {
    const RelationDesc* r = t.relation(a.field);
    if (!r) return unknown_field(t, a.field);
    // The foreign key columns are in the other table for such a relation, so no column of this row
    // could hold the link.
    if (r->back)
        return QueryError::execute(std::nullopt, "Relation `" + r->name + "` of `" + t.name +
                                                     "` cannot be connected from this side");
    std::vector<std::pair<std::string, Value>> out;
    // Disconnecting needs no lookup: each local key column is set to NULL, and a NOT NULL column
    // makes the statement fail.
    if (a.kind == Assignment::Kind::Disconnect) {
        for (const auto& f : r->local) out.emplace_back(f, std::monostate{});
        return out;
    }
    if (a.targets.size() != 1) return QueryError::execute(std::nullopt, "A to-one connect names one record");
    auto values = lookup(c, table(r->target), a.targets.front(), r->remote, r->name);
    if (!values.ok()) return std::move(values).error();
    // `lookup` returns the values in the order of `remote`, so entry i belongs to local column i.
    // If the one remote column of the found row holds 7, the one local column is assigned 7.
    for (size_t i = 0; i < r->local.size(); ++i) out.emplace_back(r->local[i], (*values)[i]);
    return out;
}

// Meant for the four number kinds only. The default branch stands for Divide, so a kind added
// later would silently divide unless it gets its own case.
const char* number_op(Assignment::Kind k) {
    switch (k) {
        case Assignment::Kind::Increment: return " + ";
        case Assignment::Kind::Decrement: return " - ";
        case Assignment::Kind::Multiply: return " * ";
        default: return " / ";
    }
}

// The SET list of an update; false when nothing is assigned.
Result<bool> write_set_list(Connection& c, const TableDesc& t, const std::vector<Assignment>& set, SqlWriter& w,
                            bool allow_relations) {
    // Remembers the written columns, so that the automatic timestamp below does not override an
    // explicit value.
    std::vector<std::string> assigned;
    bool any = false;
    // Appends one `column = expression` to the statement. A caller that passes a `?` must push the
    // matching parameter right after, or text and parameters get out of step.
    auto add = [&](const std::string& field, const std::string& expr) {
        w.sql += (any ? ", " : "") + quote_ident(field) + " = " + expr;
        assigned.push_back(field);
        any = true;
    };
    for (const auto& a : set) {
        using K = Assignment::Kind;
        if (a.kind == K::Connect || a.kind == K::Disconnect || a.kind == K::SetRelated) {
            if (is_to_many_write(t, a)) {
                if (!allow_relations)
                    return QueryError::execute(std::nullopt, "Relation writes are not allowed in update_many");
                // Leaves no trace in the SET list; `update` applies it once it has the row. A set
                // made only of to-many writes can therefore return false.
                continue;
            }
            // The lookup runs here, before the statement being built. In `update_many` it runs
            // once and all matching rows get the same key values.
            auto fk = to_one_write(c, t, a);
            if (!fk.ok()) return std::move(fk).error();
            for (auto& [f, v] : *fk) {
                add(f, "?");
                w.params.push_back(std::move(v));
            }
            continue;
        }
        if (!t.field(a.field)) return unknown_field(t, a.field);
        if (a.kind == K::Set) {
            add(a.field, "?");
        } else {
            // The database computes the new value from the stored one, so no prior read is needed.
            // An increment of `index` by 2 becomes `index = index + ?` with 2 bound, and a row
            // holding 5 ends at 7.
            add(a.field, quote_ident(a.field) + number_op(a.kind) + "?");
        }
        w.params.push_back(a.value);
    }
    // Refreshes the update timestamps that the caller did not assign. On a table with such a field
    // the list is never empty, so even an empty `set` writes the row.
    for (const auto& f : t.fields) {
        if (f.def != DefaultKind::UpdatedAt) continue;
        if (std::find(assigned.begin(), assigned.end(), f.name) != assigned.end()) continue;
        add(f.name, "?");
        w.params.push_back(now_millis());
    }
    return any;
}

}  // namespace

// The returned flag must reach `end_step` or `undo_step` unchanged, as it decides between
// transaction and savepoint commands. On an error nothing was opened and nothing needs undoing.
Result<bool> begin_step(Connection& c) {
    if (!c.in_transaction()) {
        if (auto r = begin_write(c); !r.ok()) return std::move(r).error();
        return true;
    }
    // Nested steps share this name. SQLite resolves a savepoint name to the most recent match, so
    // an inner step releases or rolls back its own savepoint and not the outer one.
    if (auto r = c.exec("SAVEPOINT engine_write"); !r.ok()) return as_query_error(r.error());
    return false;
}
// A failed COMMIT can leave the transaction open, which is why `atomically` calls `undo_step`
// after an error from here.
Result<void> end_step(Connection& c, bool own) {
    auto r = c.exec(own ? "COMMIT" : "RELEASE engine_write");
    if (!r.ok()) return as_query_error(r.error());
    return {};
}
// ROLLBACK TO reverts the changes but keeps the savepoint on the stack, so a RELEASE has to follow
// it. Results are dropped because the caller already has the error to report.
void undo_step(Connection& c, bool own) {
    if (own) {
        rollback(c);
        return;
    }
    (void)c.exec("ROLLBACK TO engine_write");
    (void)c.exec("RELEASE engine_write");
}

Result<void> begin_write(Connection& c) {
    auto r = c.exec("BEGIN IMMEDIATE");
    if (!r.ok()) return as_query_error(r.error());
    return {};
}
Result<void> begin_read(Connection& c) {
    // A plain BEGIN is deferred in SQLite: the snapshot is taken at the first read, not at this
    // statement.
    auto r = c.exec("BEGIN");
    if (!r.ok()) return as_query_error(r.error());
    return {};
}
Result<void> commit(Connection& c) {
    auto r = c.exec("COMMIT");
    if (!r.ok()) return as_query_error(r.error());
    return {};
}
void rollback(Connection& c) {
    // SQLite ends the transaction by itself on some errors, and a ROLLBACK without one would fail.
    if (c.in_transaction()) (void)c.exec("ROLLBACK");
}

Result<std::vector<Record>> read_rows(Connection& c, const std::string& sql, const std::vector<Value>& params,
                                      const std::shared_ptr<const std::vector<std::string>>& names) {
    auto st = c.prepare(sql);
    if (!st.ok()) return as_query_error(st.error());
    if (auto b = st->bind_all(params); !b.ok()) return as_query_error(b.error());
    std::vector<Record> out;
    std::shared_ptr<const std::vector<std::string>> cols = names;
    // Depends on the column names alone, so the first row settles it for the rest.
    std::optional<bool> unique;  // of the names, once per result
    for (;;) {
        auto more = st->step();
        if (!more.ok()) return as_query_error(more.error());
        if (!*more) break;
        const int n = st->column_count();
        // Without given names they are taken from the first row and then shared by all records of
        // the result. An empty result never gets here.
        if (!cols) {
            std::vector<std::string> v;
            for (int i = 0; i < n; ++i) v.push_back(st->column_name(i));
            cols = std::make_shared<const std::vector<std::string>>(std::move(v));
        }
        if (!unique) {
            // Sorting views brings equal names together and leaves `cols` in column order. The
            // names id, title, id sort to id, id, title, so the neighbours match and `unique`
            // becomes false.
            std::vector<std::string_view> sorted(cols->begin(), cols->end());
            std::sort(sorted.begin(), sorted.end());
            unique = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
        }
        Record r;
        r.names = cols;
        r.unique_names = *unique;
        r.values.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) r.values.push_back(st->column(i));
        out.push_back(std::move(r));
    }
    return out;
}

Result<std::vector<Record>> find_many(Connection& c, const TableDesc& t, const FindArgs& args) {
    // Refused rather than ignored, so a caller does not take missing relations for empty ones.
    if (!args.with.empty())
        return QueryError::execute(std::nullopt, "Relations of `" + t.name + "` are loaded by the typed queries");
    auto scan = RowScan::find(c, t, args);
    if (!scan.ok()) return std::move(scan).error();
    std::vector<Record> out;
    for (;;) {
        auto more = scan->next();
        if (!more.ok()) return std::move(more).error();
        if (!*more) break;
        out.push_back(scan->record());
    }
    return out;
}

Result<std::optional<Record>> find_unique(Connection& c, const TableDesc& t, const UniqueKey& key) {
    FindArgs args;
    args.where = key.to_conditions();
    auto rows = find_many(c, t, args);
    if (!rows.ok()) return std::move(rows).error();
    // No match is a success with an empty optional; only a failed query is an error. `remove` and
    // `update` treat the same case as not found.
    if (rows->empty()) return std::optional<Record>{};
    return std::optional<Record>(std::move(rows->front()));
}

Result<Record> create(Connection& c, const TableDesc& t, const std::vector<Assignment>& set) {
    return atomically(c, [&]() -> Result<Record> {
        // Keyed by column, so when a scalar assignment and a to-one connect name the same column,
        // the later one in `set` wins.
        std::map<std::string, Value> values;
        // Points into `set`, which outlives this call. To-many writes wait because the target rows
        // need the key of a parent that is not inserted yet.
        std::vector<const Assignment*> deferred;
        for (const auto& a : set) {
            using K = Assignment::Kind;
            if (a.kind == K::Connect || a.kind == K::Disconnect || a.kind == K::SetRelated) {
                if (is_to_many_write(t, a)) {
                    deferred.push_back(&a);
                    continue;
                }
                auto fk = to_one_write(c, t, a);
                if (!fk.ok()) return std::move(fk).error();
                for (auto& [f, v] : *fk) values[f] = std::move(v);
                continue;
            }
            if (!t.field(a.field)) return unknown_field(t, a.field);
            if (a.kind != K::Set)
                return QueryError::execute(std::nullopt, "A number operation needs an existing record: `" +
                                                             a.field + "`");
            values[a.field] = a.value;
        }
        std::string cols, marks;
        std::vector<Value> params;
        // Follows the table's field order, adding column, mark and parameter together so that the
        // three lists stay aligned.
        for (const auto& f : t.fields) {
            auto it = values.find(f.name);
            Value v;
            if (it != values.end()) {
                v = it->second;
            } else {
                switch (f.def) {
                    case DefaultKind::Literal: v = f.literal; break;
                    case DefaultKind::Uuid: v = new_uuid_v4(); break;
                    case DefaultKind::Now:
                    case DefaultKind::UpdatedAt: v = now_millis(); break;
                    // The column is left out of the INSERT, so the database fills in its own
                    // default or NULL, or rejects the row if neither is allowed.
                    default: continue;
                }
            }
            cols += (cols.empty() ? "" : ", ") + quote_ident(f.name);
            marks += marks.empty() ? "?" : ", ?";
            params.push_back(std::move(v));
        }
        std::string sql = "INSERT INTO " + quote_ident(t.name);
        // An empty column list is not valid in an INSERT, so a row without any given or generated
        // value uses DEFAULT VALUES.
        sql += cols.empty() ? " DEFAULT VALUES" : " (" + cols + ") VALUES (" + marks + ")";
        // Returns the stored row, including values that the database filled in, which the to-many
        // writes below may need as parent key.
        sql += " RETURNING " + t.select_list();
        auto rows = read_rows(c, sql, params, t.names());
        if (!rows.ok()) return std::move(rows).error();
        if (rows->empty()) return QueryError::execute(std::nullopt, "The insert returned no row");
        for (const auto* a : deferred)
            if (auto r = apply_to_many(c, t, rows->front(), *a); !r.ok()) return std::move(r).error();
        return std::move(rows->front());
    });
}

Result<Record> update(Connection& c, const TableDesc& t, const UniqueKey& key, const std::vector<Assignment>& set) {
    return atomically(c, [&]() -> Result<Record> {
        SqlWriter w;
        const std::string a = w.new_alias();
        w.sql = "UPDATE " + quote_ident(t.name) + " AS " + a + " SET ";
        // Runs before WHERE is written, because its parameters must precede those of the key.
        auto any = write_set_list(c, t, set, w, true);
        if (!any.ok()) return std::move(any).error();
        std::vector<Record> rows;
        if (*any) {
            w.sql += " WHERE ";
            if (auto r = w.where(t, a, key.to_conditions()); !r.ok()) return std::move(r).error();
            w.sql += " RETURNING " + t.select_list();
            auto got = read_rows(c, w.sql, w.params, t.names());
            if (!got.ok()) return std::move(got).error();
            rows = std::move(*got);
        } else {
            // With nothing to set, an UPDATE would be invalid SQL. The row is still read, both to
            // report a missing record and to have a parent for the to-many writes.
            FindArgs args;
            args.where = key.to_conditions();
            auto got = find_many(c, t, args);
            if (!got.ok()) return std::move(got).error();
            rows = std::move(*got);
        }
        if (rows.empty())
            return QueryError::not_found("Record to update not found (required but not found) in `" + t.name + "`");
        // Uses the row as it is after the update, so children get the new key if the update
        // changed it.
        for (const auto& asg : set)
            if (is_to_many_write(t, asg))
                if (auto r = apply_to_many(c, t, rows.front(), asg); !r.ok()) return std::move(r).error();
        return std::move(rows.front());
    });
}

Result<std::int64_t> update_many(Connection& c, const TableDesc& t, const std::vector<Condition>& where,
                                 const std::vector<Assignment>& set) {
    SqlWriter w;
    const std::string a = w.new_alias();
    w.sql = "UPDATE " + quote_ident(t.name) + " AS " + a + " SET ";
    auto any = write_set_list(c, t, set, w, false);
    if (!any.ok()) return std::move(any).error();
    // Nothing to write, so the answer is the number of rows that match, as an update would have
    // counted them.
    if (!*any) return count(c, t, where);
    w.sql += " WHERE ";
    if (auto r = w.where(t, a, where); !r.ok()) return std::move(r).error();
    auto n = c.execute(w.sql, w.params);
    if (!n.ok()) return as_query_error(n.error());
    return *n;
}

Result<Record> upsert(Connection& c, const TableDesc& t, const UniqueKey& key, const std::vector<Assignment>& create_set,
                      const std::vector<Assignment>& update_set) {
    return atomically(c, [&]() -> Result<Record> {
        // Inside one step, so the check and the write belong together. If the step starts its own
        // transaction, it holds the write lock from the start and no other connection can insert
        // the key in between.
        auto found = find_unique(c, t, key);
        if (!found.ok()) return std::move(found).error();
        // `update` and `create` call `atomically` again; as a transaction is already open, they
        // work in a savepoint inside it.
        if (*found) return update(c, t, key, update_set);
        return create(c, t, create_set);
    });
}

Result<Record> remove(Connection& c, const TableDesc& t, const UniqueKey& key) {
    SqlWriter w;
    const std::string a = w.new_alias();
    w.sql = "DELETE FROM " + quote_ident(t.name) + " AS " + a + " WHERE ";
    if (auto r = w.where(t, a, key.to_conditions()); !r.ok()) return std::move(r).error();
    // Deletes and reads the row in one statement, so the deleted values can be returned without a
    // prior select. No rows back means that nothing matched the key.
    w.sql += " RETURNING " + t.select_list();
    auto rows = read_rows(c, w.sql, w.params, t.names());
    if (!rows.ok()) return std::move(rows).error();
    if (rows->empty())
        return QueryError::not_found("Record to delete does not exist (required but not found) in `" + t.name + "`");
    return std::move(rows->front());
}

Result<std::int64_t> remove_many(Connection& c, const TableDesc& t, const std::vector<Condition>& where) {
    SqlWriter w;
    const std::string a = w.new_alias();
    w.sql = "DELETE FROM " + quote_ident(t.name) + " AS " + a + " WHERE ";
    if (auto r = w.where(t, a, where); !r.ok()) return std::move(r).error();
    auto n = c.execute(w.sql, w.params);
    if (!n.ok()) return as_query_error(n.error());
    return *n;
}

Result<std::int64_t> count(Connection& c, const TableDesc& t, const std::vector<Condition>& where) {
    SqlWriter w;
    const std::string a = w.new_alias();
    w.sql = "SELECT COUNT(*) FROM " + quote_ident(t.name) + " AS " + a + " WHERE ";
    if (auto r = w.where(t, a, where); !r.ok()) return std::move(r).error();
    auto rows = c.query(w.sql, w.params);
    if (!rows.ok()) return as_query_error(rows.error());
    // COUNT(*) without grouping gives exactly one row with one integer, also when nothing matches,
    // so no check for an empty result is needed.
    return std::get<std::int64_t>(rows->front().front());
}

Result<std::vector<Record>> raw_query(Connection& c, const std::string& sql, const std::vector<Value>& params) {
    // No names are passed, so the records take them from the result columns. These may repeat in a
    // join, which `unique_names` then shows.
    return read_rows(c, sql, params, nullptr);
}

Result<std::int64_t> raw_execute(Connection& c, const std::string& sql, const std::vector<Value>& params) {
    auto n = c.execute(sql, params);
    if (!n.ok()) return as_query_error(n.error());
    return *n;
}

}  // namespace tarnel::repos::engine
