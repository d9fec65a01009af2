#pragma once
// Reads a table's rows straight from the statement into its records (T is the
// table's tag: `desc()`, `Data`, `read`, and `attach` when it has relations),
// and loads the relations a find asks for into them: the rows of each
// relation are read for all parents at once, then handed to each parent.
//
// A damaged row (DamagedRowError) is left out: of a list, of a to-many
// relation; a to-one relation whose row is damaged reads as loaded and empty.

#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "tarnel_repos/engine/Params.hpp"
#include "tarnel_repos/engine/RowScan.hpp"

namespace tarnel::repos {

class RelationLoad;

template <class T>
concept HasRelations = requires(const RelationLoad& load, std::vector<typename T::Data>& rows) {
    { T::attach(load, rows) } -> std::same_as<Result<void>>;
};

// The rows of `scan` as T's records, with their nested relations; `groups`,
// when given, receives the parent entry of each row returned (scan.group()).
template <class T>
Result<std::vector<typename T::Data>> read_rows_of(engine::RowScan& scan, std::vector<std::size_t>* groups = nullptr);
// Reads each row of `scan` into a new record at the end of `into()` (a
// vector), which a damaged row leaves as it was; `kept()` after each row kept.
template <class T, class Into, class Kept>
Result<void> read_each(engine::RowScan& scan, Into into, Kept kept);

// One relation to load into a table's rows: what `T::attach(load, rows)` is
// handed for each relation the find asks for. It names the relation's member:
//     if (load.is("mods")) return load.to_many<mod_file_cache::Tag>(rows, &Data::mods);
//     return load.unknown();
class RelationLoad {
public:
    RelationLoad(const engine::RowScan& parent, std::size_t k) : parent_(parent), k_(k) {}

    bool is(std::string_view name) const { return parent_.nested()[k_].relation == name; }

    // Each row's related records; none for a row whose key has a NULL field.
    template <class U, class D>
    Result<void> to_many(std::vector<D>& rows, std::optional<std::vector<typename U::Data>> D::*member) const {
        auto grouped = read_grouped<U>();
        if (!grouped.ok()) return std::move(grouped).error();
        hand_out(rows, *grouped, [&](D& row, std::vector<typename U::Data> related) {
            row.*member = std::move(related);
        });
        return {};
    }

    // Each row's related record, or an empty Box (none, or a damaged one).
    template <class U, class D>
    Result<void> to_one(std::vector<D>& rows, std::optional<Box<typename U::Data>> D::*member) const {
        auto grouped = read_grouped<U>();
        if (!grouped.ok()) return std::move(grouped).error();
        hand_out(rows, *grouped, [&](D& row, std::vector<typename U::Data> related) {
            row.*member = related.empty() ? Box<typename U::Data>{} : Box<typename U::Data>(std::move(related.front()));
        });
        return {};
    }

    Error unknown() const { return parent_.unknown_relation(k_); }

private:
    // The related rows per parent key; read straight into their groups when
    // nothing is nested in them.
    template <class U>
    Result<std::vector<std::vector<typename U::Data>>> read_grouped() const {
        auto scan = engine::RowScan::related(parent_, k_);
        if (!scan.ok()) return std::move(scan).error();
        std::vector<std::vector<typename U::Data>> out(parent_.keys(k_).size());
        if (scan->nested().empty()) {
            auto read = read_each<U>(*scan, [&]() -> auto& { return out[scan->group()]; }, [] {});
            if (!read.ok()) return std::move(read).error();
            reorder(scan->reorderings(), out);
            return out;
        }
        std::vector<std::size_t> groups;
        auto rows = read_rows_of<U>(*scan, &groups);
        if (!rows.ok()) return std::move(rows).error();
        std::vector<std::size_t> sizes(out.size());
        for (const std::size_t g : groups) ++sizes[g];
        for (std::size_t g = 0; g < out.size(); ++g) out[g].reserve(sizes[g]);
        for (std::size_t i = 0; i < rows->size(); ++i) out[groups[i]].push_back(std::move((*rows)[i]));
        reorder(scan->reorderings(), out);
        return out;
    }

    // Puts each group's rows in the positions `orders` gives (RowScan::reorderings).
    template <class R>
    static void reorder(const std::vector<std::vector<std::size_t>>& orders, std::vector<std::vector<R>>& groups) {
        for (std::size_t g = 0; g < orders.size(); ++g) {
            if (orders[g].empty()) continue;
            std::vector<R> sorted;
            sorted.reserve(orders[g].size());
            for (const std::size_t i : orders[g]) sorted.push_back(std::move(groups[g][i]));
            groups[g] = std::move(sorted);
        }
    }

    // `set(row, related)` for every row: the last row with a key takes its
    // records, earlier ones (parents sharing the key) get copies.
    template <class D, class R, class Set>
    void hand_out(std::vector<D>& rows, std::vector<R>& grouped, Set set) const {
        const auto& keys = parent_.keys(k_);
        std::vector<std::size_t> uses(grouped.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (const std::size_t g = keys.of_row(i); g != engine::RelationKeys::kNone) ++uses[g];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::size_t g = keys.of_row(i);
            if (g == engine::RelationKeys::kNone) {
                set(rows[i], R{});
            } else if (--uses[g] == 0) {
                set(rows[i], std::move(grouped[g]));
            } else {
                set(rows[i], R(grouped[g]));
            }
        }
    }

    const engine::RowScan& parent_;
    std::size_t k_;
};

template <class T, class Into, class Kept>
Result<void> read_each(engine::RowScan& scan, Into into, Kept kept) {
    for (;;) {
        auto more = scan.next();
        if (!more.ok()) return std::move(more).error();
        if (!*more) return {};
        auto& rows = into();
        auto& row = rows.emplace_back();
        if (auto read = T::read(scan.reader(), row); !read.ok()) {
            rows.pop_back();
            if (read.error().template is<DamagedRowError>()) continue;
            return std::move(read).error();
        }
        scan.keep();
        kept();
    }
}

template <class T>
Result<std::vector<typename T::Data>> read_rows_of(engine::RowScan& scan, std::vector<std::size_t>* groups) {
    std::vector<typename T::Data> rows;
    auto read = read_each<T>(
        scan, [&]() -> auto& { return rows; },
        [&] {
            if (groups) groups->push_back(scan.group());
        });
    if (!read.ok()) return std::move(read).error();
    if (rows.empty()) return rows;
    for (std::size_t k = 0; k < scan.nested().size(); ++k) {
        const RelationLoad load(scan, k);
        if constexpr (HasRelations<T>) {
            if (auto r = T::attach(load, rows); !r.ok()) return std::move(r).error();
        } else {
            return load.unknown();
        }
    }
    return rows;
}

}  // namespace tarnel::repos
