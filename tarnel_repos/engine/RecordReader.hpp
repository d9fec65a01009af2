#pragma once
// Decodes a record by field name: a name the record type lacks is skipped, a
// name given twice fails (duplicate field), a required field that is missing
// fails (missing field), an optional one reads as nothing. The record is a
// Record, or the current row of a statement, read in place.
//
// A reader of a table's row (built with the table) judges each value by its
// column (FieldDesc::damage: a wrong type, a value out of the field's range,
// NULL in a required field, a text that is not UTF-8 or past the read cap, a
// word outside the column's set) and reads a damaged one as the field's
// default (FieldDesc::read_default), with a warning naming the table, the row
// and the column (never the whole value). A field without which the row
// means nothing (a key, a generated id, the foreign key of a required
// relation) has no default: the row fails with DamagedRowError, which the
// readers of lists, of one row and of relations take as "no such row"
// (decode_rows, read_rows_of, FindUnique and FindFirst, RelationLoad). In a
// table with a refresh flag (TableDesc::refreshed_by, decoded after the fields
// it covers), a row with a field read as its default reads as not up to
// date, so that its owner derives it again (a Java is probed). A reader
// of a raw result (no table) fails on any field that does not decode. The
// start-up repair (RepairDamage.hpp) writes the same judgement back, so that
// a later read finds nothing damaged.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
        return read<V>(name, nullptr);
    }

    // As get, with `fallback` as the default of a damaged field (a default the
    // schema cannot state, such as one computed at run time); this reader
    // needs no table for it.
    template <class V>
    Result<V> get_or(std::string_view name, V fallback) const {
        return read<V>(name, &fallback);
    }

    // As get, into `out`: a text that is not damaged is copied into the
    // string's own buffer, without a string in between.
    Result<void> get_into(std::string_view name, std::string& out) const {
        std::size_t at = kNoColumn;
        auto v = find(name, at);
        if (!v.ok()) return std::move(v).error();
        if (v->kind == ValueRef::Kind::Text) {
            const FieldDesc* desc = field_at(at, name);
            if (!desc || !desc->damage(*v)) {
                out.assign(v->bytes);
                return {};
            }
        }
        auto read = read_found<std::string>(name, at, *v, nullptr);
        if (!read.ok()) return std::move(read).error();
        out = std::move(read).value();
        return {};
    }

private:
    template <class V>
    Result<V> read(std::string_view name, V* given) const {
        std::size_t at = kNoColumn;
        auto v = find(name, at);
        if (!v.ok()) return std::move(v).error();
        return read_found<V>(name, at, *v, given);
    }

    // The field `name` as `found` in column `at` (kNoColumn: none).
    template <class V>
    Result<V> read_found(std::string_view name, std::size_t at, const ValueRef& found, V* given) const {
        const ValueRef* v = &found;
        const ValueRef* stored = v->is_null() ? nullptr : v;
        if (const FieldDesc* desc = field_at(at, name)) {
            if constexpr (std::is_same_v<V, DateTime> || std::is_same_v<V, std::optional<DateTime>>) {
                // The judgement of a stored time decodes it: read as it was decoded there.
                if (stored && desc->type == ScalarType::DateTime) {
                    DateTime time{};
                    if (auto why = desc->damage(*v, &time)) return damaged<V>(name, stored, *why, given);
                    return V(time);
                }
            }
            if (auto why = desc->damage(*v)) return damaged<V>(name, stored, *why, given);
            if constexpr (std::is_same_v<V, bool>) {
                // A row read with a default is not up to date with what it was derived from.
                if (substituted_ && name == table_->refreshed_by) return false;
            }
        }
        if (stored) {
            auto decoded = ValueCodec<V>::decode(*v);
            if (decoded.ok()) return decoded;
            return damaged<V>(name, stored, decoded.error().display(), given);
        }
        if constexpr (is_optional_v<V>) {
            return V{};
        } else {
            return damaged<V>(name, nullptr, "NULL in a required column", given);
        }
    }

    // The slow path of get and get_or: `stored` is the damaged value, null
    // for NULL or a missing column.
    template <class V>
    Result<V> damaged(std::string_view name, const ValueRef* stored, const std::string& why, V* given) const {
        auto substitute = substitute_for(name, stored, why, given != nullptr);
        if (!substitute.ok()) return std::move(substitute).error();
        substituted_ = true;
        if (!*substitute) return std::move(*given);
        auto read = ValueCodec<V>::decode(**substitute);
        if (read.ok()) return read;
        return V{};
    }

    static std::size_t columns(const Record& r) {
        return r.names ? std::min(r.names->size(), r.values.size()) : 0;
    }
    static constexpr std::size_t kNoColumn = SIZE_MAX;
    ValueRef value_at(std::size_t i) const;
    // The value of field `name` (its column in `at`): NULL also when there is no such column.
    Result<ValueRef> find(std::string_view name, std::size_t& at) const {
        // Decoders mostly ask in column order: the column after the last found first.
        if (unique_ && next_ < count_ && std::string_view((*names_)[next_]) == name) {
            at = next_;
            return value_at(next_++);
        }
        return search(name, at);
    }
    Result<ValueRef> search(std::string_view name, std::size_t& at) const;
    // The table's field of column `at` (named `name`); none for a raw result.
    const FieldDesc* field_at(std::size_t at, std::string_view name) const;
    bool present(std::string_view name) const;
    // The first column named `name`, NULL when there is none.
    ValueRef first(std::string_view name) const;
    // Decides (and logs) what the damaged field `name` reads as (nothing:
    // `given`), or fails: a missing column, a raw result's field, a row
    // without meaning (DamagedRowError).
    Result<std::optional<Value>> substitute_for(std::string_view name, const ValueRef* stored, const std::string& why,
                                                bool given) const;
    std::string row_key() const;

    const std::vector<std::string>* names_ = nullptr;
    const std::vector<Value>* values_ = nullptr;  // a Record's, or
    const Statement* st_ = nullptr;               // the statement's current row
    std::size_t count_ = 0;                       // columns
    bool unique_ = false;
    const TableDesc* table_ = nullptr;
    mutable std::size_t next_ = 0;  // after the column last found
    mutable bool substituted_ = false;  // a field of this row was read as its default
};

}  // namespace tarnel::repos
