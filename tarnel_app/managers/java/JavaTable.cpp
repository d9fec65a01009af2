#include "tarnel_app/managers/java/JavaTable.hpp"

#include "tarnel_repos/db/Java.hpp"
#include "tarnel_repos/db/JavaProfile.hpp"
#include "tarnel_repos/engine/Actions.hpp"

namespace tarnel::java {
namespace jv = repos::db::java;
namespace jp = repos::db::java_profile;
namespace dj = domain::java;

Result<dj::JavaComponent> component_from_row(const JavaRow& row) {
    dj::JavaComponent c;
    c.arch = TRY(dj::arch_try_from(row.arch));
    c.type = TRY(dj::component_type_try_from(row.type));
    c.version = TRY(dj::JavaVersion::try_from(row.full_version));
    c.os = TRY(dj::os_try_from(row.os));
    c.path = row.path;
    c.vendor = row.vendor;
    return c;
}

Result<dj::Java> java_from_row(const JavaRow& row) {
    dj::Java j;
    j.id = row.id;
    j.component = TRY(component_from_row(row));
    j.is_valid = row.is_valid;
    return j;
}

rt::Task<Result<std::optional<JavaRow>>> get_java_component_from_db(repos::DbClient db, std::string path) {
    auto query = db.java().find_unique(jv::path.equals(std::move(path)));
    co_return co_await query.exec();
}

rt::Task<Result<std::string>> upsert_java_component_to_db(repos::DbClient db, dj::JavaComponent c) {
    CO_TRY(auto row, co_await get_java_component_from_db(db, c.path));
    const std::string full_version = c.version.to_string();
    const std::int32_t major = c.version.major;
    if (!row) {
        auto create = db.java().create(c.path, major, full_version, std::string(dj::to_str(c.type)),
                                       std::string(dj::to_str(c.os)), std::string(dj::to_str(c.arch)), c.vendor);
        CO_TRY(auto created, co_await create.exec());
        co_return std::move(created.id);
    }
    // A row that does not read back is rewritten like a changed one, so it heals
    // instead of colliding with itself on `path`.
    auto stored = java::component_from_row(*row);
    std::vector<jv::SetParam> changes;
    if (stored.ok() && *stored == c) {
        changes = {jv::is_valid.set(true)};
    } else {
        changes = {jv::major.set(major),
                   jv::full_version.set(full_version),
                   jv::arch.set(std::string(dj::to_str(c.arch))),
                   jv::os.set(std::string(dj::to_str(c.os))),
                   jv::vendor.set(c.vendor),
                   jv::is_valid.set(true)};
    }
    auto update = db.java().update(jv::id.equals(row->id), std::move(changes));
    CO_TRY_VOID(co_await update.exec());
    co_return std::move(row->id);
}

rt::Task<Result<void>> update_java_component_in_db_to_invalid(repos::DbClient db, std::string path) {
    std::vector<jv::SetParam> changes = {jv::is_valid.set(false)};
    auto update = db.java().update(jv::path.equals(std::move(path)), std::move(changes));
    CO_TRY_VOID(co_await update.exec());
    co_return ok();
}

rt::Task<Result<void>> delete_java_by_path(repos::DbClient db, std::string path) {
    auto remove = db.java().delete_(jv::path.equals(std::move(path)));
    CO_TRY_VOID(co_await remove.exec());
    co_return ok();
}

rt::Task<Result<std::vector<JavaRow>>> read_javas(repos::DbClient db, std::optional<std::string> type) {
    // Insertion order: the order in which profiles are given a Java must not
    // depend on the query plan.
    std::string sql = "SELECT * FROM \"Java\"";
    std::vector<repos::Value> params;
    if (type) {
        sql += " WHERE \"type\" = ?";
        params.emplace_back(std::move(*type));
    }
    sql += " ORDER BY rowid";
    CO_TRY(auto records, co_await db._raw_query(std::move(sql), std::move(params)));
    co_return repos::decode_rows<jv::Tag>(records);
}

rt::Task<Result<std::vector<JavaProfileRow>>> read_profiles_with_java(repos::DbClient db) {
    auto query = db.java_profile().find_many({});
    query.with(jp::java.fetch());
    co_return co_await query.exec();
}

bool is_used_by_profile(const std::vector<JavaProfileRow>& profiles, const std::string& path) {
    for (const auto& p : profiles)
        if (p.java && p.java->has_value() && (**p.java).path == path) return true;
    return false;
}

}  // namespace tarnel::java
