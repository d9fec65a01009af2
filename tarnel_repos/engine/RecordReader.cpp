/*
 * Finds a record's columns by name and decides what a damaged field reads as. Lookups that miss
 * the expected next column land in search, and value_at then takes the value from the statement or
 * from the record. When a value is judged damaged, substitute_for picks a default, the caller's
 * fallback or an error, and its own lookups leave the search position alone.
 */
#include "tarnel_repos/engine/RecordReader.hpp"

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos {
namespace {

std::string shown(const ValueRef* v) { return v ? describe_capped(*v) : "NULL"; }

}  // namespace

ValueRef RecordReader::value_at(std::size_t i) const {
    return st_ ? st_->column_ref(static_cast<int>(i)) : ValueRef((*values_)[i]);
}

Result<ValueRef> RecordReader::search(std::string_view name, std::size_t& at) const {
    at = kNoColumn;
    if (!names_) return ValueRef();
    const auto& names = *names_;
    const std::size_t n = count_;
    if (unique_) {
        // Scans circularly from the column after the last hit: with 4 columns and next_ at 3 it
        // tries 3, 0, 1, 2. A miss leaves next_ unchanged.
        for (std::size_t k = 0, i = next_ < n ? next_ : 0; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
            if (names[i] != name) continue;
            next_ = i + 1;
            at = i;
            return value_at(i);
        }
        return ValueRef();
    }
    // Names may repeat here, so the scan runs to the end even after a hit to detect a duplicate.
    std::optional<std::size_t> found;
    for (size_t i = 0; i < n; ++i) {
        if (names[i] != name) continue;
        if (found) return QueryError::deserialize("duplicate field `" + std::string(name) + "`");
        found = i;
    }
    if (!found) return ValueRef();
    at = *found;
    return value_at(*found);
}

const FieldDesc* RecordReader::field_at(std::size_t at, std::string_view name) const {
    // Comparing the pointers proves the columns are the table's own list, which makes the index
    // valid for fields without a search by name.
    if (!table_) return nullptr;
    // A row read with the table's own columns has its fields in column order.
    if (at != kNoColumn && names_ == table_->names().get() && at < table_->fields.size()) return &table_->fields[at];
    return table_->field(name);
}

// Tells a missing column from a NULL one, which the lookup reports alike.
bool RecordReader::present(std::string_view name) const {
    if (!names_) return false;
    for (size_t i = 0; i < count_; ++i)
        if ((*names_)[i] == name) return true;
    return false;
}

ValueRef RecordReader::first(std::string_view name) const {
    if (!names_) return ValueRef();
    for (size_t i = 0; i < count_; ++i)
        if ((*names_)[i] == name) return value_at(i);
    return ValueRef();
}

std::string RecordReader::row_key() const {
    std::string out;
    for (const auto& f : table_->primary_key()) {
        const ValueRef v = first(f);
        out += (out.empty() ? "" : ", ") + f + "=" + shown(v.is_null() ? nullptr : &v);
    }
    return out;
}

Result<std::optional<Value>> RecordReader::substitute_for(std::string_view name, const ValueRef* stored,
                                                          const std::string& why, bool given) const {
    const std::string field(name);
    // A missing column fails even when the caller gave a fallback.
    if (!stored && !present(name)) return QueryError::deserialize("missing field `" + field + "`");
    const FieldDesc* desc = table_ ? table_->field(name) : nullptr;
    if (!given && !desc) {
        if (!stored) return QueryError::deserialize("missing field `" + field + "`");
        return QueryError::deserialize(why + " for field `" + field + "`");
    }
    std::optional<Value> substitute;
    if (!given) {
        // desc cannot be null here, as the check above returned when both it and the fallback were
        // absent.
        substitute = desc->read_default();
        if (!substitute) {
            const std::string row = row_key();
            TLOG_WARN("tarnel_repos::records", "Table `{}`, row {}: column `{}` holds {} ({}); leaving the row out",
                      table_->name, row, field, shown(stored), why);
            return DamagedRowError(table_->name, row, field);
        }
    }
    if (table_) {
        TLOG_WARN("tarnel_repos::records", "Table `{}`, row {}: column `{}` holds {} ({}); reading its default instead",
                  table_->name, row_key(), field, shown(stored), why);
    } else {
        TLOG_WARN("tarnel_repos::records", "Field `{}` holds {} ({}); reading its default instead", field,
                  shown(stored), why);
    }
    // Empty only when the caller gave a fallback, which damaged() then uses.
    return substitute;
}

}  // namespace tarnel::repos
