// load_and_migrate on new, current, legacy, newer, held and damaged files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include <sqlite3.h>

#include "TestDb.hpp"
#include "tarnel_repos/DamagedDatabase.hpp"
#include "tarnel_repos/DatabaseError.hpp"
#include "tarnel_repos/sqlite/SqliteError.hpp"

namespace tarnel::repos::test {
namespace {

// Gives the permission bits without the file type. A file that cannot be examined gives 0, which
// equals none of the modes expected here, so a missing file fails the comparison instead of
// passing unnoticed.
unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// What one start gave back: the client or the error, and the status lines in the order they were
// printed. While the result holds a client, the database stays open; the tests assign an error to
// it to let go of the client before they read the file directly.
struct Outcome {
    Result<DbClient> result = Error::msg("not run");
    std::vector<std::string> lines;
};

// Runs one start to its end and records it. The caller's options are kept except for the two
// fields set here, so a test can replace the migrations or the waiting times but not the printing
// or the memory size.
Outcome load(const std::filesystem::path& dir, LoadOptions options = {}) {
    Outcome out;
    Sync sync;
    // Captures the local Outcome by reference, so it must not be called after load returns; await
    // below finishes the start before that.
    options.print_line = [&](std::string_view l) { out.lines.emplace_back(l); };
    // 8 GiB, a fixed size, so that the seeded heap does not depend on the machine that runs the
    // tests. It is 8192 MiB, still in the step that gives 3072.
    options.total_memory_bytes = 8ULL << 30;
    out.result = sync.await(load_and_migrate(dir, std::nullopt, options));
    return out;
}

TEST(Startup, NewFileIsCreatedMigratedAndRestricted) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The folder was opened to 0755 just before, so the 0700 found below can only come from the
    // start itself.
    Outcome out = load(dir.path());
    ASSERT_TRUE(out.result.ok()) << out.result.error().display_chain();
    EXPECT_EQ(out.lines, std::vector<std::string>{"_STATUS_:VerifyingTermsAndPrivacy"});

    // While the client is connected the companions exist; none is wider than 0600.
    EXPECT_EQ(mode_of(dir.db()), 0600u);
    EXPECT_EQ(mode_of(dir.db().string() + "-wal"), 0600u);
    EXPECT_EQ(mode_of(dir.db().string() + "-shm"), 0600u);
    EXPECT_EQ(mode_of(dir.path()), 0700u);

    Sync sync;
    // Asked through the client and not through query_int, because foreign_keys is a setting of
    // each connection and is not stored in the file. Another connection would report its own
    // value.
    auto rows = sync.await(out.result->_raw_query("PRAGMA journal_mode"));
    EXPECT_EQ(std::get<std::string>(rows->front().values[0]), "wal");
    auto fk = sync.await(out.result->_raw_query("PRAGMA foreign_keys"));
    EXPECT_EQ(std::get<std::int64_t>(fk->front().values[0]), 1);
    // Replaces the client held in the result, so the direct reads below do not run beside it.
    out.result = Error::msg("closed");
    EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), 25);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM ServerGroup"), 1);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM AppConfiguration"), 1);
}

// Gives the database and its companions the mode 0644 before the start, as files from an earlier
// run might have, and expects the start to narrow them.
TEST(Startup, LeftoverCompanionsAreRestricted) {
    TempDir dir;
    migrate_to(dir.db(), 25);
    for (const char* suffix : {"-wal", "-shm"}) {
        // The temporary stream closes at the end of the statement, so the file exists by the time
        // its mode is changed.
        std::ofstream(dir.db().string() + suffix).put('\0');
        ::chmod((dir.db().string() + suffix).c_str(), 0644);
    }
    ::chmod(dir.db().c_str(), 0644);
    // An empty -wal and a bogus -shm are both harmless to SQLite; only the modes matter here.
    std::filesystem::remove(dir.db().string() + "-shm");
    std::ofstream(dir.db().string() + "-shm");
    ::chmod((dir.db().string() + "-shm").c_str(), 0644);
    Outcome out = load(dir.path());
    ASSERT_TRUE(out.result.ok()) << out.result.error().display_chain();
    EXPECT_EQ(mode_of(dir.db()), 0600u);
    EXPECT_EQ(mode_of(dir.db().string() + "-shm"), 0600u);
}

// A file with a _prisma_migrations table has its version taken from the number of rows there,
// after which the table is dropped. With 12 rows the version becomes 12 and the migrations 13 to
// 25 follow. With no rows they run from the first one. With 30 rows the file counts as newer than
// the 25 known migrations and is refused.
TEST(Startup, LegacyMigrationRecordBecomesUserVersion) {
    struct Case {
        int applied;      // migrations the legacy file received
        int legacy_rows;  // rows of its history table
        bool backwards;
    };
    const Case cases[] = {{12, 12, false}, {0, 0, false}, {25, 30, true}, {3, 3, false}};
    for (const auto& c : cases) {
        TempDir dir;
        // With 0 applied the file is left for exec_sql to create, with nothing in it but the
        // history table.
        if (c.applied) migrate_to(dir.db(), c.applied);
        // The 7 is wrong on purpose for each case, so the test passes only if the row count
        // replaces it. Taken at its word, it would skip the migrations 4 to 7 of the file that
        // received 3.
        exec_sql(dir.db(), "PRAGMA user_version = 7; CREATE TABLE _prisma_migrations (id TEXT PRIMARY KEY)");
        for (int i = 0; i < c.legacy_rows; ++i)
            exec_sql(dir.db(), "INSERT INTO _prisma_migrations VALUES ('m" + std::to_string(i) + "')");
        Outcome out = load(dir.path());
        EXPECT_EQ(out.result.ok(), !c.backwards) << c.legacy_rows;
        out.result = Error::msg("closed");
        // The table is gone even after a refusal, since the conversion comes before the version
        // check.
        EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM sqlite_master WHERE name = '_prisma_migrations'"), 0);
        // The refused file keeps the converted number, 30, so the next start refuses it by its
        // version alone.
        EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), c.backwards ? 30 : 25) << c.legacy_rows;
    }
}

// One version above the known 25 is enough for a refusal. The schema, the version and the row are
// compared afterwards, which shows that neither a migration nor the seeding ran.
TEST(Startup, NewerFileIsRefusedAndLeftAsItWas) {
    TempDir dir;
    migrate_to(dir.db(), 25);
    exec_sql(dir.db(), "PRAGMA user_version = 26; INSERT INTO InstanceGroup (name, groupIndex) VALUES ('g', 0)");
    const auto schema = query_sql(dir.db(), "SELECT sql FROM sqlite_master ORDER BY name");
    Outcome out = load(dir.path());
    ASSERT_FALSE(out.result.ok());
    EXPECT_TRUE(is_backwards_migration(out.result.error()));
    EXPECT_EQ(out.result.error().display_chain(), "database version is newer than app version (backwards migration)");
    EXPECT_EQ(out.result.error().debug(), "BackwardsMigration");
    // The refusal has a status line of its own, and the line for the consent check does not appear
    // because the start ends before it.
    EXPECT_EQ(out.lines, std::vector<std::string>{"_STATUS_:BACKWARDS_MIGRATION"});
    EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), 26);
    EXPECT_EQ(query_sql(dir.db(), "SELECT sql FROM sqlite_master ORDER BY name"), schema);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM AppConfiguration"), 0);  // not seeded
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM InstanceGroup"), 1);
}

// A migrated file with a row of its own, "main".
void migrated(const std::filesystem::path& db) {
    migrate_to(db, 25);
    exec_sql(db, "INSERT INTO InstanceGroup (name, groupIndex) VALUES ('main', 0)");
}

// That file in WAL mode, with a change ("kept") only in its -wal, as a service
// killed before a checkpoint leaves it.
void with_live_wal(const std::filesystem::path& db) {
    // The "main" row is committed before the switch to WAL, so it is in the database file itself.
    // Cases that lose the -wal can therefore still expect "main" while "kept" is gone.
    migrated(db);
    sqlite3* h = nullptr;
    // A fatal assertion leaves this function only, not the test that called it.
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    // Closing the last connection normally copies the -wal into the database and deletes it. This
    // setting stops that, and it has to be made before the close below.
    sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ASSERT_EQ(sqlite3_exec(h, "PRAGMA journal_mode=WAL; INSERT INTO InstanceGroup (name, groupIndex) VALUES ('kept', 0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(h);
    // The header of a -wal is 32 bytes long, so a larger file holds at least part of a frame.
    ASSERT_GT(std::filesystem::file_size(db.string() + "-wal"), 32u);
}

// Writes over bytes in the middle of a file and keeps the rest. Opening for input and output
// together matters: output alone would empty the file first. A file that does not exist is not
// created.
void overwrite(const std::filesystem::path& file, std::uintmax_t at, const std::string& bytes) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Repeatable bytes from a linear congruential generator, so a failing case fails the same way each
// time. The arithmetic is unsigned and wraps by definition. Bits 16 to 23 are used because the low
// bits of such a generator repeat after a short period. With a 32-bit unsigned, seed 7 gives 0x6C
// as its first byte.
std::string noise(std::size_t n, unsigned seed) {
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
    return out;
}

// The entries whose names start with `prefix`, each with its bytes (a
// directory's: the names of its entries).
std::map<std::string, std::string> entries_named(const std::filesystem::path& dir, const std::string& prefix) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // The database's name as a prefix matches the file, its companions and anything set aside
        // from it.
        if (!name.starts_with(prefix)) continue;
        std::string content;
        if (e.is_directory())
            for (const auto& inner : std::filesystem::directory_iterator(e.path())) content += inner.path().filename().string() + "\n";
        else if (!e.is_symlink())
            content = file_bytes(e.path());
        out[name] = content;
    }
    return out;
}

// A file that SQLite cannot read as a database, or an entry at its name that
// is no file, is moved aside whole with its companions under a dated name, and
// a new file is made in its place: the start goes on. A -wal that SQLite would
// drop is moved aside alone, and the file it was beside keeps its rows. What is
// moved keeps every byte.
TEST(Startup, AFileThatCannotBeReadIsSetAsideAndANewOneMade) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::vector<std::string> moved;  // the suffixes of the entries moved aside, "" for the file itself
        bool rows_kept;                  // the file stays, with the row it held
    };
    // Each case prepares the damage in a fresh folder. The cases that move the database itself
    // lose its rows, while those that move only the -wal keep the "main" row.
    const Case cases[] = {
        {"random bytes", [](const fs::path& db) { std::ofstream(db) << noise(40960, 7); }, {""}, false},
        {"a header overwritten", [](const fs::path& db) { with_live_wal(db); overwrite(db, 0, noise(100, 3)); },
         {"", "-wal", "-shm"}, false},
        {"cut to half", [](const fs::path& db) {
             migrated(db);
             fs::resize_file(db, fs::file_size(db) / 2);
         }, {""}, false},
        {"pages overwritten", [](const fs::path& db) {
             migrated(db);
             overwrite(db, 4096 + 8, noise(4096 * 3, 11));
         }, {""}, false},
        {"a directory", [](const fs::path& db) {
             fs::create_directory(db);
             std::ofstream(db / "inside") << "x";
         }, {""}, false},
        {"a link to nothing", [](const fs::path& db) { fs::create_symlink(db.parent_path() / "gone", db); }, {""}, false},
        {"a garbage -wal", [](const fs::path& db) {
             with_live_wal(db);
             overwrite(db.string() + "-wal", 0, noise(64, 5));
         }, {"-wal", "-shm"}, true},
        {"a -wal whose header's checksum is wrong", [](const fs::path& db) {
             with_live_wal(db);
             overwrite(db.string() + "-wal", 16, std::string(4, '\xff'));
         }, {"-wal", "-shm"}, true},
        {"a -wal cut inside its header", [](const fs::path& db) {
             with_live_wal(db);
             fs::resize_file(db.string() + "-wal", 20);
         }, {"-wal", "-shm"}, true},
        {"a directory for the -wal", [](const fs::path& db) {
             migrated(db);
             fs::create_directory(db.string() + "-wal");
         }, {"-wal"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir.db());
        // Taken after the damage was done, since it is the damaged bytes that have to survive the
        // move.
        const auto before = entries_named(dir.path(), kDatabaseFileName);
        Outcome out = load(dir.path());
        ASSERT_TRUE(out.result.ok()) << out.result.error().display_chain();
        EXPECT_EQ(out.lines, std::vector<std::string>{"_STATUS_:VerifyingTermsAndPrivacy"});
        out.result = Error::msg("closed");

        const auto aside = entries_named(dir.path(), std::string(kDatabaseFileName) + ".damaged-");
        // Fatal, because the next line takes the first entry and would have none if nothing had
        // been moved.
        ASSERT_EQ(aside.size(), c.moved.size());
        // The map is sorted, so its first name is the shortest when the database itself was moved,
        // and the empty first suffix cuts nothing off. When only companions moved, -shm sorts
        // before -wal although moved.front() is "-wal"; both are four characters long, so the cut
        // is right either way.
        const std::string stem = aside.begin()->first.substr(0, aside.begin()->first.size() - c.moved.front().size());
        for (const auto& suffix : c.moved) {
            ASSERT_TRUE(aside.contains(stem + suffix)) << stem + suffix;
            // SQLite may rewrite the -shm whenever it opens the database, so only its presence is
            // checked and not its bytes.
            if (suffix != "-shm") {
                EXPECT_EQ(aside.at(stem + suffix), before.at(std::string(kDatabaseFileName) + suffix)) << suffix;
            }
        }
        // Looks at the entry itself and does not follow it, so a link left in place would fail.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.db())));
        EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), 25);
        EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM AppConfiguration"), 1);
        // Gone in each case: "kept" was only ever in a -wal, and that was moved aside, alone or
        // with its database.
        EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM InstanceGroup WHERE name = 'kept'"), 0);
        EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM InstanceGroup WHERE name = 'main'"), c.rows_kept ? 1 : 0);
    }
}

// A live -wal is the file's own: its change is read and nothing is set aside.
TEST(Startup, AWholeWalIsReadAndKept) {
    TempDir dir;
    with_live_wal(dir.db());
    Outcome out = load(dir.path());
    ASSERT_TRUE(out.result.ok()) << out.result.error().display_chain();
    out.result = Error::msg("closed");
    EXPECT_TRUE(entries_named(dir.path(), std::string(kDatabaseFileName) + ".damaged-").empty());
    // "main" comes from the database file and "kept" from the -wal, so 2 means that both were
    // read.
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM InstanceGroup WHERE name IN ('main', 'kept')"), 2);
}

// What was set aside before is never written over: a second damaged file of the
// same second goes under the next name of the series.
TEST(Startup, ASetAsideFileIsNeverReplaced) {
    namespace fs = std::filesystem;
    TempDir dir;
    // One time for all the calls, so that the names, which are made from it, have to collide.
    const auto now = std::chrono::system_clock::now();
    std::vector<fs::path> names;
    for (int round = 0; round < 3; ++round) {
        std::ofstream(dir.db()) << "damaged " << round;
        std::ofstream(dir.db().string() + "-wal") << "wal " << round;
        // Returns the new path of the database; its -wal is then found under that path with "-wal"
        // added, as the loop below reads it.
        auto aside = set_aside(dir.db(), SetAside::Whole, now);
        ASSERT_TRUE(aside.ok()) << aside.error().display_chain();
        names.push_back(*aside);
        EXPECT_FALSE(fs::exists(dir.db()));
        EXPECT_FALSE(fs::exists(dir.db().string() + "-wal"));
    }
    // A -wal set aside alone takes a name no file of the series has either.
    std::ofstream(dir.db().string() + "-wal") << "wal 3";
    // In this mode the returned path is that of the -wal itself, since there is no database to
    // move.
    auto wal = set_aside(dir.db(), SetAside::WalAlone, now);
    ASSERT_TRUE(wal.ok()) << wal.error().display_chain();
    // The contents are read again after the last move, so a later call that wrote over an earlier
    // file would be noticed.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(file_bytes(names[round]), "damaged " + std::to_string(round));
        EXPECT_EQ(file_bytes(names[round].string() + "-wal"), "wal " + std::to_string(round));
        EXPECT_NE(wal->string(), names[round].string() + "-wal");
    }
    EXPECT_EQ(file_bytes(*wal), "wal 3");
    EXPECT_EQ(std::set<fs::path>(names.begin(), names.end()).size(), 3u);
}

// Neither a file held by another program nor a newer one is damage: both keep
// today's answer, and nothing is moved.
TEST(Startup, AHeldOrNewerFileIsNotSetAside) {
    {
        TempDir dir;
        migrate_to(dir.db(), 25);
        exec_sql(dir.db(), "PRAGMA user_version = 26");
        Outcome out = load(dir.path());
        ASSERT_FALSE(out.result.ok());
        EXPECT_TRUE(is_backwards_migration(out.result.error()));
        EXPECT_TRUE(entries_named(dir.path(), std::string(kDatabaseFileName) + ".damaged-").empty());
    }
    {
        TempDir dir;
        migrate_to(dir.db(), 25);
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(dir.db().c_str(), &h), SQLITE_OK);
        // Takes the lock at once and holds it until the connection is closed, as another program
        // at work on the file would.
        ASSERT_EQ(sqlite3_exec(h, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        LoadOptions options;
        // Short waits, so that the start gives up quickly on a lock that will not be released
        // during the test.
        options.held_wait = std::chrono::milliseconds(200);
        options.busy_timeout = std::chrono::milliseconds(200);
        options.print_wait = [](std::string_view) {};
        Outcome out = load(dir.path(), options);
        // Not fatal, because the connection below still has to be closed; the check after it keeps
        // error() from being called on a success.
        EXPECT_FALSE(out.result.ok());
        if (!out.result.ok()) {
            EXPECT_FALSE(is_damage(out.result.error())) << out.result.error().display_chain();
        }
        // Ends the open transaction and frees the lock, which query_int needs to read the version.
        sqlite3_close(h);
        EXPECT_TRUE(entries_named(dir.path(), std::string(kDatabaseFileName) + ".damaged-").empty());
        EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), 25);
    }
}

// The start makes the database but not the folder it belongs in: a wrong path ends in an error and
// not in an empty new folder.
TEST(Startup, MissingRuntimeRootIsAnErrorAndCreatesNothing) {
    TempDir dir;
    Outcome out = load(dir.path() / "missing");
    ASSERT_FALSE(out.result.ok());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(Startup, ReservedCharactersInThePathStayInThePath) {
    TempDir dir;
    // These characters have a meaning in a file: URI. A question mark starts the parameters, a
    // number sign the fragment, and a percent sign an escape. Left as they are, "a?b" would open
    // "a", and "e%3Ff" would become "e?f".
    for (const char* name : {"a?b", "c#d", "e%3Ff", "g h", "mix ?#% %41"}) {
        SCOPED_TRACE(name);
        const auto root = dir.path() / name;
        std::filesystem::create_directory(root);
        Outcome out = load(root);
        ASSERT_TRUE(out.result.ok()) << out.result.error().display_chain();
        Sync sync;
        auto rows = sync.await(out.result->_raw_query("PRAGMA database_list"));
        ASSERT_TRUE(rows.ok());
        // The rows of database_list hold number, name and file, so the third cell is the path that
        // SQLite really opened.
        EXPECT_EQ(std::get<std::string>(rows->front().values[2]), (root / kDatabaseFileName).string());
        out.result = Error::msg("closed");
        EXPECT_EQ(query_int(root / kDatabaseFileName, "SELECT COUNT(*) FROM AppConfiguration"), 1);
    }
    // Nothing beside the runtime folders.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    // One folder for each of the five names. A path cut at a reserved character would have left a
    // sixth entry, such as a file named "a".
    EXPECT_EQ(entries, 5u);
}

TEST(Startup, PathThatIsNotUtf8IsRefusedBeforeAnythingIsTouched) {
    TempDir dir;
    // The byte 0xff does not occur in valid UTF-8.
    const auto bad = dir.path() / std::string("r\xff");
    std::filesystem::create_directory(bad);
    Outcome out = load(bad);
    ASSERT_FALSE(out.result.ok());
    // Only the beginning is compared, because the rest contains the path of the temporary folder.
    EXPECT_EQ(out.result.error().display().rfind("DB path is not valid UTF-8: \"", 0), 0u)
        << out.result.error().display();
    // The message shows the byte as the four characters \xff, so it stays readable text itself.
    EXPECT_NE(out.result.error().display().find("\\xff"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(bad / kDatabaseFileName));
}

TEST(Startup, FailingMigrationRollsBackAndIsRetriedNextTime) {
    TempDir dir;
    migrate_to(dir.db(), 20);
    // A copy of the real list with one entry replaced. Index 22 is migration 23, so from version
    // 20 the migrations 21 and 22 succeed before the failure.
    std::vector<Migration> broken(get_migrations().begin(), get_migrations().end());
    // The first statement works and the second fails, which shows that the finished half of a
    // script is undone too.
    broken[22] = Migration{"CREATE TABLE \"Oops\" (\"id\" INTEGER); INSERT INTO nowhere VALUES (1);"};
    LoadOptions options;
    options.migrations = broken;
    Outcome out = load(dir.path(), options);
    ASSERT_FALSE(out.result.ok());
    // The number and SQLite's message; the script only in the debug form.
    EXPECT_EQ(out.result.error().display_chain(), "Migration 23 failed: no such table: nowhere");
    ASSERT_NE(out.result.error().find<MigrationError>(), nullptr);
    EXPECT_EQ(out.result.error().find<MigrationError>()->script(), broken[22].sql);
    EXPECT_NE(out.result.error().debug().find("INSERT INTO nowhere VALUES (1);"), std::string::npos);
    // Back at 20 and not at 22: the pending migrations stand or fall together.
    EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), 20);
    // Oops comes from the failed script; Server is part of the final schema but must not be there
    // while the version is 20.
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('Oops', 'Server')"), 0);

    // Runs with the usual migrations and continues from 20, which works only if the failed start
    // left nothing behind.
    Outcome again = load(dir.path());
    ASSERT_TRUE(again.result.ok()) << again.result.error().display_chain();
    again.result = Error::msg("closed");
    EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), 25);
}

// The database errors as the start-up meets them: each level's text once, the
// causes below it, and the variant found by type.
TEST(Startup, DatabaseErrorTexts) {
    {
        // Seeding cannot write the system Java profiles: the cause is held inside EnsureProfiles.
        TempDir dir;
        migrate_to(dir.db(), 25);
        // The trigger lets the opening, the version check and the configuration row succeed and
        // stops the start at the first profile it inserts. Its message can then be followed
        // through the levels of the error.
        exec_sql(dir.db(), "CREATE TRIGGER refuse BEFORE INSERT ON JavaProfile BEGIN SELECT RAISE(ABORT, 'profiles refused'); END");
        Outcome out = load(dir.path());
        ASSERT_FALSE(out.result.ok());
        const Error& e = out.result.error();
        ASSERT_NE(e.find<DatabaseError>(), nullptr);
        EXPECT_EQ(e.find<DatabaseError>()->kind(), DatabaseError::Kind::EnsureProfiles);
        EXPECT_FALSE(is_backwards_migration(e));
        // The text of the outer level alone; display_chain adds the causes after a colon, and
        // debug shows them inside the name of the variant.
        EXPECT_EQ(e.display(), "error while ensuring java profiles in db");
        EXPECT_TRUE(e.display_chain().starts_with("error while ensuring java profiles in db: ")) << e.display_chain();
        EXPECT_NE(e.display_chain().find("profiles refused"), std::string::npos) << e.display_chain();
        EXPECT_TRUE(e.debug().starts_with("EnsureProfiles(")) << e.debug();
        EXPECT_NE(e.debug().find("profiles refused"), std::string::npos) << e.debug();
    }
    {
        // The query client cannot open its file; the start-up wraps that as Client.
        TempDir dir;
        Sync sync;
        // The folder is missing, so SQLite can neither open the file nor create it.
        const auto url = "file:" + (dir.path() / "missing" / kDatabaseFileName).string() + "?connection_limit=1";
        auto connected = sync.await(DbClient::connect(url));
        ASSERT_FALSE(connected.ok());
        const Error client = DatabaseError::client(std::move(connected).error());
        // Here the outer text already contains that of its direct cause. The chain must not repeat
        // it: "Error getting database connection" appears once there too, followed by the reason
        // from the system.
        EXPECT_EQ(client.display(), "error raised while trying to build the client for DB: Error getting database connection");
        EXPECT_EQ(client.display_chain(), "error raised while trying to build the client for DB: Error getting database "
                                          "connection: unable to open database file: No such file or directory (os error 2)");
        EXPECT_TRUE(client.debug().starts_with("Client(")) << client.debug();
    }
}

}  // namespace
}  // namespace tarnel::repos::test
