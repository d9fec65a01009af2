/*
 * Builds SQLite expressions by walking a tree of conditions, appending text to `sql` while the
 * values go to `params`. where() and condition() call each other down the tree: a field condition
 * ends in a comparison, a relation condition in a NULL test or an EXISTS subquery whose own
 * conditions go back through where(). Field and relation names are looked up in the table's
 * description before they are used. After an error, `sql` and `params` keep what was already
 * appended, so the statement is incomplete.
 */
#include "tarnel_repos/engine/SqlWriter.hpp"

#include "tarnel_repos/engine/QueryError.hpp"

namespace tarnel::repos {
namespace {

Error unknown(const TableDesc& t, const std::string& name) {
    return QueryError::execute(std::nullopt, "Unknown field `" + name + "` on model `" + t.name + "`");
}

const char* compare_op(FilterOp op) {
    switch (op) {
        case FilterOp::Lt: return " < ";
        case FilterOp::Lte: return " <= ";
        case FilterOp::Gt: return " > ";
        case FilterOp::Gte: return " >= ";
        default: return " = ";
    }
}

}  // namespace

// Integers pass through as milliseconds, reals are truncated, and the rest goes through
// julianday(): '1970-01-02' is day 2440588.5, so (2440588.5 - 2440587.5) * 86400000 = 86400000.
// round() is needed because the day fraction is inexact and a bare CAST could land one millisecond
// low. NULL stays NULL, since julianday(NULL) is NULL.
std::string SqlWriter::column(const FieldDesc& f, const std::string& alias) {
    std::string c = alias + "." + quote_ident(f.name);
    if (f.type != ScalarType::DateTime) return c;
    return "(CASE typeof(" + c + ") WHEN 'integer' THEN " + c + " WHEN 'real' THEN CAST(" + c +
           " AS INTEGER) ELSE CAST(round((julianday(" + c + ") - 2440587.5) * 86400000.0) AS INTEGER) END)";
}

// Placeholders are matched to values by position, so both appends must happen together and in the
// order of the text.
void SqlWriter::param(Value v) {
    sql += '?';
    params.push_back(std::move(v));
}

Result<void> SqlWriter::where(const TableDesc& t, const std::string& alias, const std::vector<Condition>& conds) {
    if (conds.empty()) {
        sql += "1";
        return {};
    }
    // The parentheses let callers put NOT or AND NOT in front and have it cover the whole list.
    sql += '(';
    for (size_t i = 0; i < conds.size(); ++i) {
        if (i) sql += " AND ";
        auto r = condition(t, alias, conds[i]);
        if (!r.ok()) return r;
    }
    sql += ')';
    return {};
}

Result<void> SqlWriter::condition(const TableDesc& t, const std::string& alias, const Condition& c) {
    using K = Condition::Kind;
    switch (c.kind) {
        case K::And: return where(t, alias, c.children);
        // Negates the AND of the children; with no children this becomes (NOT 1), which matches no
        // row.
        case K::Not:
            sql += "(NOT ";
            if (auto r = where(t, alias, c.children); !r.ok()) return r;
            sql += ')';
            return {};
        case K::Or:
            // An OR of nothing is false, whereas an empty AND is true.
            if (c.children.empty()) {
                sql += "0";
                return {};
            }
            sql += '(';
            for (size_t i = 0; i < c.children.size(); ++i) {
                if (i) sql += " OR ";
                if (auto r = condition(t, alias, c.children[i]); !r.ok()) return r;
            }
            sql += ')';
            return {};
        case K::Field: {
            const FieldDesc* f = t.field(c.field);
            if (!f) return unknown(t, c.field);
            return field_condition(*f, alias, c);
        }
        default: {
            const RelationDesc* r = t.relation(c.field);
            if (!r) return unknown(t, c.field);
            return relation_condition(t, *r, alias, c);
        }
    }
}

Result<void> SqlWriter::field_condition(const FieldDesc& f, const std::string& alias, const Condition& c) {
    const std::string col = column(f, alias);
    switch (c.op) {
        case FilterOp::Equals:
            if (is_null(c.value)) {
                sql += col + " IS NULL";
            } else {
                sql += col + " = ";
                param(c.value);
            }
            return {};
        case FilterOp::Not:
            if (is_null(c.value)) {
                sql += col + " IS NOT NULL";
            } else {
                // IS NOT also keeps rows whose column is NULL; with <> the result would be NULL
                // and they would drop out.
                sql += col + " IS NOT ";
                param(c.value);
            }
            return {};
        case FilterOp::In:
        case FilterOp::NotIn: {
            // No value can be in an empty list, so In matches no row and NotIn every row.
            if (c.values.empty()) {
                sql += c.op == FilterOp::In ? "0" : "1";
                return {};
            }
            sql += col + (c.op == FilterOp::In ? " IN (" : " NOT IN (");
            for (size_t i = 0; i < c.values.size(); ++i) {
                if (i) sql += ", ";
                param(c.values[i]);
            }
            sql += ')';
            return {};
        }
        case FilterOp::Lt:
        case FilterOp::Lte:
        case FilterOp::Gt:
        case FilterOp::Gte:
            sql += col + compare_op(c.op);
            param(c.value);
            return {};
        case FilterOp::Contains:
            // instr() takes the value literally, so % and _ are not wildcards as they would be in
            // LIKE.
            sql += "instr(" + col + ", ";
            param(c.value);
            sql += ") > 0";
            return {};
        case FilterOp::StartsWith:
            // The value is bound twice, once for its length and once to compare: 'ab' tests
            // substr(col, 1, 2) = 'ab'.
            sql += "substr(" + col + ", 1, length(";
            param(c.value);
            sql += ")) = ";
            param(c.value);
            return {};
        case FilterOp::EndsWith:
            // A suffix of '.jar' compares substr(col, -4). An empty suffix needs its own test, as
            // an offset of 0 does not select an empty tail. The value is therefore bound three
            // times.
            sql += "(length(";
            param(c.value);
            sql += ") = 0 OR substr(" + col + ", -length(";
            param(c.value);
            sql += ")) = ";
            param(c.value);
            sql += ')';
            return {};
    }
    return {};
}

void SqlWriter::join(const RelationDesc& r, const std::string& outer, const std::string& inner) {
    for (size_t i = 0; i < r.local.size(); ++i) {
        if (i) sql += " AND ";
        sql += inner + "." + quote_ident(r.remote[i]) + " = " + outer + "." + quote_ident(r.local[i]);
    }
}

Result<void> SqlWriter::relation_condition(const TableDesc& t, const RelationDesc& r, const std::string& alias,
                                           const Condition& c) {
    using K = Condition::Kind;
    const TableDesc& target = table(r.target);
    // When the key columns are on this side, no subquery is needed: the relation is null if all of
    // them are NULL. With `back` set, the absence of a related row is tested below instead.
    if (c.kind == K::IsNull && !r.back) {
        sql += '(';
        for (size_t i = 0; i < r.local.size(); ++i) {
            if (i) sql += " AND ";
            sql += alias + "." + quote_ident(r.local[i]) + " IS NULL";
        }
        sql += ')';
        return {};
    }
    // Every is written as "no related row fails the conditions", so it also holds when there are
    // no related rows. IsNot likewise matches a row that has no related one.
    const bool negate = c.kind == K::IsNot || c.kind == K::None || c.kind == K::Every || c.kind == K::IsNull;
    // A fresh alias per subquery keeps inner and outer columns apart even when a table relates to
    // itself.
    const std::string inner = new_alias();
    sql += negate ? "NOT EXISTS (SELECT 1 FROM " : "EXISTS (SELECT 1 FROM ";
    sql += quote_ident(target.name) + " AS " + inner + " WHERE ";
    join(r, alias, inner);
    if (c.kind != K::IsNull) {
        sql += c.kind == K::Every ? " AND NOT " : " AND ";
        if (auto res = where(target, inner, c.children); !res.ok()) return res;
    }
    sql += ')';
    return {};
}

Result<void> SqlWriter::order_by(const TableDesc& t, const std::string& alias, const std::vector<Ordering>& order) {
    for (size_t i = 0; i < order.size(); ++i) {
        const FieldDesc* f = t.field(order[i].field);
        if (!f) return unknown(t, order[i].field);
        // The keyword is written with the first term only, after its field has been found.
        sql += i ? ", " : " ORDER BY ";
        sql += column(*f, alias) + (order[i].ascending ? " ASC" : " DESC");
    }
    return {};
}

}  // namespace tarnel::repos
