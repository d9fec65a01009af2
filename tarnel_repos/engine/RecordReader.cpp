#include "tarnel_repos/engine/RecordReader.hpp"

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

}  // namespace tarnel::repos
