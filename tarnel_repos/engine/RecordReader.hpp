#pragma once
// Decodes a record by field name: a name the record type lacks is skipped, a
// name given twice fails (duplicate field), a required field that is missing
// fails (missing field), an optional one reads as nothing. The record is a
// Record, or the current row of a statement, read in place.
//
// A reader of a table's row (built with the table) reads a damaged field (a
// stored value of another type than the field's, one out of the field's
// range, or NULL in a required field) as the field's default, with a warning
// naming the table, the row and the column: the literal default, nothing for
// an optional field, the current time for a time stamped on write, otherwise
// the type's zero (0, false, an empty text). A field without which the row
// means nothing (a key, a generated id, the foreign key of a required
// relation) has no default: the row fails with DamagedRowError, which the
// readers of lists, of one row and of relations take as "no such row"
// (decode_rows, read_rows_of, FindUnique and FindFirst, RelationLoad). A reader of a raw
// result (no table) fails on any damaged field.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarnel_repos/engine/Params.hpp"
#include "tarnel_repos/engine/Query.hpp"
#include "tarnel_repos/engine/QueryError.hpp"
#include "tarnel_repos/engine/Schema.hpp"

namespace tarnel::repos {

template <class V>
inline constexpr bool is_optional_v = false;
template <class V>
inline constexpr bool is_optional_v<std::optional<V>> = true;

class Statement;

class RecordReader {
public:
    // A raw result's record: a damaged field fails.
    explicit RecordReader(const Record& r)
        : names_(r.names.get()), values_(&r.values), count_(columns(r)), unique_(r.unique_names) {}
    // A row of `table`: a damaged field reads as its default (see above).
    RecordReader(const Record& r, const TableDesc& table)
        : names_(r.names.get()), values_(&r.values), count_(columns(r)), unique_(r.unique_names), table_(&table) {}
    // The current row of `st`, a row of `table` with the columns `names`
    // (`unique`: no name twice); valid while the statement stays on the row.
    RecordReader(const Statement& st, const std::vector<std::string>& names, bool unique, const TableDesc& table)
        : names_(&names), st_(&st), count_(names.size()), unique_(unique), table_(&table) {}

    // V: a value type (required) or std::optional<...> (optional field).
    template <class V>
    Result<V> get(std::string_view name) const {
        auto v = find(name);
        if (!v.ok()) return std::move(v).error();
        if (!v->is_null()) {
            auto decoded = ValueCodec<V>::decode(*v);
            if (decoded.ok()) return decoded;
            return damaged<V>(name, &*v, decoded.error().display(), nullptr);
        }
        if constexpr (is_optional_v<V>) {
            return V{};
        } else {
            return damaged<V>(name, nullptr, "NULL in a required field", nullptr);
        }
    }

    // As get, with `fallback` as the default of a damaged field (a default the
    // schema cannot state, such as one computed at run time); this reader
    // needs no table for it.
    template <class V>
    Result<V> get_or(std::string_view name, V fallback) const {
        auto v = find(name);
        if (!v.ok()) return std::move(v).error();
        if (!v->is_null()) {
            auto decoded = ValueCodec<V>::decode(*v);
            if (decoded.ok()) return decoded;
            return damaged<V>(name, &*v, decoded.error().display(), &fallback);
        }
        if constexpr (is_optional_v<V>) {
            return V{};
        } else {
            return damaged<V>(name, nullptr, "NULL in a required field", &fallback);
        }
    }

private:
    // What a damaged field reads as.
    enum class Substitute { Given, Literal, Null, Now, Zero };

    // The slow path of get and get_or: `stored` is the value that did not
    // decode, null for NULL or a missing column.
    template <class V>
    Result<V> damaged(std::string_view name, const ValueRef* stored, std::string why, V* given) const {
        auto substitute = substitute_for(name, stored, why, given != nullptr);
        if (!substitute.ok()) return std::move(substitute).error();
        switch (*substitute) {
            case Substitute::Given: return std::move(*given);
            case Substitute::Literal: {
                auto literal = ValueCodec<V>::decode(table_->field(name)->literal);
                if (literal.ok()) return literal;
                return V{};
            }
            case Substitute::Now:
                if constexpr (std::is_same_v<V, DateTime> || std::is_same_v<V, std::optional<DateTime>>)
                    return V(std::chrono::time_point_cast<DateTime::duration>(std::chrono::system_clock::now()));
                return V{};
            case Substitute::Null:
            case Substitute::Zero: break;
        }
        return V{};
    }

    static std::size_t columns(const Record& r) {
        return r.names ? std::min(r.names->size(), r.values.size()) : 0;
    }
    ValueRef value_at(std::size_t i) const;
    // The value of field `name`: NULL also when there is no such column.
    Result<ValueRef> find(std::string_view name) const {
        // Decoders mostly ask in column order: the column after the last found first.
        if (unique_ && next_ < count_ && std::string_view((*names_)[next_]) == name) return value_at(next_++);
        return search(name);
    }
    Result<ValueRef> search(std::string_view name) const;
    bool present(std::string_view name) const;
    // The first column named `name`, NULL when there is none.
    ValueRef first(std::string_view name) const;
    // Decides (and logs) what the damaged field `name` reads as, or fails: a
    // missing column, a raw result's field, a row without meaning (DamagedRowError).
    Result<Substitute> substitute_for(std::string_view name, const ValueRef* stored, const std::string& why,
                                      bool given) const;
    std::string row_key() const;

    const std::vector<std::string>* names_ = nullptr;
    const std::vector<Value>* values_ = nullptr;  // a Record's, or
    const Statement* st_ = nullptr;               // the statement's current row
    std::size_t count_ = 0;                       // columns
    bool unique_ = false;
    const TableDesc* table_ = nullptr;
    mutable std::size_t next_ = 0;  // after the column last found
};

}  // namespace tarnel::repos
