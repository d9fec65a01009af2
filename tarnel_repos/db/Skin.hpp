#pragma once
// Typed access of the `Skin` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::skin {

struct Tag {
    using Data = skin::Data;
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

inline constexpr Field<Tag, std::string, false, true> id{"id"};
inline constexpr Field<Tag, Bytes, false, false> skin{"skin"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(std::string id, Bytes skin,
                       std::vector<SetParam> optional = {}) const;
};

}  // namespace tarnel::repos::db::skin

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export
