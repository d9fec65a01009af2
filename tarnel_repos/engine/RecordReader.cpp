#include "tarnel_repos/engine/RecordReader.hpp"

#include "tarnel_core/log/Logger.hpp"

namespace tarnel::repos {

Result<const Value*> RecordReader::find(std::string_view name) const {
    const Value* found = nullptr;
    if (!r_.names) return found;
    const auto& names = *r_.names;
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
