#include "tarnel_repos/migrations/Migrations.hpp"

#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos {

Result<void> run_migrations(Connection& conn, std::span<const Migration> migrations) {
    auto version = conn.user_version();
    if (!version.ok()) return std::move(version).error().context("Failed to read user_version");
    const auto target = static_cast<std::int32_t>(migrations.size());
    if (*version >= target) return {};
    auto from = static_cast<size_t>(std::max<std::int32_t>(*version, 0));

    auto off = conn.exec("PRAGMA foreign_keys = OFF");
    if (!off.ok()) return std::move(off).error().context("Failed to disable foreign keys");
    auto restore_fk = [&conn] { (void)conn.exec("PRAGMA foreign_keys = ON"); };

    if (auto r = conn.exec("BEGIN IMMEDIATE"); !r.ok()) {
        restore_fk();
        return std::move(r).error().context("Failed to begin the migration transaction");
    }
    for (size_t i = from; i < migrations.size(); ++i) {
        if (auto r = conn.exec(migrations[i].sql); !r.ok()) {
            (void)conn.exec("ROLLBACK");
            restore_fk();
            return Error::wrap(MigrationError(i + 1, migrations[i].sql), std::move(r).error());
        }
    }
    if (auto r = conn.set_user_version(target); !r.ok()) {
        (void)conn.exec("ROLLBACK");
        restore_fk();
        return std::move(r).error().context("Failed to set user_version");
    }
    if (auto r = conn.exec("COMMIT"); !r.ok()) {
        (void)conn.exec("ROLLBACK");
        restore_fk();
        return std::move(r).error().context("Failed to commit the migrations");
    }
    restore_fk();
    return {};
}

}  // namespace tarnel::repos
