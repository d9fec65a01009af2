/*
 * Brings a database file from its stored schema number to the end of a list of scripts.
 * run_migrations reads the number and then writes inside a single transaction: a file at number 0
 * goes through apply_baseline, which returns the index to go on from, and the loop runs the
 * scripts that are left. The order of calls follows from SQLite: foreign-key enforcement can be
 * switched only outside a transaction, so it goes off before BEGIN and back on after COMMIT or
 * ROLLBACK.
 */
#include "tarnel_repos/migrations/Migrations.hpp"

#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos {
namespace {

// The baseline stands for the service's own first migrations only.
bool starts_with_baseline(std::span<const Migration> migrations, const Baseline& baseline) {
    // The list is recognised by address, not by content: get_migrations() views one static array,
    // so a prefix of it has the same data pointer, while a copy of the same scripts does not match
    // and runs in full. With a baseline of 25, a prefix of 24 is refused, as the script would go
    // past its end.
    return baseline.version > 0 && migrations.data() == get_migrations().data() &&
           migrations.size() >= static_cast<std::size_t>(baseline.version);
}

// The baseline in place of its migrations when the file holds nothing, not
// even a table of another program: how many migrations it stood for.
Result<size_t> apply_baseline(Connection& conn, std::span<const Migration> migrations) {
    const Baseline baseline = get_baseline();
    if (!starts_with_baseline(migrations, baseline)) return size_t{0};
    // sqlite_master has one row for each table, index, view and trigger. The count is taken after
    // BEGIN IMMEDIATE, so no other connection can add one before the baseline is written.
    auto rows = conn.query("SELECT COUNT(*) FROM sqlite_master");
    if (!rows.ok()) return std::move(rows).error();
    // An answer without a row, or with a value that is not an integer, gives null and counts as a
    // file in use: 0 is returned and the migrations run one by one.
    const auto* n = rows->empty() || rows->front().empty() ? nullptr : std::get_if<std::int64_t>(&rows->front().front());
    if (!n || *n != 0) return size_t{0};
    if (auto r = conn.exec(baseline.sql); !r.ok()) return std::move(r).error();
    // This becomes the loop's start index in run_migrations, so 25 means that migrations[0] to
    // migrations[24] are not run.
    return static_cast<size_t>(baseline.version);
}

}  // namespace

Result<void> run_migrations(Connection& conn, std::span<const Migration> migrations) {
    auto version = conn.user_version();
    if (!version.ok()) return std::move(version).error().context("Failed to read user_version");
    const auto target = static_cast<std::int32_t>(migrations.size());
    // A number above the target also ends here with success: a file at 30 given a list of 25 is
    // left as it is, and its number is not lowered.
    if (*version >= target) return {};
    // A negative user_version counts as 0. Cast directly, it would become a huge index, and the
    // loop would run nothing while the new number was still stored.
    auto from = static_cast<size_t>(std::max<std::int32_t>(*version, 0));

    auto off = conn.exec("PRAGMA foreign_keys = OFF");
    if (!off.ok()) return std::move(off).error().context("Failed to disable foreign keys");
    // The result is dropped so that the caller gets the error that ended the run. For the same
    // reason as above, it must be called once the transaction is over.
    auto restore_fk = [&conn] { (void)conn.exec("PRAGMA foreign_keys = ON"); };

    // IMMEDIATE takes the write lock at once, so a second writer is met here, before a script has
    // run, and not halfway through. On failure no transaction is open, so there is nothing to roll
    // back.
    if (auto r = conn.exec("BEGIN IMMEDIATE"); !r.ok()) {
        restore_fk();
        return std::move(r).error().context("Failed to begin the migration transaction");
    }
    // Only a file at 0 can be empty of migrations; one at 3 goes on with migration 4 from its own
    // tables.
    if (from == 0) {
        auto skipped = apply_baseline(conn, migrations);
        if (!skipped.ok()) {
            (void)conn.exec("ROLLBACK");
            restore_fk();
            return std::move(skipped).error().context("Failed to create the schema of the first migrations");
        }
        // Either 25, with the baseline in place, or 0, when the migrations have to start from the
        // first.
        from = *skipped;
    }
    // Migration N is element N-1, so the stored number is also the index of the next one: a file
    // at 10 with a list of 25 runs elements 10 to 24, which are migrations 11 to 25.
    for (size_t i = from; i < migrations.size(); ++i) {
        if (auto r = conn.exec(migrations[i].sql); !r.ok()) {
            (void)conn.exec("ROLLBACK");
            restore_fk();
            // i + 1 turns the index back into the migration's number, so a failure of
            // migrations[10] is reported as migration 11.
            return Error::wrap(MigrationError(i + 1, migrations[i].sql), std::move(r).error());
        }
    }
    // user_version lives in the database file and follows the transaction, so the number and the
    // schema it stands for are committed or undone together.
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
