// load_and_migrate on new, current, legacy, newer and broken files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <sqlite3.h>

#include "TestDb.hpp"
#include "tarnel_repos/DatabaseError.hpp"
#include "tarnel_repos/sqlite/SqliteError.hpp"

namespace tarnel::repos::test {
namespace {

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

struct Outcome {
    Result<DbClient> result = Error::msg("not run");
    std::vector<std::string> lines;
};

Outcome load(const std::filesystem::path& dir, LoadOptions options = {}) {
    Outcome out;
    Sync sync;
    options.print_line = [&](std::string_view l) { out.lines.emplace_back(l); };
    options.total_memory_bytes = 8ULL << 30;
    out.result = sync.await(load_and_migrate(dir, std::nullopt, options));
    return out;
}

TEST(Startup, NewFileIsCreatedMigratedAndRestricted) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    Outcome out = load(dir.path());
    ASSERT_TRUE(out.result.ok()) << out.result.error().display_chain();
    EXPECT_EQ(out.lines, std::vector<std::string>{"_STATUS_:VerifyingTermsAndPrivacy"});

    // While the client is connected the companions exist; none is wider than 0600.
    EXPECT_EQ(mode_of(dir.db()), 0600u);
    EXPECT_EQ(mode_of(dir.db().string() + "-wal"), 0600u);
    EXPECT_EQ(mode_of(dir.db().string() + "-shm"), 0600u);
    EXPECT_EQ(mode_of(dir.path()), 0700u);

    Sync sync;
    auto rows = sync.await(out.result->_raw_query("PRAGMA journal_mode"));
    EXPECT_EQ(std::get<std::string>(rows->front().values[0]), "wal");
    auto fk = sync.await(out.result->_raw_query("PRAGMA foreign_keys"));
    EXPECT_EQ(std::get<std::int64_t>(fk->front().values[0]), 1);
    out.result = Error::msg("closed");
    EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), 25);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM ServerGroup"), 1);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM AppConfiguration"), 1);
}

TEST(Startup, LeftoverCompanionsAreRestricted) {
    TempDir dir;
    migrate_to(dir.db(), 25);
    for (const char* suffix : {"-wal", "-shm"}) {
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

TEST(Startup, LegacyMigrationRecordBecomesUserVersion) {
    struct Case {
        int applied;      // migrations the legacy file received
        int legacy_rows;  // rows of its history table
        bool backwards;
    };
    const Case cases[] = {{12, 12, false}, {0, 0, false}, {25, 30, true}, {3, 3, false}};
    for (const auto& c : cases) {
        TempDir dir;
        if (c.applied) migrate_to(dir.db(), c.applied);
        exec_sql(dir.db(), "PRAGMA user_version = 7; CREATE TABLE _prisma_migrations (id TEXT PRIMARY KEY)");
        for (int i = 0; i < c.legacy_rows; ++i)
            exec_sql(dir.db(), "INSERT INTO _prisma_migrations VALUES ('m" + std::to_string(i) + "')");
        Outcome out = load(dir.path());
        EXPECT_EQ(out.result.ok(), !c.backwards) << c.legacy_rows;
        out.result = Error::msg("closed");
        EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM sqlite_master WHERE name = '_prisma_migrations'"), 0);
        EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), c.backwards ? 30 : 25) << c.legacy_rows;
    }
}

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
    EXPECT_EQ(out.lines, std::vector<std::string>{"_STATUS_:BACKWARDS_MIGRATION"});
    EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), 26);
    EXPECT_EQ(query_sql(dir.db(), "SELECT sql FROM sqlite_master ORDER BY name"), schema);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM AppConfiguration"), 0);  // not seeded
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM InstanceGroup"), 1);
}

// The failure names what went wrong, and SQLite's own error stays in the chain
// under the step's context, for callers that look for it by type.
TEST(Startup, BrokenFilesFailClearlyAndStayUntouched) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* message;
        int sqlite_code;
    };
    const Case cases[] = {
        {"garbage", [](const std::filesystem::path& db) { std::ofstream(db) << std::string(4096, 'x'); },
         "file is not a database", SQLITE_NOTADB},
        {"directory", [](const std::filesystem::path& db) { std::filesystem::create_directory(db); },
         "unable to open database file", SQLITE_CANTOPEN},
    };
    for (const auto& c : cases) {
        TempDir dir;
        c.make(dir.db());
        const bool is_file = std::filesystem::is_regular_file(dir.db());
        const auto before = is_file ? file_bytes(dir.db()) : "";
        Outcome out = load(dir.path());
        ASSERT_FALSE(out.result.ok()) << c.name;
        EXPECT_NE(out.result.error().display_chain().find(c.message), std::string::npos)
            << c.name << ": " << out.result.error().display_chain();
        EXPECT_FALSE(is_backwards_migration(out.result.error()));
        const auto* sqlite = out.result.error().find<SqliteError>();
        ASSERT_NE(sqlite, nullptr) << c.name << ": " << out.result.error().debug();
        EXPECT_EQ(sqlite->code(), c.sqlite_code) << c.name;
        if (is_file) {
            EXPECT_EQ(file_bytes(dir.db()), before) << c.name;
        }
        EXPECT_TRUE(out.lines.empty());
    }
}

TEST(Startup, MissingRuntimeRootIsAnErrorAndCreatesNothing) {
    TempDir dir;
    Outcome out = load(dir.path() / "missing");
    ASSERT_FALSE(out.result.ok());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(Startup, ReservedCharactersInThePathStayInThePath) {
    TempDir dir;
    for (const char* name : {"a?b", "c#d", "e%3Ff", "g h", "mix ?#% %41"}) {
        SCOPED_TRACE(name);
        const auto root = dir.path() / name;
        std::filesystem::create_directory(root);
        Outcome out = load(root);
        ASSERT_TRUE(out.result.ok()) << out.result.error().display_chain();
        Sync sync;
        auto rows = sync.await(out.result->_raw_query("PRAGMA database_list"));
        ASSERT_TRUE(rows.ok());
        EXPECT_EQ(std::get<std::string>(rows->front().values[2]), (root / kDatabaseFileName).string());
        out.result = Error::msg("closed");
        EXPECT_EQ(query_int(root / kDatabaseFileName, "SELECT COUNT(*) FROM AppConfiguration"), 1);
    }
    // Nothing beside the runtime folders.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 5u);
}

TEST(Startup, PathThatIsNotUtf8IsRefusedBeforeAnythingIsTouched) {
    TempDir dir;
    const auto bad = dir.path() / std::string("r\xff");
    std::filesystem::create_directory(bad);
    Outcome out = load(bad);
    ASSERT_FALSE(out.result.ok());
    EXPECT_EQ(out.result.error().display().rfind("DB path is not valid UTF-8: \"", 0), 0u)
        << out.result.error().display();
    EXPECT_NE(out.result.error().display().find("\\xff"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(bad / kDatabaseFileName));
}

TEST(Startup, FailingMigrationRollsBackAndIsRetriedNextTime) {
    TempDir dir;
    migrate_to(dir.db(), 20);
    std::vector<Migration> broken(get_migrations().begin(), get_migrations().end());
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
    EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), 20);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('Oops', 'Server')"), 0);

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
        exec_sql(dir.db(), "CREATE TRIGGER refuse BEFORE INSERT ON JavaProfile BEGIN SELECT RAISE(ABORT, 'profiles refused'); END");
        Outcome out = load(dir.path());
        ASSERT_FALSE(out.result.ok());
        const Error& e = out.result.error();
        ASSERT_NE(e.find<DatabaseError>(), nullptr);
        EXPECT_EQ(e.find<DatabaseError>()->kind(), DatabaseError::Kind::EnsureProfiles);
        EXPECT_FALSE(is_backwards_migration(e));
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
        const auto url = "file:" + (dir.path() / "missing" / kDatabaseFileName).string() + "?connection_limit=1";
        auto connected = sync.await(DbClient::connect(url));
        ASSERT_FALSE(connected.ok());
        const Error client = DatabaseError::client(std::move(connected).error());
        EXPECT_EQ(client.display(), "error raised while trying to build the client for DB: Error getting database connection");
        EXPECT_EQ(client.display_chain(), "error raised while trying to build the client for DB: Error getting database "
                                          "connection: unable to open database file: No such file or directory (os error 2)");
        EXPECT_TRUE(client.debug().starts_with("Client(")) << client.debug();
    }
}

}  // namespace
}  // namespace tarnel::repos::test
