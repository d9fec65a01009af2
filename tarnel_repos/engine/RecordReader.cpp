#include "tarnel_repos/engine/RecordReader.hpp"

#include <algorithm>

#include "tarnel_core/log/Logger.hpp"

namespace tarnel::repos {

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

void RecordReader::warn_damaged(std::string_view name, const Value& stored, std::string_view why) const {
    std::string shown = describe(stored);
    if (shown.size() > 80) shown = shown.substr(0, 80) + "...";
    TLOG_WARN("tarnel_repos::records", "Field `{}` holds {} ({}); reading its default instead", name, shown, why);
}

}  // namespace tarnel::repos
