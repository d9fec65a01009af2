#pragma once
// Typed access of the `Account` table (its record is in Records.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnel_repos/db/Records.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::repos::db::account {

struct Tag {
    using Data = account::Data;
    static const TableDesc& desc();
    static Result<Data> decode(const Record& r);
    // Reads the row `in` reads into `d`, its relations not loaded.
    static Result<void> read(const RecordReader& in, Data& d);
    // Loads the relation `load` names into `rows`.
    static Result<void> attach(const RelationLoad& load, std::vector<Data>& rows);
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

inline constexpr Field<Tag, std::string, false, true> uuid{"uuid"};
inline constexpr Field<Tag, std::string, false, false> username{"username"};
inline constexpr Field<Tag, std::string, true, false> access_token{"accessToken"};
inline constexpr Field<Tag, DateTime, true, false> token_expires{"tokenExpires"};
inline constexpr Field<Tag, std::string, true, false> ms_refresh_token{"msRefreshToken"};
inline constexpr Field<Tag, std::string, true, false> id_token{"idToken"};
inline constexpr Field<Tag, std::string, true, false> vxl_token{"vxlToken"};
inline constexpr Field<Tag, DateTime, false, false> last_used{"lastUsed"};
inline constexpr Field<Tag, std::string, true, false> skin_id{"skinId"};
inline constexpr ToMany<Tag, db::app_configuration::Tag> app_configuration_active_account{"AppConfigurationActiveAccount"};

class Actions : public TableActions<Tag> {
public:
    using TableActions::TableActions;
    // Required fields in schema order, then optional assignments.
    Create<Tag> create(std::string uuid, std::string username, DateTime last_used,
                       std::vector<SetParam> optional = {}) const;
};

}  // namespace tarnel::repos::db::account

// Every table's queries, and their extern declarations.
#include "tarnel_repos/db/Tables.hpp"  // IWYU pragma: export
