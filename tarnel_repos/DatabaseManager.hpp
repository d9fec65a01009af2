#pragma once
// Brings `vxl_conf.db` into service once per process: opens it, waits while
// another program holds it (up to `held_wait`, telling once), restricts its
// permissions, sets aside a file or a -wal that cannot be read as one, with a
// new file in place of a damaged one (DamagedDatabase.hpp; one error line of
// the log names what was set aside), converts the legacy migration record,
// refuses a newer file, migrates, repairs its damaged values
// (engine/RepairDamage.hpp), connects the query client, tunes it and seeds the
// defaults. A program that still holds it, or takes it again, fails the step
// that meets it as any write would ("database is locked").

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "tarnel_core/error/Error.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/Seeding.hpp"
#include "tarnel_repos/migrations/Migrations.hpp"
#include "tarnel_scheduler/Task.hpp"

namespace tarnel::repos {

inline constexpr const char* kDatabaseFileName = "vxl_conf.db";
// The migration-history table of files written by earlier releases.
inline constexpr const char* kLegacyMigrationTable = "_prisma_migrations";

// How long a start waits for another program that holds the database (a
// database browser the user has open), past the wait of one statement.
inline constexpr std::chrono::milliseconds kHeldAtStartWait{30000};

struct LoadOptions {
    // Standard-output lines: "_STATUS_:BACKWARDS_MIGRATION" and the seeding's
    // "_STATUS_:VerifyingTermsAndPrivacy". Defaults to tarnel::io::print_line.
    LinePrinter print_line;
    // The one line saying that the start waits for another program holding
    // the file. Defaults to tarnel::io::eprint_line.
    LinePrinter print_wait;
    std::chrono::milliseconds held_wait = kHeldAtStartWait;
    // How long each statement of every connection waits for a lock.
    std::chrono::milliseconds busy_timeout = kBusyTimeout;
    std::optional<std::uint64_t> total_memory_bytes;  // seeding's memory figure (tests)
    std::span<const Migration> migrations = get_migrations();
};

// On a file newer than the program the error holds DatabaseError with kind
// BackwardsMigration (find it with `error.find<DatabaseError>()`); the caller
// then exits with code 2. Any other error ends start-up.
rt::Task<Result<DbClient>> load_and_migrate(std::filesystem::path runtime_path,
                                            std::optional<std::string> latest_consent_sha, LoadOptions options = {});

// The two halves of load_and_migrate, for a caller with work to do between
// them: everything up to the seeding (a newer file fails here), then the seeding.
rt::Task<Result<DbClient>> open_database(std::filesystem::path runtime_path, LoadOptions options = {});
rt::Task<Result<void>> seed_database(DbClient client, std::optional<std::string> latest_consent_sha,
                                     LoadOptions options = {});

// True when `e` is the refusal of a newer database.
bool is_backwards_migration(const Error& e);

}  // namespace tarnel::repos
