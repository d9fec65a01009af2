#include "tarnel_repos/engine/RecordReader.hpp"

#include <algorithm>

#include "tarnel_core/log/Logger.hpp"

namespace tarnel::repos {
namespace {

std::string shown(const Value* v) {
    std::string s = v ? describe(*v) : "NULL";
    if (s.size() > 80) s = s.substr(0, 80) + "...";
    return s;
}

}  // namespace

Result<const Value*> RecordReader::find(std::string_view name) const {
    const Value* found = nullptr;
    if (!r_.names) return found;
    const auto& names = *r_.names;
    if (r_.unique_names) {
        // Decoders mostly ask in column order: from the column after the last found.
        const std::size_t n = std::min(names.size(), r_.values.size());
        for (std::size_t k = 0, i = next_ < n ? next_ : 0; k < n; ++k, i = i + 1 == n ? 0 : i + 1) {
            if (names[i] != name) continue;
            next_ = i + 1;
            return is_null(r_.values[i]) ? nullptr : &r_.values[i];
        }
        return found;
    }
    for (size_t i = 0; i < names.size() && i < r_.values.size(); ++i) {
        if (names[i] != name) continue;
        if (found) return QueryError::deserialize("duplicate field `" + std::string(name) + "`");
        found = &r_.values[i];
    }
    if (found && is_null(*found)) return static_cast<const Value*>(nullptr);
    return found;
}

bool RecordReader::present(std::string_view name) const {
    if (!r_.names) return false;
    for (size_t i = 0; i < r_.names->size() && i < r_.values.size(); ++i)
        if ((*r_.names)[i] == name) return true;
    return false;
}

std::string RecordReader::row_key() const {
    std::string out;
    for (const auto& f : table_->primary_key()) {
        const Value* v = r_.get(f);
        out += (out.empty() ? "" : ", ") + f + "=" + shown(v && !is_null(*v) ? v : nullptr);
    }
    return out;
}

Result<RecordReader::Substitute> RecordReader::substitute_for(std::string_view name, const Value* stored,
                                                              const std::string& why, bool given) const {
    const std::string field(name);
    if (!stored && !present(name)) return QueryError::deserialize("missing field `" + field + "`");
    const FieldDesc* desc = table_ ? table_->field(name) : nullptr;
    if (!given && !desc) {
        if (!stored) return QueryError::deserialize("missing field `" + field + "`");
        return QueryError::deserialize(why + " for field `" + field + "`");
    }
    Substitute s = Substitute::Given;
    if (!given) {
        if (desc->def == DefaultKind::Literal) {
            s = Substitute::Literal;
        } else if (desc->optional) {
            s = Substitute::Null;
        } else if (desc->essential) {
            const std::string row = row_key();
            TLOG_WARN("tarnel_repos::records", "Table `{}`, row {}: column `{}` holds {} ({}); leaving the row out",
                      table_->name, row, field, shown(stored), why);
            return DamagedRowError(table_->name, row, field);
        } else if (desc->def == DefaultKind::Now || desc->def == DefaultKind::UpdatedAt) {
            s = Substitute::Now;
        } else {
            s = Substitute::Zero;
        }
    }
    if (table_) {
        TLOG_WARN("tarnel_repos::records", "Table `{}`, row {}: column `{}` holds {} ({}); reading its default instead",
                  table_->name, row_key(), field, shown(stored), why);
    } else {
        TLOG_WARN("tarnel_repos::records", "Field `{}` holds {} ({}); reading its default instead", field,
                  shown(stored), why);
    }
    return s;
}

}  // namespace tarnel::repos
