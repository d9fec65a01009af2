#include "tarnel_repos/DefaultGroups.hpp"

#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos {
namespace {

// The integer of the first column of the first row; none without a row or for another type.
Result<std::optional<std::int64_t>> first_integer(Connection& c, const std::string& sql,
                                                  const std::vector<Value>& params = {}) {
    auto rows = c.query(sql, params);
    if (!rows.ok()) return std::move(rows).error();
    if (rows->empty() || rows->front().empty()) return std::optional<std::int64_t>{};
    if (const auto* i = std::get_if<std::int64_t>(&rows->front().front())) return std::optional<std::int64_t>(*i);
    return std::optional<std::int64_t>{};
}

// The group `recorded` names in `setting` of the settings row, when that group exists.
Result<std::optional<std::int64_t>> recorded_group(Connection& c, const char* setting, const char* groups) {
    return first_integer(c, std::string("SELECT g.\"id\" FROM \"AppConfiguration\" s JOIN \"") + groups +
                                "\" g ON g.\"id\" = s.\"" + setting + "\" WHERE s.\"id\" = 0");
}

Result<std::int64_t> insert_group(Connection& c, const char* groups, std::string_view name) {
    auto count = first_integer(c, std::string("SELECT COUNT(*) FROM \"") + groups + "\"");
    if (!count.ok()) return std::move(count).error();
    auto made = first_integer(c,
                              std::string("INSERT INTO \"") + groups +
                                  "\" (\"name\", \"groupIndex\") VALUES (?, ?) RETURNING \"id\"",
                              {Value(std::string(name)), Value(count->value_or(0))});
    if (!made.ok()) return std::move(made).error();
    if (!*made) return Error::msg(std::string("The new row of ") + groups + " has no id");
    TLOG_WARN("tarnel_repos::records", "Table `{}`: the default group is gone; made it again as id={}", groups, **made);
    return **made;
}

}  // namespace

Result<std::optional<std::int64_t>> named_default_instance_group(Connection& c) {
    return first_integer(c, "SELECT \"id\" FROM \"InstanceGroup\" WHERE \"name\" = ? ORDER BY \"id\" LIMIT 1",
                         {Value(std::string(kDefaultInstanceGroupName))});
}

Result<std::int64_t> ensure_default_instance_group(Connection& c) {
    auto recorded = recorded_group(c, "defaultInstanceGroup", "InstanceGroup");
    if (!recorded.ok()) return std::move(recorded).error();
    if (*recorded) return **recorded;
    auto named = named_default_instance_group(c);
    if (!named.ok()) return std::move(named).error();
    std::int64_t id = 0;
    if (*named) {
        id = **named;
    } else {
        auto made = insert_group(c, "InstanceGroup", kDefaultInstanceGroupName);
        if (!made.ok()) return std::move(made).error();
        id = *made;
    }
    auto record =
        c.execute("UPDATE \"AppConfiguration\" SET \"defaultInstanceGroup\" = ? WHERE \"id\" = 0", {Value(id)});
    if (!record.ok()) return std::move(record).error();
    return id;
}

Result<std::int64_t> ensure_default_server_group(Connection& c) {
    auto recorded = recorded_group(c, "defaultServerGroup", "ServerGroup");
    if (!recorded.ok()) return std::move(recorded).error();
    if (*recorded) return **recorded;
    auto first = first_integer(c, "SELECT \"id\" FROM \"ServerGroup\" ORDER BY \"groupIndex\", \"id\" LIMIT 1");
    if (!first.ok()) return std::move(first).error();
    if (*first) return **first;
    return insert_group(c, "ServerGroup", kDefaultServerGroupName);
}

}  // namespace tarnel::repos
