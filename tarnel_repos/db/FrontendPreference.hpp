#pragma once
// Typed access of the `FrontendPreference` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::frontend_preference {

struct Tag {
    using Data = frontend_preference::Data;
    static const TableDesc& desc();
    static Result<Data> decode(const Record& r);
    // Reads the row `in` reads into `d`, its relations not loaded.
    static Result<void> read(const RecordReader& in, Data& d);
};

using WhereParam = repos::WhereParam<Tag>;
using UniqueWhereParam = repos::UniqueWhereParam<Tag>;
using SetParam = repos::SetParam<Tag>;
using OrderByParam = repos::OrderByParam<Tag>;
using WithParam = repos::WithParam<Tag>;

struct Types {
    // The scalar field names in schema order.
    static std::vector<std::string> scalar_selections();
};

inline constexpr Field<Tag, std::string, false, true> key{"key"};
inline constexpr Field<Tag, std::string, false, false> value{"value"};
inline constexpr Field<Tag, DateTime, false, false> updated_at{"updatedAt"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(std::string key, std::string value,
                       std::vector<SetParam> optional = {}) const;
    // Creates from `create` when no row has the key, else applies `update`.
    Upsert<Tag> upsert(UniqueWhereParam where, std::string key, std::string value, std::vector<SetParam> optional,
                       std::vector<SetParam> update) const;
};

}  // namespace tarnel::repos::db::frontend_preference

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export
