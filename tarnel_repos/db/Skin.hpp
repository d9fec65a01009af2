#pragma once
// Typed access of the `Skin` table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Forward.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::skin {

struct Data {
    std::string id;
    Bytes skin;
};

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

// The related records, so that a loaded relation is a complete type here.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export
