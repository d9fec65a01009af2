/*
 * Runs a find, or the load of one relation for many parents at once, as a stream of rows from
 * SQLite. find and related set up a scan, next moves to the next row that belongs on a page, and
 * keep and record take what is needed from that row. The keys that keep gathers are what related
 * turns into the statements of the nested scan, so a parent must have kept all its rows before
 * related is called on it. A scan holds pointers to its table, its arguments and its parent's
 * keys, and these must outlive it.
 */
#include "tarnel_repos/engine/RowScan.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "tarnel_repos/engine/QueryError.hpp"
#include "tarnel_repos/engine/SqlWriter.hpp"

namespace tarnel::repos::engine {
namespace {

constexpr std::size_t kChunk = 500;  // keys per IN list
constexpr std::size_t kNoColumn = SIZE_MAX;


// The select-list positions of `fields` in `t` (kNoColumn for a name that is not a scalar).
std::vector<std::size_t> columns_of(const TableDesc& t, const std::vector<std::string>& fields) {
    const auto& names = t.scalar_names();
    std::vector<std::size_t> out;
    out.reserve(fields.size());
    for (const auto& f : fields) {
        // The position is used directly as a column number of the statement, so the table's
        // select_list() has to give its columns in the order of scalar_names().
        auto it = std::find(names.begin(), names.end(), f);
        out.push_back(it == names.end() ? kNoColumn : static_cast<std::size_t>(it - names.begin()));
    }
    return out;
}

// A key as bytes: per field its kind, then its value, so that two keys are
// equal exactly when their values are (as Value compares them).
void append_key_field(std::string& out, const ValueRef& v) {
    out += static_cast<char>(v.kind);
    switch (v.kind) {
        case ValueRef::Kind::Integer: out.append(reinterpret_cast<const char*>(&v.integer), sizeof v.integer); break;
        case ValueRef::Kind::Real: out.append(reinterpret_cast<const char*>(&v.real), sizeof v.real); break;
        case ValueRef::Kind::Text:
        case ValueRef::Kind::Blob: {
            // The length in front keeps neighbouring fields apart: without it ("ab", "c") and
            // ("a", "bc") would give the same bytes. It also tells read_key_field where the value
            // ends.
            const std::size_t n = v.bytes.size();
            out.append(reinterpret_cast<const char*>(&n), sizeof n);
            out.append(v.bytes);
            break;
        }
        case ValueRef::Kind::Null: break;
    }
}

// The field of an encoded key at `p`, which moves past it.
ValueRef read_key_field(const char*& p) {
    // The exact reverse of append_key_field; the two must change together. Numbers are copied with
    // memcpy, as they lie at any offset in the buffer and may not be aligned.
    ValueRef v;
    v.kind = static_cast<ValueRef::Kind>(*p++);
    switch (v.kind) {
        case ValueRef::Kind::Integer:
            std::memcpy(&v.integer, p, sizeof v.integer);
            p += sizeof v.integer;
            break;
        case ValueRef::Kind::Real:
            std::memcpy(&v.real, p, sizeof v.real);
            p += sizeof v.real;
            break;
        case ValueRef::Kind::Text:
        case ValueRef::Kind::Blob: {
            std::size_t n = 0;
            std::memcpy(&n, p, sizeof n);
            p += sizeof n;
            // A view into the encoded buffer, not a copy, so it holds only as long as that buffer
            // is not changed.
            v.bytes = std::string_view(p, n);
            p += n;
            break;
        }
        case ValueRef::Kind::Null: break;
    }
    return v;
}

// Two stored values in the order of SQLite's ORDER BY (binary collation):
// NULL first, then numbers by value, then texts, then blobs, byte by byte.
int sql_compare(const ValueRef& a, const ValueRef& b) {
    auto rank = [](ValueRef::Kind k) {
        switch (k) {
            case ValueRef::Kind::Null: return 0;
            case ValueRef::Kind::Integer:
            case ValueRef::Kind::Real: return 1;
            case ValueRef::Kind::Text: return 2;
            case ValueRef::Kind::Blob: break;
        }
        return 3;
    };
    const int ra = rank(a.kind), rb = rank(b.kind);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 0) return 0;
    if (ra == 1) {
        // Two integers are compared as they are, with no conversion that could round them.
        if (a.kind == ValueRef::Kind::Integer && b.kind == ValueRef::Kind::Integer)
            return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
        // Exact for every 64-bit integer, as SQLite compares an integer with a real.
        const long double x = a.kind == ValueRef::Kind::Integer ? static_cast<long double>(a.integer) : a.real;
        const long double y = b.kind == ValueRef::Kind::Integer ? static_cast<long double>(b.integer) : b.real;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Compares bytes as unsigned, like memcmp, so a text starting with a byte above 0x7F sorts
    // after any ASCII text.
    const int c = a.bytes.compare(b.bytes);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// `order`, then the primary key of `t`: a total order.
std::vector<Ordering> with_primary_key(const TableDesc& t, std::vector<Ordering> order) {
    // The key only breaks ties: an order by name descending becomes name descending, then id
    // ascending. A key field already in `order` is repeated without effect.
    for (const auto& pk : t.primary_key()) order.push_back({pk, true});
    return order;
}

}  // namespace

RowScan::RowScan(Connection& c, const TableDesc& t, const std::vector<Include>& nested)
    : c_(&c), table_(&t), nested_(&nested) {
    local_columns_.reserve(nested.size());
    keys_.resize(nested.size());
    for (std::size_t k = 0; k < nested.size(); ++k) {
        const RelationDesc* r = t.relation(nested[k].relation);
        // An unknown relation gets no columns here instead of an error, as a constructor cannot
        // return one. keep then records no key for it, and related reports it.
        local_columns_.push_back(r ? columns_of(t, r->local) : std::vector<std::size_t>{});
        keys_[k].width_ = local_columns_.back().size();
    }
}

Result<RowScan> RowScan::find(Connection& c, const TableDesc& t, const FindArgs& args) {
    RowScan scan(c, t, args.with);
    SqlWriter w;
    const std::string a = w.new_alias();
    w.sql = "SELECT " + t.select_list() + " FROM " + quote_ident(t.name) + " AS " + a;
    if (!args.where.empty()) {
        w.sql += " WHERE ";
        if (auto r = w.where(t, a, args.where); !r.ok()) return std::move(r).error();
    }
    // A page needs a total order. With ties left open, SQLite could place equal rows differently
    // from one query to the next, and a row could show up on two pages or on none.
    const bool paged = args.cursor || args.skip || args.take;
    if (auto r = w.order_by(t, a, paged ? with_primary_key(t, args.order) : args.order); !r.ok())
        return std::move(r).error();
    // Here SQLite does the paging, so paging_ is left alone; setting its skip too would skip rows
    // twice. A limit of -1 means no limit to SQLite, which wants a LIMIT before it takes an
    // OFFSET.
    if (paged && !args.cursor) {
        w.sql += " LIMIT ? OFFSET ?";
        w.params.push_back(args.take.value_or(-1));
        w.params.push_back(args.skip.value_or(0));
    }
    if (args.cursor) {
        // The rows from the cursor's on, then skip and take (a negative take takes all).
        scan.paging_.cursor = &*args.cursor;
        scan.paging_.skip = static_cast<std::size_t>(std::max<std::int64_t>(args.skip.value_or(0), 0));
        if (args.take && *args.take >= 0) scan.paging_.limit = static_cast<std::size_t>(*args.take);
    }
    // A find has one page for all its rows; next changes group_ for relations only.
    scan.pages_.resize(1);
    scan.sql_ = std::move(w.sql);
    scan.params_ = std::move(w.params);
    if (auto r = scan.open_chunk(); !r.ok()) return std::move(r).error();
    return scan;
}

Result<RowScan> RowScan::related(const RowScan& parent, std::size_t k) {
    const Include& inc = parent.nested()[k];
    const RelationDesc* r = parent.table().relation(inc.relation);
    if (!r) return parent.unknown_relation(k);
    const TableDesc& target = repos::table(r->target);
    RowScan scan(*parent.c_, target, inc.nested);
    scan.relation_ = r;
    scan.include_ = &inc;
    scan.parent_keys_ = &parent.keys(k);
    // The remote columns are read back from each row to find the parent key it belongs to.
    scan.remote_columns_ = columns_of(target, r->remote);
    if (r->kind == RelationKind::ToOne) {
        scan.paging_.limit = 1;  // the first related row
    } else {
        if (inc.cursor) scan.paging_.cursor = &*inc.cursor;
        // A negative skip counts as none, and below a negative take keeps no row, unlike in find,
        // where it takes all.
        scan.paging_.skip = static_cast<std::size_t>(std::max<std::int64_t>(inc.skip.value_or(0), 0));
        if (inc.take) scan.paging_.limit = static_cast<std::size_t>(std::max<std::int64_t>(*inc.take, 0));
    }
    // One page per distinct parent key, so skip and take count for each parent separately. The
    // size is fixed here, and keys added to the parent later would have no page.
    scan.pages_.resize(scan.parent_keys_->size());
    // Without a page, every related row is kept whatever its place: the
    // order is left to the caller, unless it orders by a time (a number of
    // milliseconds that the statement computes from the stored value).
    if (r->kind == RelationKind::ToMany && !inc.cursor && inc.skip.value_or(0) <= 0 && !inc.take) {
        scan.caller_orders_ = true;
        for (const auto& o : with_primary_key(target, inc.order)) {
            const FieldDesc* f = target.field(o.field);
            const std::size_t col = columns_of(target, {o.field}).front();
            // The caller can only sort by values that the row holds as stored. One field that does
            // not qualify hands the whole order back to the statement; the columns collected so
            // far are then unused, as their readers check caller_orders_ first.
            if (!f || f->type == ScalarType::DateTime || col == kNoColumn) {
                scan.caller_orders_ = false;
                break;
            }
            scan.order_columns_.push_back(col);
            scan.order_ascending_.push_back(o.ascending);
        }
    }
    return scan;
}

Error RowScan::unknown_relation(std::size_t k) const {
    return QueryError::execute(std::nullopt,
                               "Unknown relation `" + nested()[k].relation + "` on model `" + table_->name + "`");
}

// The statement of a find, or of the next `kChunk` keys of the parents.
Result<void> RowScan::open_chunk() {
    if (relation_) {
        const auto& keys = *parent_keys_;
        // 1200 keys make three statements, over keys 0 to 499, 500 to 999 and 1000 to 1199. Each
        // key falls into one statement only, so the order within a parent's rows survives the
        // split.
        const std::size_t start = next_key_, end = std::min(keys.size(), start + kChunk);
        next_key_ = end;
        const auto& remote = relation_->remote;
        SqlWriter w;
        const std::string a = w.new_alias();
        w.sql = "SELECT " + table_->select_list() + " FROM " + quote_ident(table_->name) + " AS " + a + " WHERE ";
        // Parameters are positional: the keys are pushed here in the order their marks are
        // written, and those of the filter follow.
        if (remote.size() == 1) {
            w.sql += a + "." + quote_ident(remote[0]) + " IN (";
            for (std::size_t i = start; i < end; ++i) {
                w.sql += i == start ? "?" : ", ?";
                w.params.push_back(keys.values(i)[0]);
            }
            w.sql += ')';
        } else {
            // Two keys over two columns give ((a.x = ? AND a.y = ?) OR (a.x = ? AND a.y = ?)). The
            // outer brackets matter, as AND binds tighter than OR and the filter added below would
            // otherwise apply to the last key alone.
            w.sql += '(';
            for (std::size_t i = start; i < end; ++i) {
                w.sql += i == start ? "(" : " OR (";
                for (std::size_t j = 0; j < remote.size(); ++j) {
                    w.sql += (j ? " AND " : "") + a + "." + quote_ident(remote[j]) + " = ?";
                    w.params.push_back(keys.values(i)[j]);
                }
                w.sql += ')';
            }
            w.sql += ')';
        }
        // A to-one relation takes its row whatever the filter.
        if (relation_->kind == RelationKind::ToMany && !include_->where.empty()) {
            w.sql += " AND ";
            if (auto r = w.where(*table_, a, include_->where); !r.ok()) return r;
        }
        if (!caller_orders_) {
            if (auto r = w.order_by(*table_, a, with_primary_key(*table_, include_->order)); !r.ok()) return r;
        }
        sql_ = std::move(w.sql);
        params_ = std::move(w.params);
    }
    // A find comes straight here with the statement that find() has already built.
    auto st = c_->prepare(sql_);
    if (!st.ok()) return QueryError::from_error(st.error());
    if (auto b = st->bind_all(params_); !b.ok()) return QueryError::from_error(b.error());
    st_.emplace(std::move(st).value());
    return {};
}

Result<bool> RowScan::next() {
    for (;;) {
        if (done_) return false;
        // No open statement means the last chunk ran out or none was opened yet. For a find, whose
        // statement is opened in find(), this ends the scan.
        if (!st_) {
            if (!relation_ || next_key_ >= parent_keys_->size()) {
                done_ = true;
                return false;
            }
            if (auto r = open_chunk(); !r.ok()) return std::move(r).error();
        }
        auto more = st_->step();
        if (!more.ok()) return QueryError::from_error(more.error());
        if (!*more) {
            st_.reset();  // back to the cache before another statement is leased
            if (!relation_) {
                done_ = true;
                return false;
            }
            continue;
        }
        if (relation_) {
            // A row whose key holds a NULL, or matches no parent key byte for byte, has no parent
            // to go to and is passed over.
            if (!encode_key(remote_columns_, key_buffer_)) continue;
            auto it = parent_keys_->index_.find(key_buffer_);
            if (it == parent_keys_->index_.end()) continue;
            group_ = it->second;
        }
        // A full page does not end the scan, since later rows may belong to other parents. After a
        // true result the row can be read until the next call; after false there is no statement
        // left to read from.
        if (on_page(pages_[group_])) return true;
    }
}

bool RowScan::on_page(Page& page) {
    // Rows before the cursor's are dropped, and the cursor's own row is the first to count. A skip
    // of 1 therefore starts right after it. A cursor that matches no row gives an empty page.
    if (paging_.cursor && !page.started) {
        if (!matches_cursor()) return false;
        page.started = true;
    }
    // With a skip of 2 and a limit of 3, rows one and two are counted off, three to five are on
    // the page, and the rest are refused.
    if (page.skipped < paging_.skip) {
        ++page.skipped;
        return false;
    }
    if (page.taken >= paging_.limit) return false;
    ++page.taken;
    return true;
}

bool RowScan::matches_cursor() const {
    const auto& fields = paging_.cursor->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto it = std::find(table_->scalar_names().begin(), table_->scalar_names().end(), fields[i].first);
        // A cursor field that is no scalar of the table matches no row.
        if (it == table_->scalar_names().end()) return false;
        const auto col = static_cast<int>(it - table_->scalar_names().begin());
        if (!(st_->column_ref(col) == fields[i].second)) return false;
    }
    return true;
}

bool RowScan::encode_key(const std::vector<std::size_t>& columns, std::string& out) const {
    out.clear();
    for (const std::size_t col : columns) {
        if (col == kNoColumn) return false;
        const ValueRef v = st_->column_ref(static_cast<int>(col));
        // In SQL a NULL equals nothing, so a key with a NULL in it can have no related row. `out`
        // may hold a partial key then and must not be used.
        if (v.is_null()) return false;
        append_key_field(out, v);
    }
    return true;
}

void RowScan::keep() {
    // Records where this row's order values begin in the shared buffer, and its parent entry. To
    // be called once for each row the caller keeps, in the order kept, as reorderings numbers the
    // rows by these calls.
    if (caller_orders_) {
        kept_at_.push_back(order_values_.size());
        kept_group_.push_back(group_);
        for (const std::size_t col : order_columns_)
            append_key_field(order_values_, st_->column_ref(static_cast<int>(col)));
    }
    for (std::size_t k = 0; k < keys_.size(); ++k) {
        RelationKeys& keys = keys_[k];
        const auto& columns = local_columns_[k];
        if (columns.empty() || !encode_key(columns, key_buffer_)) {
            keys.of_row_.push_back(RelationKeys::kNone);
            continue;
        }
        // Rows with equal keys share one entry, so the related rows are fetched once for all of
        // them. Keys A, B, A and a NULL give of_row_ 0, 1, 0 and kNone, with a count of 2.
        auto [it, inserted] = keys.index_.try_emplace(key_buffer_, keys.count_);
        if (inserted) {
            ++keys.count_;
            // The values lie flat, width_ of them per key, and become the parameters of the nested
            // scan.
            for (const std::size_t col : columns) keys.values_.push_back(st_->column(static_cast<int>(col)));
        }
        keys.of_row_.push_back(it->second);
    }
}

int RowScan::compare_kept(std::size_t a, std::size_t b) const {
    const char* pa = order_values_.data() + kept_at_[a];
    const char* pb = order_values_.data() + kept_at_[b];
    for (const bool ascending : order_ascending_) {
        // Both rows were encoded with the same columns, so the two pointers move through matching
        // fields in step. For a descending field the sign is turned, which puts NULLs last, as
        // SQLite does.
        const ValueRef va = read_key_field(pa), vb = read_key_field(pb);
        if (const int c = sql_compare(va, vb); c != 0) return ascending ? c : -c;
    }
    return 0;
}

std::vector<std::vector<std::size_t>> RowScan::reorderings() const {
    std::vector<std::vector<std::size_t>> out;
    // An empty result means that the statement has already sorted the rows.
    if (!caller_orders_) return out;
    const std::size_t entries = pages_.size();
    out.resize(entries);
    // The kept rows of each entry, in the order kept: rows[start[g] .. start[g + 1]).
    std::vector<std::size_t> start(entries + 1, 0);
    // A counting sort by entry. For kept_group_ {1, 0, 1} and two entries, start becomes {0, 1, 3}
    // and rows {1, 0, 2}: entry 0 has kept row 1, and entry 1 has rows 0 and 2.
    for (const std::size_t g : kept_group_) ++start[g + 1];
    for (std::size_t g = 0; g < entries; ++g) start[g + 1] += start[g];
    std::vector<std::size_t> rows(kept_group_.size());
    {
        std::vector<std::size_t> next(start.begin(), start.end() - 1);
        for (std::size_t k = 0; k < kept_group_.size(); ++k) rows[next[kept_group_[k]]++] = k;
    }
    for (std::size_t g = 0; g < entries; ++g) {
        const std::size_t* kept = rows.data() + start[g];
        const std::size_t n = start[g + 1] - start[g];
        std::size_t j = 1;
        while (j < n && compare_kept(kept[j - 1], kept[j]) <= 0) ++j;
        // Rows already in order, and entries with fewer than two rows, leave an empty list, which
        // the caller must read as "keep the order as it is".
        if (j >= n) continue;
        auto& order = out[g];
        // Positions within the entry, not among all kept rows: values kept as 30, 10, 20 give {1,
        // 2, 0}, so the row kept second comes first.
        order.resize(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t x, std::size_t y) { return compare_kept(kept[x], kept[y]) < 0; });
    }
    return out;
}

Record RowScan::record() const {
    Record r;
    r.names = table_->names();
    r.unique_names = table_->unique_names();
    const int n = st_->column_count();
    r.values.reserve(static_cast<std::size_t>(n));
    // Takes the values with column() rather than as views, since the record is to be used after
    // the scan has moved on.
    for (int i = 0; i < n; ++i) r.values.push_back(st_->column(i));
    return r;
}

}  // namespace tarnel::repos::engine
