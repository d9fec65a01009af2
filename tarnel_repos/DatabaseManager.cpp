#include "tarnel_repos/DatabaseManager.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "tarnel_core/io/Stdout.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/DebugQuote.hpp"
#include "tarnel_core/text/Url.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_repos/DamagedDatabase.hpp"
#include "tarnel_repos/DatabaseError.hpp"
#include "tarnel_repos/engine/RepairDamage.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"
#include "tarnel_repos/sqlite/SqliteError.hpp"

namespace tarnel::repos {
namespace {

void chmod_retrying(const std::string& path, mode_t mode) {
    while (::chmod(path.c_str(), mode) != 0 && errno == EINTR) {
    }
}

void restrict_if_present(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) chmod_retrying(path, 0600);
}

void restrict_companions(const std::string& db_path) {
    restrict_if_present(db_path + "-wal");
    restrict_if_present(db_path + "-shm");
}

struct Tuning {
    const char* sql;
    const char* failure;
};
// Sent through the query client, in this order.
constexpr Tuning kTuning[] = {
    {"PRAGMA journal_mode=WAL;", "PRAGMA journal_mode failed: "},
    {"PRAGMA synchronous=normal;", "PRAGMA synchronous failed: "},
    {"PRAGMA temp_store=MEMORY;", "PRAGMA temp_store failed: "},
    {"PRAGMA mmap_size = 30000000000;", "PRAGMA mmap_size failed: "},
};

// Into WAL mode. A file not yet in it is switched under its exclusive lock,
// which SQLite takes after a read without waiting for another program's
// transaction: the switch is retried within the busy timeout instead.
Result<void> enter_wal(Connection& conn, std::chrono::milliseconds busy_timeout) {
    const auto give_up = std::chrono::steady_clock::now() + busy_timeout;
    for (;;) {
        auto r = conn.exec("PRAGMA journal_mode = WAL");
        if (r.ok()) return r;
        const auto* sqlite = r.error().find<SqliteError>();
        if (!sqlite || sqlite->code() != SQLITE_BUSY || std::chrono::steady_clock::now() >= give_up) return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Until no other program holds the file's write lock, or for `bound`: the
// start then begins with the lock free. Whatever else fails here is left to
// the step that meets it.
void wait_while_held(Connection& conn, const std::string& db_path, std::chrono::milliseconds bound,
                     std::chrono::milliseconds busy_timeout, const LinePrinter& tell) {
    const auto busy = [](const Result<void>& r) {
        const auto* sqlite = r.ok() ? nullptr : r.error().find<SqliteError>();
        return sqlite && (sqlite->code() & 0xff) == SQLITE_BUSY;
    };
    sqlite3_busy_timeout(conn.handle(), 0);
    auto probe = conn.exec("BEGIN IMMEDIATE");
    if (busy(probe)) {
        const std::string line = "The database " + text::debug_quote_os(db_path) +
                                 " is in use by another program; waiting up to " +
                                 std::to_string(std::chrono::ceil<std::chrono::seconds>(bound).count()) + " s for it";
        TLOG_WARN("tarnel_repos", "{}", line);
        tell(line);
        sqlite3_busy_timeout(conn.handle(), static_cast<int>(bound.count()));
        probe = conn.exec("BEGIN IMMEDIATE");
    }
    sqlite3_busy_timeout(conn.handle(), static_cast<int>(busy_timeout.count()));
    if (probe.ok()) (void)conn.exec("ROLLBACK");
}

struct Prepared {
    std::string url;
    bool backwards = false;
};

// The file opened for the start (made owner-only when missing), once no other
// program holds it or `held_wait` has passed.
Result<Connection> open_file(const std::filesystem::path& runtime_path, const std::string& db_path,
                             std::chrono::milliseconds held_wait, std::chrono::milliseconds busy_timeout,
                             const LinePrinter& tell_wait) {
    // Create a missing file owner-only before SQLite touches it: the WAL and
    // shared-memory companions are created with the database file's mode, so
    // they never exist with a wider one.
    if (int fd = ::open(db_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);

    auto conn = Connection::open(db_path, Connection::kReadWrite | Connection::kCreate | Connection::kNoMutex,
                                 busy_timeout);
    if (!conn.ok()) return std::move(conn).error().context("Failed to open the database at " + db_path);
    wait_while_held(*conn, db_path, held_wait, busy_timeout, tell_wait);

    restrict_if_present(db_path);
    restrict_companions(db_path);
    (void)::chmod(runtime_path.c_str(), 0700);
    return conn;
}

// The file opened as open_file does, before anything reads it but the checks
// of DamagedDatabase.hpp: a -wal that cannot be read as one is set aside
// alone, a file that cannot be read as a database is set aside with its
// companions and a new one opened in its place; an error line of the log
// names what was set aside. A newer file is left to its refusal.
Result<Connection> open_readable(const std::filesystem::path& runtime_path, const std::string& db_path,
                                 std::size_t known_versions, std::chrono::milliseconds held_wait,
                                 std::chrono::milliseconds busy_timeout, const LinePrinter& tell_wait) {
    std::optional<std::string> damage = not_a_regular_file(db_path);
    if (!damage) {
        if (auto wal = unreadable_wal(db_path)) {
            auto aside = set_aside(db_path, SetAside::WalAlone, std::chrono::system_clock::now());
            if (!aside.ok())
                return std::move(aside).error().context("The write-ahead log of the database at " + db_path +
                                                        " cannot be read as one (" + *wal + ") and cannot be set aside");
            TLOG_ERROR("tarnel_repos",
                       "The write-ahead log of the database {} cannot be read as one ({}); it is set aside as {}",
                       text::debug_quote_os(db_path), *wal, text::debug_quote_os(aside->string()));
        }
        auto conn = open_file(runtime_path, db_path, held_wait, busy_timeout, tell_wait);
        if (!conn.ok()) return conn;
        damage = damage_of(*conn);
        if (!damage) return conn;
        if (auto version = conn->user_version(); version.ok() && *version > static_cast<std::int32_t>(known_versions))
            return conn;
        // Closed as it is: a checkpoint would write the -wal into the file and remove it.
        sqlite3_db_config(conn->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        (void)conn->close();
    }
    auto aside = set_aside(db_path, SetAside::Whole, std::chrono::system_clock::now());
    if (!aside.ok())
        return std::move(aside).error().context("The database at " + db_path + " cannot be read as one (" + *damage +
                                                ") and cannot be set aside");
    TLOG_ERROR("tarnel_repos", "The database {} cannot be read as one ({}); it is set aside as {} and a new one is made",
               text::debug_quote_os(db_path), *damage, text::debug_quote_os(aside->string()));
    return open_file(runtime_path, db_path, held_wait, busy_timeout, tell_wait);
}

// Steps up to the migrations, on a blocking worker.
Result<Prepared> open_and_migrate(const std::filesystem::path& runtime_path, std::span<const Migration> migrations,
                                  std::chrono::milliseconds held_wait, std::chrono::milliseconds busy_timeout,
                                  const LinePrinter& tell_wait) {
    const std::filesystem::path db_file = runtime_path / kDatabaseFileName;
    const std::string db_path = db_file.string();
    if (!text::valid_utf8(db_path)) return Error::msg("DB path is not valid UTF-8: " + text::debug_quote_os(db_path));
    Prepared out;
    // Reserved characters of the path ('?', '#', '%', ...) must not end it early.
    out.url = "file:" + text::percent_encode(db_path, "/") + "?connection_limit=1";

    auto conn = open_readable(runtime_path, db_path, migrations.size(), held_wait, busy_timeout, tell_wait);
    if (!conn.ok()) return std::move(conn).error();

    std::optional<std::int32_t> legacy_count;
    if (auto rows = conn->query(std::string("SELECT COUNT(*) FROM ") + kLegacyMigrationTable); rows.ok()) {
        if (!rows->empty())
            if (const auto* n = std::get_if<std::int64_t>(&rows->front().front()))
                legacy_count = static_cast<std::int32_t>(*n);
    }

    if (auto r = enter_wal(*conn, busy_timeout); !r.ok())
        return r.error().context("Failed to set journal_mode=WAL: " + r.error().display());
    restrict_companions(db_path);

    if (legacy_count) {
        if (auto r = conn->set_user_version(*legacy_count); !r.ok()) return std::move(r).error();
    }
    (void)conn->exec(std::string("DROP TABLE IF EXISTS ") + kLegacyMigrationTable);

    const std::int32_t version = conn->user_version().ok() ? *conn->user_version() : 0;
    if (version > static_cast<std::int32_t>(migrations.size())) {
        out.backwards = true;
        return out;
    }
    if (auto r = run_migrations(*conn, migrations); !r.ok()) return std::move(r).error();
    // A damage it cannot repair is still read as the readers judge it: the start goes on.
    if (auto r = repair_damage(*conn, {runtime_path, version == 0}); !r.ok())
        TLOG_WARN("tarnel_repos::records", "Failed to repair the damaged values of the database: {}",
                  r.error().display_chain());
    if (auto r = conn->close(); !r.ok())
        return r.error().context("Failed to close migration DB connection: " + r.error().display());
    return out;
}

}  // namespace

bool is_backwards_migration(const Error& e) {
    const auto* d = e.find<DatabaseError>();
    return d && d->kind() == DatabaseError::Kind::BackwardsMigration;
}

namespace {

LinePrinter printer_of(const LoadOptions& options) {
    if (options.print_line) return options.print_line;
    return [](std::string_view line) { io::print_line(line); };
}

LinePrinter wait_printer_of(const LoadOptions& options) {
    if (options.print_wait) return options.print_wait;
    return [](std::string_view line) { io::eprint_line(line); };
}

}  // namespace

rt::Task<Result<DbClient>> open_database(std::filesystem::path runtime_path, LoadOptions options) {
    LinePrinter print = printer_of(options);
    const auto migrations = options.migrations;
    const std::filesystem::path db_file = runtime_path / kDatabaseFileName;
    const std::string db_path = db_file.string();
    // Closures are named locals: GCC 12 destroys closure temporaries of a co_await expression twice.
    const std::string root = runtime_path.string();
    const auto busy_timeout = options.busy_timeout;
    auto migrate = [root, migrations, held_wait = options.held_wait, busy_timeout, tell_wait = wait_printer_of(options)] {
        return open_and_migrate(std::filesystem::path(root), migrations, held_wait, busy_timeout, tell_wait);
    };
    auto prepared = co_await rt::spawn_blocking(std::move(migrate));
    if (!prepared.ok()) co_return std::move(prepared).error();
    if (prepared->backwards) {
        print("_STATUS_:BACKWARDS_MIGRATION");
        co_return DatabaseError::backwards_migration();
    }

    std::string url = prepared->url;
    auto connecting = DbClient::connect(std::move(url), busy_timeout);
    auto client = co_await std::move(connecting);
    if (!client.ok()) co_return DatabaseError::client(std::move(client).error());

    for (size_t i = 0; i < std::size(kTuning); ++i) {
        std::string sql = kTuning[i].sql;
        auto r = co_await client->_raw_query(std::move(sql));
        if (!r.ok()) co_return r.error().context(kTuning[i].failure + r.error().display());
    }
    restrict_companions(db_path);
    co_return std::move(client).value();
}

rt::Task<Result<void>> seed_database(DbClient client, std::optional<std::string> latest_consent_sha,
                                     LoadOptions options) {
    SeedOptions seed;
    seed.print_line = printer_of(options);
    seed.total_memory_bytes = options.total_memory_bytes;
    return seed_init_db(std::move(client), std::move(latest_consent_sha), std::move(seed));
}

rt::Task<Result<DbClient>> load_and_migrate(std::filesystem::path runtime_path,
                                            std::optional<std::string> latest_consent_sha, LoadOptions options) {
    auto opening = open_database(std::move(runtime_path), options);
    CO_TRY(auto client, co_await std::move(opening));
    auto seeding = seed_database(client, std::move(latest_consent_sha), std::move(options));
    CO_TRY_VOID(co_await std::move(seeding));
    co_return client;
}

}  // namespace tarnel::repos
