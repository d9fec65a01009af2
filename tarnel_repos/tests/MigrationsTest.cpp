// Files at earlier versions, with rows, brought to the last version.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>

#include "TestDb.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos::test {
namespace {

// The second half of a migration test: the test first stops at an earlier version and inserts rows
// in that version's columns, then this runs the rest. The number must follow when a migration is
// added, or the tests stop short of the new one.
void finish(const std::filesystem::path& db) { migrate_to(db, 25); }

// Makes text and integers comparable with one kind of expected string. Everything else, real
// numbers and blobs included, comes out as NULL, so use it only on columns that hold text, an
// integer or null.
std::string str(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    return "NULL";
}

// A settings row at version 11 (before the columns that migration 12 drops).
const char* kSettingsAt11 =
    "INSERT INTO AppConfiguration (id, releaseChannel, xmx, randomUserUuid, secret) VALUES (0, 'stable', 2048, 'r', x'00')";

TEST(Migrations, SortByNameAscendingBecomesNewestFirst) {
    struct Case {
        const char* sort;
        int asc;
        const char* want_sort;
        int want_asc;
    };
    // Only the pair of name and ascending is rewritten, in both columns at once. The second case
    // keeps the sort and the third keeps the direction, which shows that the migration tests the
    // two together.
    const Case cases[] = {
        {"name", 1, "created", 0},
        {"name", 0, "name", 0},
        {"last_played", 1, "last_played", 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Version 16 is the last one before the sort migration, so the row goes in with its old
        // meaning and is converted by the run that follows.
        migrate_to(dir.db(), 16);
        exec_sql(dir.db(), std::string("INSERT INTO AppConfiguration (id, releaseChannel, xmx, instancesSortBy, "
                                       "instancesSortByAsc) VALUES (0, 'stable', 2048, '") +
                               c.sort + "', " + std::to_string(c.asc) + ")");
        finish(dir.db());
        auto row = query_sql(dir.db(), "SELECT instancesSortBy, instancesSortByAsc FROM AppConfiguration");
        EXPECT_EQ(str(row[0][0]), c.want_sort) << c.sort << c.asc;
        EXPECT_EQ(str(row[0][1]), std::to_string(c.want_asc)) << c.sort << c.asc;
    }
}

TEST(Migrations, GroupAndManualBecomeNull) {
    struct Case {
        const char* group_by;
        const char* sort_by;
        const char* want_group;
        const char* want_sort;
    };
    // Each column is cleared on its own value: group for the grouping, manual for the sort. The
    // other values pass through unless another migration moves them, as in the last case.
    const Case cases[] = {
        {"group", "manual", "NULL", "NULL"},
        {"modloader", "created", "modloader", "created"},
        {"game_version", "name", "game_version", "created"},  // name ascending also moved by 17
    };
    for (const auto& c : cases) {
        TempDir dir;
        migrate_to(dir.db(), 16);
        // The insert leaves out the sort direction. The third case still ends as created, so the
        // column's default at this version counts as ascending.
        exec_sql(dir.db(), std::string("INSERT INTO AppConfiguration (id, releaseChannel, xmx, instancesGroupBy, "
                                       "instancesSortBy) VALUES (0, 'stable', 2048, '") +
                               c.group_by + "', '" + c.sort_by + "')");
        finish(dir.db());
        auto row = query_sql(dir.db(),
                             "SELECT instancesGroupBy, instancesSortBy, instancesDuplicateFavorites FROM AppConfiguration");
        EXPECT_EQ(str(row[0][0]), c.want_group);
        EXPECT_EQ(str(row[0][1]), c.want_sort);
        // The insert never names this column, so 1 is the value that existing rows receive when
        // they are brought forward.
        EXPECT_EQ(str(row[0][2]), "1");
    }
}

TEST(Migrations, FirstLaunchAndLastVersionMoveToPreferences) {
    struct Case {
        const char* row;  // values of (id, isFirstLaunch, lastAppVersion), or "" for no row
        std::vector<std::string> want;
    };
    // The flag is inverted on its way: isFirstLaunch 0 becomes first_launch_completed=true, while
    // 1 writes no preference at all. A null version likewise leaves no row, not a row with an
    // empty value.
    const Case cases[] = {
        {"0, 0, '2.0.1'", {"first_launch_completed=true", "last_seen_version=2.0.1"}},
        {"0, 1, NULL", {}},
        {"0, 0, NULL", {"first_launch_completed=true"}},
        {"1, 0, '2.0.1'", {}},  // only the row with id 0 is read
        {"", {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // Version 17 still has both old columns, so they can be filled here before a later
        // migration moves their values.
        migrate_to(dir.db(), 17);
        // Tests the first character: an empty string means that the settings table stays empty,
        // which the migration must also get through.
        if (*c.row)
            exec_sql(dir.db(), std::string("INSERT INTO AppConfiguration (id, isFirstLaunch, lastAppVersion, "
                                           "releaseChannel, xmx) VALUES (") +
                                   c.row + ", 'stable', 2048)");
        finish(dir.db());
        std::vector<std::string> got;
        for (auto& r : query_sql(dir.db(), "SELECT key, value, typeof(updatedAt) FROM FrontendPreference ORDER BY key")) {
            got.push_back(str(r[0]) + "=" + str(r[1]));
            // The update time has to be stored as text; a number in that column would be a
            // different storage form from the one checked here.
            EXPECT_EQ(str(r[2]), "text");
        }
        EXPECT_EQ(got, c.want) << c.row;
        // Without a settings row the query returns nothing and indexing its first row would be out
        // of range, so the check is limited to the cases that inserted one.
        if (*c.row) {
            EXPECT_EQ(str(query_sql(dir.db(), "SELECT installationId FROM AppConfiguration")[0][0]), "NULL");
        }
    }
}

TEST(Migrations, LibraryPositionsComeFromTheDefaultGroup) {
    TempDir dir;
    migrate_to(dir.db(), 19);
    // Group 1 is the default group. Its instance A takes its own index 5 as library position, and
    // the group itself gets none. Group 2 stands in the library as a whole with its index 3, so
    // its instance B gets none.
    exec_sql(dir.db(),
             "INSERT INTO AppConfiguration (id, releaseChannel, xmx, defaultInstanceGroup) VALUES (0, 'stable', 1, 1);"
             "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'g1', 0), (2, 'g2', 3);"
             "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (1, 'A', 'a', 5, 1), (2, 'B', 'b', 7, 2);");
    finish(dir.db());
    auto inst = query_sql(dir.db(), "SELECT name, libraryPosition FROM Instance ORDER BY id");
    EXPECT_EQ(str(inst[0][1]), "5");
    EXPECT_EQ(str(inst[1][1]), "NULL");
    auto groups = query_sql(dir.db(), "SELECT id, libraryPosition FROM InstanceGroup ORDER BY id");
    EXPECT_EQ(str(groups[0][1]), "NULL");
    EXPECT_EQ(str(groups[1][1]), "3");
}

TEST(Migrations, WithoutDefaultGroupEveryGroupGetsItsIndex) {
    TempDir dir;
    migrate_to(dir.db(), 19);
    // No settings row is inserted, so there is no default group to dissolve. Both groups keep a
    // place of their own, 0 and 3, and the instance stays inside its group without a position.
    exec_sql(dir.db(),
             "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'g1', 0), (2, 'g2', 3);"
             "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (1, 'A', 'a', 5, 1);");
    finish(dir.db());
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM Instance WHERE libraryPosition IS NOT NULL"), 0);
    // SUM skips nulls, so 3 would also come out if the first group had no position; the count of
    // nulls below rules that out.
    EXPECT_EQ(query_int(dir.db(), "SELECT SUM(libraryPosition) FROM InstanceGroup"), 3);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM InstanceGroup WHERE libraryPosition IS NULL"), 0);
}

TEST(Migrations, AccountsAreSignedOutAtTwelve) {
    TempDir dir;
    migrate_to(dir.db(), 11);
    // One string with several statements. The UPDATE needs no WHERE because the settings row
    // before it is the only one.
    exec_sql(dir.db(), std::string(kSettingsAt11) +
                           ";INSERT INTO Account (uuid, username, lastUsed) VALUES ('u1', 'a', 1), ('u2', 'b', 2);"
                           "UPDATE AppConfiguration SET activeAccountUuid = 'u1', lastAppVersion = '1.0'");
    finish(dir.db());
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM Account"), 0);
    // The settings row itself must survive, with its reference to the deleted account cleared; a
    // count of 0 would mean that the row was lost or still points at u1.
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM AppConfiguration WHERE activeAccountUuid IS NULL"), 1);
    // The version text set at 11 passes through the sign-out at 12 and reaches the preferences
    // later, so migration 12 may not drop it along with the columns it removes.
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM FrontendPreference WHERE key = 'last_seen_version'"), 1);
}

TEST(Migrations, AutoManageJavaIsNotCarriedOver) {
    TempDir dir;
    migrate_to(dir.db(), 8);
    // The old setting is stored as 0, the opposite of the value expected at the end. Had it been
    // copied to the new column, the check would read 0 instead of 1.
    exec_sql(dir.db(), "INSERT INTO AppConfiguration (id, releaseChannel, xmx, randomUserUuid, secret, autoManageJava) "
                       "VALUES (0, 'stable', 1, 'r', x'00', 0)");
    finish(dir.db());
    EXPECT_EQ(query_int(dir.db(), "SELECT autoManageJavaSystemProfiles FROM AppConfiguration"), 1);
}

TEST(Migrations, HashedEmailRowsAreAcceptedThenDropped) {
    TempDir dir;
    migrate_to(dir.db(), 14);
    // Stored as not accepted, so that the 1 read at version 15 can only come from the migration.
    exec_sql(dir.db(), "INSERT INTO AppConfiguration (id, releaseChannel, xmx, hashedEmailAccepted) VALUES (0, 's', 1, 0)");
    // Stops between the two steps: the change to the value can be seen only while the column
    // exists, before the rest of the run drops it.
    migrate_to(dir.db(), 15);
    EXPECT_EQ(query_int(dir.db(), "SELECT hashedEmailAccepted FROM AppConfiguration"), 1);
    finish(dir.db());
    // Asks for the list of columns, because selecting a column that is gone would be an error and
    // not an answer of 0.
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM pragma_table_info('AppConfiguration') WHERE name = 'hashedEmailAccepted'"), 0);
}

TEST(Migrations, ServerLibraryStartsWithOneDefaultGroup) {
    TempDir dir;
    migrate_to(dir.db(), 21);
    exec_sql(dir.db(), "INSERT INTO AppConfiguration (id, releaseChannel, xmx) VALUES (0, 'stable', 1)");
    finish(dir.db());
    auto g = query_sql(dir.db(), "SELECT id, name, groupIndex, libraryPosition FROM ServerGroup");
    ASSERT_EQ(g.size(), 1u);
    // The four columns joined: id 1, name Default, index 0 and a null library position.
    EXPECT_EQ(str(g[0][0]) + str(g[0][1]) + str(g[0][2]) + str(g[0][3]), "1Default0NULL");
    // The group exists, but the settings do not point to it: the default server group stays null.
    // One count checks all three columns of the row together.
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM AppConfiguration WHERE defaultServerGroup IS NULL AND "
                                  "serversTileSize = 2 AND serversSortByAsc = 0"),
              1);
}

TEST(Migrations, CacheRowsSurviveTheRedefinitions) {
    TempDir dir;
    migrate_to(dir.db(), 2);
    // Parents go in before the rows that refer to them: group, instance, metadata, then the file.
    // These tables exist at version 2, the platform caches only have to exist by version 7.
    exec_sql(dir.db(),
             "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'g', 0);"
             "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (1, 'i', 'i', 0, 1);"
             "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('m', 1, x'01', x'02', 'fabric');"
             "INSERT INTO ModFileCache (id, instanceId, filename, filesize, enabled, metadataId) VALUES ('f', 1, 'a.jar', 10, 1, 'm');");
    migrate_to(dir.db(), 7);
    // These inserts name no columns, so their values must match the column order of version 7
    // exactly. All three rows hang on the metadata row m.
    exec_sql(dir.db(),
             "INSERT INTO CurseForgeModCache VALUES ('m', 1, 2, 3, 'n', 'v', 's', 'sum', 'a', 2, 'p', 0);"
             "INSERT INTO ModrinthModCache VALUES ('m', 's', 'p', 'v', 't', 'v', 's', 'd', 'a', 2, 'p', 'f', 'u', 0);"
             "INSERT INTO LocalModImageCache VALUES ('m', x'00');");
    finish(dir.db());
    // The file row predates both columns: the migrations have to give it the kind mods and an
    // update time in text form.
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM ModFileCache WHERE addonType = 'mods' AND typeof(lastUpdatedAt) = 'text'"), 1);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM CurseForgeModCache"), 1);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM ModrinthModCache"), 1);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM LocalModImageCache"), 1);
    // SQLite deletes the rows of a table it drops while foreign keys are on, and that can cascade
    // to rows that refer to them. Counting the parent and each child shows that no redefinition
    // lost rows in this way.
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM ModMetadata"), 1);
}

TEST(Migrations, FailureInTheMiddleLeavesTheFileAsItWas) {
    TempDir dir;
    // Starting at 10 lets migrations 11 to 14 succeed before the failure, so there is finished
    // work to undo, the deletion of the accounts at 12 among it.
    migrate_to(dir.db(), 10);
    exec_sql(dir.db(), kSettingsAt11 + std::string(";INSERT INTO Account (uuid, username, lastUsed) VALUES ('u', 'a', 1)"));
    const auto schema_before = query_sql(dir.db(), "SELECT sql FROM sqlite_master ORDER BY name");

    std::vector<Migration> broken(get_migrations().begin(), get_migrations().end());
    // Index 14 is migration 15, since versions count from 1. The first statement is valid and
    // changes a row; the second fails, so the step breaks off half done.
    broken[14] = Migration{"UPDATE \"AppConfiguration\" SET \"theme\" = 'x'; SELECT no_such_function();"};
    auto conn = Connection::open(dir.db().string(), Connection::kReadWrite);
    ASSERT_TRUE(conn.ok());
    auto r = run_migrations(*conn, broken);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().display().find("Migration 15 failed"), std::string::npos) << r.error().display();
    // This setting belongs to the connection and not to the file, so it has to be read here,
    // before the close. A failed run must leave foreign keys enforced for whoever uses the
    // connection next.
    EXPECT_EQ(std::get<std::int64_t>(conn->query("PRAGMA foreign_keys")->front().front()), 1);
    EXPECT_TRUE(conn->close().ok());

    // Back to 10 and not 14: the run counts as one unit, and the steps that had succeeded are
    // undone with the one that failed.
    EXPECT_EQ(query_int(dir.db(), "PRAGMA user_version"), 10);
    EXPECT_EQ(query_sql(dir.db(), "SELECT sql FROM sqlite_master ORDER BY name"), schema_before);
    // Migration 12 deletes the accounts, so a row here proves that its work was rolled back too.
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM Account"), 1);
    EXPECT_EQ(query_int(dir.db(), "SELECT COUNT(*) FROM AppConfiguration WHERE theme = 'main'"), 1);
}

TEST(Migrations, FileAtTheLastVersionIsNotTouched) {
    TempDir dir;
    migrate_to(dir.db(), 25);
    // Removes what an earlier migration had inserted. If any run repeated that step, the default
    // group would reappear and the file would differ.
    exec_sql(dir.db(), "DELETE FROM ServerGroup");
    // Raw bytes are compared, so a write that no query would show also counts as a change.
    const auto before = file_bytes(dir.db());
    finish(dir.db());
    EXPECT_EQ(file_bytes(dir.db()), before);
}

// A value as a literal of SQL.
std::string literal(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return "NULL";
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char text[32];
        // Seventeen significant digits are enough to read back exactly the same double. The
        // longest such text, with sign, point and a three-digit exponent, is 24 characters and
        // fits the buffer.
        std::snprintf(text, sizeof text, "%.17g", *d);
        return text;
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        std::string out = "'";
        // A quote inside the text is doubled, as SQL requires: it's becomes 'it''s'.
        for (char ch : *s) out += ch == '\'' ? std::string("''") : std::string(1, ch);
        return out + "'";
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "X'";
    // Two digits for each byte, high half first: 175 gives 10 and 15, printed as AF. The cast to
    // unsigned keeps the index within 0 to 15 for bytes above 127. An empty blob becomes X''.
    for (auto byte : std::get<Bytes>(v)) {
        out += kHex[static_cast<unsigned char>(byte) >> 4];
        out += kHex[static_cast<unsigned char>(byte) & 15];
    }
    return out + "'";
}

std::vector<std::string> table_names(const std::filesystem::path& db) {
    std::vector<std::string> out;
    // Follows the order of the schema entries, so two files list their tables alike only if these
    // were made in the same order. SQLite's own sequence table is in the list once it exists.
    for (const auto& row : query_sql(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"))
        out.push_back(std::get<std::string>(row[0]));
    return out;
}

// Each row of `table` as an INSERT, in rowid order.
std::string rows_of(const std::filesystem::path& db, const std::string& table) {
    std::string out;
    // The star yields the columns in their declared order, which is also the order that an INSERT
    // without a column list expects.
    for (const auto& row : query_sql(db, "SELECT * FROM \"" + table + "\"")) {
        out += "INSERT INTO \"" + table + "\" VALUES (";
        for (size_t i = 0; i < row.size(); ++i) out += (i ? ", " : "") + literal(row[i]);
        out += ");\n";
    }
    return out;
}

// Everything the file holds, in order: its version, each schema entry and
// each table's rows, the sequence numbers included.
std::string contents(const std::filesystem::path& db) {
    std::string out = "user_version " + std::to_string(query_int(db, "PRAGMA user_version")) + "\n";
    for (const auto& row : query_sql(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid")) {
        // Indexes that SQLite makes for a key have no SQL text; they print as NULL and so still
        // take part in the comparison.
        for (const auto& v : row) out += literal(v) + " | ";
        out += "\n";
    }
    for (const auto& table : table_names(db)) out += rows_of(db, table);
    return out;
}

// The script that makes `db`'s contents in an empty file: the baseline's text.
std::string script_of(const std::filesystem::path& db) {
    std::string out;
    // Entries without SQL text are skipped because they come into being with their table and
    // cannot be created by a statement.
    for (const auto& row : query_sql(db, "SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid")) {
        // SQLite makes its sequence table with the first table that counts: one made and dropped at its place.
        if (std::get<std::string>(row[0]) == "sqlite_sequence")
            out += "CREATE TABLE \"SequenceFirst\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT);\nDROP TABLE \"SequenceFirst\";\n";
        else
            out += std::get<std::string>(row[1]) + ";\n";
    }
    // Rows follow once the whole schema is there. The sequence table is left out here because
    // inserting into counting tables writes to it as well; its exact rows replace those at the
    // end.
    for (const auto& table : table_names(db))
        if (table != "sqlite_sequence") out += rows_of(db, table);
    out += "DELETE FROM sqlite_sequence;\n" + rows_of(db, "sqlite_sequence");
    return out;
}

// How many statements a migration of a new file runs, and the file it leaves.
std::size_t statements_to_migrate(const std::filesystem::path& db, std::span<const Migration> migrations) {
    auto conn = Connection::open(db.string(), Connection::kReadWrite | Connection::kCreate);
    // A helper that returns a value cannot use the fatal assertions, so a failure is thrown and
    // ends the calling test.
    if (!conn.ok()) throw std::runtime_error(conn.error().display());
    std::size_t count = 0;
    // The lambda captures nothing, since SQLite takes a plain function pointer; the counter's
    // address travels as the context argument instead.
    auto counter = [](unsigned, void* n, void*, void*) -> int {
        ++*static_cast<std::size_t*>(n);
        return 0;
    };
    // Installed after the open and before the migrations, so each statement is counted as it
    // starts to run during the migrations, not those that opened the connection.
    sqlite3_trace_v2(conn->handle(), SQLITE_TRACE_STMT, counter, &count);
    auto r = run_migrations(*conn, migrations);
    if (!r.ok()) throw std::runtime_error(r.error().display_chain());
    // Takes the callback off again before the function returns, because it holds the address of a
    // local variable.
    sqlite3_trace_v2(conn->handle(), 0, nullptr, nullptr);
    return count;
}

// A new file gets the baseline in place of its migrations, far fewer
// statements with the same result, and the migrations after it still run. A
// list that is not the service's own, or a file that holds something already,
// is migrated step by step. When the first case fails, the migrations changed
// under the baseline: its printed text is the new one.
TEST(Migrations, ANewFileGetsTheBaselineWithTheResultOfItsMigrations) {
    const Baseline baseline = get_baseline();
    const auto all = get_migrations();
    ASSERT_GT(baseline.version, 0);
    // Both bounds matter for the slices below: the first case takes as many migrations as the
    // baseline covers, which must not exceed the list.
    ASSERT_LE(static_cast<size_t>(baseline.version), all.size());
    const std::vector<Migration> copy(all.begin(), all.end());  // not the service's list: run one by one
    struct Case {
        const char* name;
        size_t count;
    } cases[] = {
        {"the baseline's migrations", static_cast<size_t>(baseline.version)},
        {"every migration", all.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir stepwise, fast;
        // The same migrations twice, each on a new file: from the copy they run one by one, from
        // the service's own list the baseline stands in for them. In the first case nothing is
        // left to run after the baseline, in the second the later ones follow.
        const auto steps = statements_to_migrate(stepwise.db(), std::span(copy).subspan(0, c.count));
        const auto fewer = statements_to_migrate(fast.db(), all.subspan(0, c.count));
        const std::string expected = contents(stepwise.db());
        // Compares version, schema, rows and sequence numbers as one text. The script after it is
        // built only when the comparison fails.
        EXPECT_EQ(contents(fast.db()), expected) << "the baseline of these migrations:\n" << script_of(stepwise.db());
        // The baseline has to take fewer than half the statements: against 100 steps, 49 pass and
        // 50 do not. This also catches a baseline that was silently not used.
        EXPECT_LT(fewer * 2, steps);
    }

    // A file holding a table of another program: every migration runs, beside that table.
    TempDir taken, reference;
    // One table is enough to make the file not new, so the service's own list has to run step by
    // step here.
    exec_sql(taken.db(), "CREATE TABLE \"Other\" (x)");
    statements_to_migrate(taken.db(), all);
    statements_to_migrate(reference.db(), copy);
    // The foreign table is dropped before the comparison; what remains must be just what the
    // migrations make in an empty file, in the same order.
    exec_sql(taken.db(), "DROP TABLE \"Other\"");
    EXPECT_EQ(contents(taken.db()), contents(reference.db()));
}

}  // namespace
}  // namespace tarnel::repos::test
