#pragma once
// Steps through the rows of a find on the statement itself, so that a reader
// decodes each row in place (no Record in between): the rows a find selects,
// its cursor, skip and take applied, or the rows related through one relation
// to the rows another scan kept, each parent's page applied (cursor, skip and
// take of the relation; the first row for a to-one relation). The typed side
// (TypedRows.hpp) reads each row the scan stops on, says which rows it kept
// (`keep`), and loads the nested relations from the keys the scan took of them.
// A damaged row counts in the pages like any other: a page is taken before
// its rows are read. The rows of a to-many relation without a page come in
// any order, and the caller puts each parent's rows in the relation's order
// (`reorderings`), as SQLite's ORDER BY would have: sorting them all in one
// statement costs more than sorting each parent's few.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_repos/engine/Query.hpp"
#include "tarnel_repos/engine/RecordReader.hpp"
#include "tarnel_repos/engine/Schema.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos::engine {

// The keys of the kept rows of a scan for one of its relations: each distinct
// key once, in the order first met, and per kept row the entry of its key.
class RelationKeys {
public:
    static constexpr std::size_t kNone = SIZE_MAX;  // a row whose key has a NULL field

    std::size_t size() const { return count_; }
    std::size_t of_row(std::size_t row) const { return of_row_[row]; }
    // The values of entry `i` (as many as the relation has fields).
    const Value* values(std::size_t i) const { return &values_[i * width_]; }

private:
    friend class RowScan;
    std::size_t width_ = 0;
    std::size_t count_ = 0;
    std::vector<Value> values_;
    std::unordered_map<std::string, std::size_t> index_;  // encoded key -> entry
    std::vector<std::size_t> of_row_;
};

class RowScan {
public:
    // The rows of `t` that `args` selects (its relations are not loaded here).
    static Result<RowScan> find(Connection& c, const TableDesc& t, const FindArgs& args);
    // The rows related to the kept rows of `parent` (a scan that has ended)
    // through its nested relation `k`.
    static Result<RowScan> related(const RowScan& parent, std::size_t k);

    RowScan(RowScan&&) noexcept = default;
    RowScan& operator=(RowScan&&) = delete;
    RowScan(const RowScan&) = delete;

    // Stops on the next row to read; false once every row was seen.
    Result<bool> next();
    // A reader of the row stopped on, valid until `next`.
    RecordReader reader() const { return RecordReader(*st_, *table_->names(), table_->unique_names(), *table_); }
    // The row stopped on as a Record.
    Record record() const;
    // The entry of the row's key in the parent's keys (0 for a find).
    std::size_t group() const { return group_; }
    // The row stopped on was read and kept: its keys join those of the nested relations.
    void keep();
    // Per entry of the parent's keys, when this scan leaves the order to its
    // caller: the positions of the entry's kept rows (in the order kept) in
    // the relation's order, or nothing when they are in it already.
    std::vector<std::vector<std::size_t>> reorderings() const;

    const TableDesc& table() const { return *table_; }
    const std::vector<Include>& nested() const { return *nested_; }
    const RelationKeys& keys(std::size_t k) const { return keys_[k]; }
    // "Unknown relation `name` on model `table`".
    Error unknown_relation(std::size_t k) const;

private:
    // What a parent's rows are cut to: from the first that matches the
    // cursor, `skip` left out, then at most `limit`.
    struct Paging {
        const UniqueKey* cursor = nullptr;
        std::size_t skip = 0;
        std::size_t limit = SIZE_MAX;
    };
    // Where one parent's page stands.
    struct Page {
        bool started = false;  // the cursor was met
        std::size_t skipped = 0;
        std::size_t taken = 0;
    };

    RowScan(Connection& c, const TableDesc& t, const std::vector<Include>& nested);
    Result<void> open_chunk();
    bool on_page(Page& page);
    bool matches_cursor() const;
    // The kept rows `a` and `b` in the relation's order: negative, 0, positive.
    int compare_kept(std::size_t a, std::size_t b) const;
    // The key of the current row in `columns`, encoded into `out`; false when a field is NULL.
    bool encode_key(const std::vector<std::size_t>& columns, std::string& out) const;

    Connection* c_;
    const TableDesc* table_;
    const std::vector<Include>* nested_;
    std::optional<Statement> st_;

    // A find: one statement, written and bound up front.
    std::string sql_;
    std::vector<Value> params_;

    // Related rows: of `parent_keys_`, `kChunk` keys per statement.
    const RelationDesc* relation_ = nullptr;
    const Include* include_ = nullptr;
    const RelationKeys* parent_keys_ = nullptr;
    std::size_t next_key_ = 0;  // of the next statement
    std::vector<std::size_t> remote_columns_;
    std::string key_buffer_;

    // A relation whose rows this scan's caller orders (see above): the
    // columns of its ordering (the primary key last), ascending or not, and
    // per kept row its parent entry and where its ordering values start in
    // `order_values_` (encoded as keys are).
    bool caller_orders_ = false;
    std::vector<std::size_t> order_columns_;
    std::vector<bool> order_ascending_;
    std::string order_values_;
    std::vector<std::size_t> kept_at_;
    std::vector<std::size_t> kept_group_;

    Paging paging_;
    std::vector<Page> pages_;  // per parent key (one for a find)
    std::size_t group_ = 0;
    bool done_ = false;

    // Per nested relation: the columns of its local fields (empty: not a
    // relation of this table) and the keys of the kept rows.
    std::vector<std::vector<std::size_t>> local_columns_;
    std::vector<RelationKeys> keys_;
};

}  // namespace tarnel::repos::engine
