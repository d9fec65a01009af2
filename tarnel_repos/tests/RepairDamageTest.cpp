// What the start-up repair makes of each kind of damaged value, on a started
// file damaged with plain SQL: the value written back, the row left out, the
// sound value found (the default group, a folder), and a second pass that
// finds nothing.
#include "tarnel_repos/engine/RepairDamage.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "TestDb.hpp"
#include "tarnel_repos/DefaultGroups.hpp"
#include "tarnel_repos/engine/Schema.hpp"
#include "tarnel_repos/sqlite/Connection.hpp"

namespace tarnel::repos::test {
namespace {

namespace fs = std::filesystem;

// Parent folders are made first because an ofstream cannot create them, and binary mode keeps the
// bytes as given on every platform. The stream is a temporary, so it is flushed and closed at the
// end of its statement and the file is complete when this returns.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every default a damaged value reads as is itself sound: a repaired file is
// repaired once.
TEST(DamageJudgement, EveryDefaultOfEveryColumnReadsBack) {
    // The columns come from the schema itself, so a column added there is judged here without a
    // change to this test.
    for (const auto& t : all_tables()) {
        for (const auto& f : t.fields) {
            const auto d = f.read_default();
            // A column without a default has nothing to be written back as, so it must be marked
            // essential: its damage costs the row instead. There is then no value to judge, hence
            // the continue.
            if (!d) {
                EXPECT_TRUE(f.essential) << t.name << "." << f.name;
                continue;
            }
            EXPECT_EQ(f.damage(ValueRef(*d)), std::nullopt) << t.name << "." << f.name;
        }
    }
}

TEST(DamageJudgement, EachKindOfValue) {
    // Builds a column with the cap its type needs: the Document cap for bytes, the Short cap for
    // the rest. The cases at and past a cap compute their lengths from the same two caps, so the
    // two places must agree.
    const auto field = [](ScalarType type, bool optional = false) {
        FieldDesc f{"c", type, optional};
        f.cap = type == ScalarType::Bytes ? ReadCap::Document : ReadCap::Short;
        return f;
    };
    FieldDesc words = field(ScalarType::String);
    words.words = {"local", "custom"};
    // Copied after the words are set, so both columns accept the same two words and differ in
    // any_case alone. "LOCAL" is then damage in one and sound in the other.
    FieldDesc any_case = words;
    any_case.any_case = true;
    FieldDesc wide = field(ScalarType::Int);
    wide.wide = true;
    FieldDesc folder = field(ScalarType::String);
    folder.folder_in = "instances";
    FieldDesc file = field(ScalarType::String);
    file.one_name = true;
    // One byte more than the cap. Together with the case of a text exactly at its cap, it pins the
    // limit as inclusive.
    const std::string past_short(cap_bytes(ReadCap::Short) + 1, 'a');
    struct Case {
        const char* name;
        FieldDesc f;
        Value v;
        bool damaged;
    };
    // Several cases sit right at a limit. 1 << 31 is 2147483648, one more than a signed 32-bit
    // integer holds, while the wide column takes even 1 << 40. The folder name of 256 bytes is one
    // past the 255 allowed. The file name with a NUL is built with its length, 6, since the
    // constructor without one would stop at the NUL and leave a sound "a.jar". Bytes that are not
    // UTF-8 are sound in a folder name and in a bytes column, but damage in a file name.
    const Case cases[] = {
        {"NULL, required", field(ScalarType::String), Value{}, true},
        {"NULL, optional", field(ScalarType::String, true), Value{}, false},
        {"bytes for a text", field(ScalarType::String), Bytes{'a'}, true},
        {"an integer for a text", field(ScalarType::String), std::int64_t{1}, true},
        {"a text that is not UTF-8", field(ScalarType::String), std::string("a\xff"), true},
        {"a text at its cap", field(ScalarType::String), std::string(cap_bytes(ReadCap::Short), 'a'), false},
        {"a text past its cap", field(ScalarType::String), past_short, true},
        {"a word of its set", words, std::string("local"), false},
        {"a word outside its set", words, std::string("weird"), true},
        {"a word in another case", words, std::string("LOCAL"), true},
        {"a word in another case, case ignored", any_case, std::string("LOCAL"), false},
        {"a folder name", folder, std::string("Pack 1"), false},
        {"a folder name that is not UTF-8", folder, std::string("caf\xe9"), false},
        {"a folder name that climbs out", folder, std::string("../x"), true},
        {"a folder name of two components", folder, std::string("a/b"), true},
        {"an absolute folder name", folder, std::string("/x"), true},
        {"the parent as a folder name", folder, std::string(".."), true},
        {"an empty folder name", folder, std::string(), true},
        {"a folder name past 255 bytes", folder, std::string(256, 'a'), true},
        {"a file name", file, std::string("a.jar"), false},
        {"a file name that is not UTF-8", file, std::string("caf\xe9.jar"), true},
        {"a file name that climbs out", file, std::string("../../x.jar"), true},
        {"a file name with a NUL", file, std::string("a.jar\0", 6), true},
        {"a text for an integer", field(ScalarType::Int), std::string("1"), true},
        {"a real for an integer", field(ScalarType::Int), 1.5, true},
        {"an integer past 32 bits", field(ScalarType::Int), std::int64_t{1} << 31, true},
        {"a wide integer past 32 bits", wide, std::int64_t{1} << 40, false},
        {"a text for a boolean", field(ScalarType::Boolean), std::string("yes"), true},
        {"a time in milliseconds", field(ScalarType::DateTime), std::int64_t{0}, false},
        {"a time as SQL text", field(ScalarType::DateTime), std::string("2024-01-02 03:04:05"), false},
        {"a text that is not a time", field(ScalarType::DateTime), std::string("never"), true},
        {"a time the clock cannot hold", field(ScalarType::DateTime), std::int64_t{INT64_MAX}, true},
        {"bytes for a time", field(ScalarType::DateTime), Bytes{1}, true},
        {"a text for bytes", field(ScalarType::Bytes), std::string("\xff"), false},
        {"an integer for bytes", field(ScalarType::Bytes), std::int64_t{5}, true},
        {"bytes past their cap", field(ScalarType::Bytes), Bytes(cap_bytes(ReadCap::Document) + 1), true},
    };
    // Compares whether damage was found, not which kind, so a change to what damage() reports
    // inside its optional does not show here.
    for (const auto& c : cases) EXPECT_EQ(c.f.damage(ValueRef(c.v)).has_value(), c.damaged) << c.name;
}

// A started file with a small web of rows to damage. Instance 1 is in group 1, the recorded
// default, and has no files; instance 2 is in group 2 and owns file row 'f', which also needs
// metadata 'm'; profile 'mine' names Java 'j'. The counts expected below follow from these links:
// leaving out instance 2 costs two rows, its own and that of 'f'.
class RepairDamage : public ::testing::Test {
protected:
    // Tests also call this themselves after emptying the folder, so it has to build everything
    // from nothing. The Sync is local and what start returns is not kept, so neither is held by
    // the fixture while a test damages the file.
    void SetUp() override {
        Sync sync;
        start(sync, dir_.path());
        // The default group's name is split into two literals because a hex escape takes in all
        // hex digits that follow: without the break, the "defa" of "default" would become part of
        // \xBD. The UPDATE relies on start having made the settings row.
        exec_sql(dir_.db(),
                 "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'localize\xE2\x9E\xBD" "default', 0),"
                 " (2, 'folder', 1);"
                 "UPDATE AppConfiguration SET defaultInstanceGroup = 1;"
                 "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (1, 'one', 'one', 0, 1),"
                 " (2, 'two', 'two', 0, 2);"
                 "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('m', 1, x'01', x'02', '');"
                 "INSERT INTO ModFileCache (id, instanceId, filename, filesize, enabled, metadataId)"
                 " VALUES ('f', 2, 'a.jar', 1, 1, 'm');"
                 "INSERT INTO Java (id, path, major, fullVersion, type, os, arch, vendor)"
                 " VALUES ('j', '/j/java', 17, '17.0.1', 'local', 'linux', 'x64', 'V');"
                 "INSERT INTO JavaProfile (name, isSystemProfile, javaId) VALUES ('mine', 0, 'j');");
    }

    // Runs one pass over a connection of its own. Errors are thrown because the ASSERT macros need
    // a function that returns void; GoogleTest reports the exception as a failure of the running
    // test.
    RepairReport repair() {
        auto c = Connection::open(dir_.db().string(), Connection::kReadWrite);
        if (!c.ok()) throw std::runtime_error(c.error().display());
        auto report = repair_damage(*c, {dir_.path(), false});
        if (!report.ok()) throw std::runtime_error(report.error().display_chain());
        return *report;
    }
    // Gives the first column of the first row as a string, so one comparison serves texts,
    // integers, NULL and a missing row. An integer comes back in decimal, which is why ids are
    // compared with "0" or "1" below.
    std::string text(const std::string& sql) {
        auto rows = query_sql(dir_.db(), sql);
        if (rows.empty()) return "<no row>";
        if (const auto* s = std::get_if<std::string>(&rows[0][0])) return *s;
        if (const auto* i = std::get_if<std::int64_t>(&rows[0][0])) return std::to_string(*i);
        return is_null(rows[0][0]) ? "NULL" : "<bytes>";
    }
    // The name goes into the SQL unquoted, so it must be a plain identifier.
    std::int64_t count(const std::string& table) { return query_int(dir_.db(), "SELECT COUNT(*) FROM " + table); }
    // Makes a folder that the repair may give to a row which lost its name. The instance.json
    // matters: the bare folder "empty" made in one of the cases below is not taken.
    void folder(const std::string& root, const std::string& name) {
        write_file(dir_.path() / root / name / "instance.json", "{}");
    }

    TempDir dir_;
};

// Runs a table of damages, each on a fresh file: damage, one pass, its two counts, the state left
// behind, then a second pass. A new kind of damage needs just a new entry.
TEST_F(RepairDamage, EachDamageIsWrittenBackOnce) {
    struct Case {
        const char* name;
        std::function<void()> damage;
        // The first counts values written back, not rows: three bad settings in one row make 3.
        // The second counts rows left out, including those that go because a row they need went.
        std::size_t repaired, left_out;
        std::function<void()> check;
    };
    // The text is captured by value because the returned function runs later, in the loop at the
    // end, when the argument is long gone.
    const auto sql = [this](std::string s) { return [this, s] { exec_sql(dir_.db(), s); }; };
    const Case cases[] = {
        {"a word outside its set: the first word, and the Java is marked for a probe",
         sql("UPDATE Java SET type = 'weird'"), 1, 0,
         [&] {
             // The mark in isValid comes with the mended type and is not counted apart, so the
             // pass reports one value. The row keeps its key, and the profile's reference to it
             // still holds.
             EXPECT_EQ(text("SELECT type FROM Java"), "custom");
             EXPECT_EQ(text("SELECT isValid FROM Java"), "0");
             EXPECT_EQ(text("SELECT javaId FROM JavaProfile WHERE name = 'mine'"), "j");
         }},
        {"a text that is not UTF-8, and one past its cap: their defaults",
         sql("UPDATE Instance SET name = CAST(x'c328' AS TEXT) WHERE id = 2;"
             "INSERT INTO FrontendPreference (key, value, updatedAt) VALUES ('k', CAST(zeroblob(1100000) AS TEXT), 0)"),
         2, 0,
         [&] {
             // The bytes c3 28 are not UTF-8: c3 opens a sequence of two bytes, and 28 cannot
             // continue one.
             EXPECT_EQ(text("SELECT name FROM Instance WHERE id = 2"), "");
             EXPECT_EQ(text("SELECT length(value) FROM FrontendPreference"), "0");
         }},
        {"a computed default and an optional one",
         sql("UPDATE AppConfiguration SET xmx = 'lots', instancesSortBy = 'size', theme = x'00'"), 3, 0,
         [&] {
             // This default depends on the memory of the machine the test runs on, so it is
             // computed the same way here instead of being written as a number.
             EXPECT_EQ(text("SELECT xmx FROM AppConfiguration"),
                       std::to_string(default_xmx_mib(total_physical_memory())));
             EXPECT_EQ(text("SELECT instancesSortBy FROM AppConfiguration"), "NULL");
             EXPECT_EQ(text("SELECT theme FROM AppConfiguration"), "main");
         }},
        {"a hash that cannot be read: the metadata and the file rows that name it are left out",
         sql("UPDATE ModMetadata SET sha512 = 5"), 0, 2,
         [&] {
             // A hash has no default, so its row cannot be mended, and the file row cannot stand
             // without its metadata: 1 + 1 rows left out. The instance that owned the file stays.
             EXPECT_EQ(count("ModMetadata"), 0);
             EXPECT_EQ(count("ModFileCache"), 0);
             EXPECT_EQ(count("Instance"), 2);
         }},
        {"a key that cannot be read: the Java is left out, its profile loses it",
         sql("UPDATE Java SET path = x'00'"), 1, 1,
         [&] {
             // The same loss ends differently for the row that refers to it: javaId is optional,
             // so the profile is kept with NULL, which counts as one value repaired beside the one
             // row left out.
             EXPECT_EQ(count("Java"), 0);
             EXPECT_EQ(text("SELECT javaId FROM JavaProfile WHERE name = 'mine'"), "NULL");
         }},
        {"an instance whose group is gone joins the default group", sql("DELETE FROM InstanceGroup WHERE id = 2"), 1,
         0,
         [&] {
             // The value 2 is a sound integer; it is damage because no group has that id. The
             // instance is moved rather than dropped, so its file row survives with it.
             EXPECT_EQ(text("SELECT groupId FROM Instance WHERE id = 2"), "1");
             EXPECT_EQ(count("ModFileCache"), 1);
         }},
        {"a group that cannot be read: the default group", sql("UPDATE Instance SET groupId = 'x' WHERE id = 2"), 1, 0,
         [&] { EXPECT_EQ(text("SELECT groupId FROM Instance WHERE id = 2"), "1"); }},
        {"every group gone: the default group is made again, recorded, and every instance joins it",
         sql("DELETE FROM InstanceGroup"), 3, 0,
         [&] {
             EXPECT_EQ(count("InstanceGroup"), 1);
             // The new group's id is looked up by name, as nothing here fixes what it will be. The
             // three repairs are the recorded default and the groups of the two instances; the
             // group row made is not counted.
             const std::string made =
                 text("SELECT id FROM InstanceGroup WHERE name = 'localize\xE2\x9E\xBD" "default'");
             EXPECT_EQ(text("SELECT defaultInstanceGroup FROM AppConfiguration"), made);
             EXPECT_EQ(query_int(dir_.db(), "SELECT COUNT(*) FROM Instance WHERE groupId = " + made), 2);
         }},
        {"a recorded default group that cannot be read: the group of the default name",
         sql("UPDATE AppConfiguration SET defaultInstanceGroup = 'one'"), 1, 0,
         [&] { EXPECT_EQ(text("SELECT defaultInstanceGroup FROM AppConfiguration"), "1"); }},
        {"a dangling optional reference: NULL",
         sql("UPDATE JavaProfile SET javaId = 'gone' WHERE name = 'mine';"
             "UPDATE AppConfiguration SET activeAccountUuid = 'nobody'"),
         2, 0,
         [&] {
             EXPECT_EQ(text("SELECT javaId FROM JavaProfile WHERE name = 'mine'"), "NULL");
             EXPECT_EQ(text("SELECT activeAccountUuid FROM AppConfiguration"), "NULL");
         }},
        {"a server whose group is gone joins the first server group",
         sql("INSERT INTO ServerGroup (id, name, groupIndex) VALUES (7, 'b', 5);"
             "INSERT INTO Server (name, shortpath, \"index\", groupId, gameVersion) VALUES ('s', 's', 0, 9, '1.20');"),
         1, 0, [&] { EXPECT_EQ(text("SELECT groupId FROM Server"), text("SELECT MIN(id) FROM ServerGroup")); }},
        {"every server group gone: a default one is made again",
         sql("DELETE FROM ServerGroup;"
             "INSERT INTO Server (name, shortpath, \"index\", groupId, gameVersion) VALUES ('s', 's', 0, 9, '1.20');"),
         1, 0,
         [&] {
             // One repair is expected, the server's reference; as with instance groups, making the
             // group row adds nothing to the count.
             EXPECT_EQ(text("SELECT name FROM ServerGroup"), "Default");
             EXPECT_EQ(text("SELECT groupId FROM Server"), text("SELECT id FROM ServerGroup"));
         }},
        {"the settings row under another id moves to its id and keeps its values",
         sql("UPDATE AppConfiguration SET id = 7, theme = 'dark'"), 1, 0,
         [&] {
             // The theme tells a moved row from one made anew: a new row would read "main", as the
             // default does, not "dark".
             EXPECT_EQ(text("SELECT id FROM AppConfiguration"), "0");
             EXPECT_EQ(text("SELECT theme FROM AppConfiguration"), "dark");
         }},
        {"a second settings row is left out",
         sql("INSERT INTO AppConfiguration (id, releaseChannel, xmx, theme) VALUES (3, 'beta', 1, 'second')"), 0, 1,
         [&] {
             // The theme shows which row stayed: the one start made has "main", the added one
             // "second".
             EXPECT_EQ(count("AppConfiguration"), 1);
             EXPECT_EQ(text("SELECT theme FROM AppConfiguration"), "main");
         }},
        {"the settings row under another id beside a second one: the first moves, the other goes",
         sql("UPDATE AppConfiguration SET id = 4;"
             "INSERT INTO AppConfiguration (id, releaseChannel, xmx, theme) VALUES (9, 'beta', 1, 'second')"),
         1, 1,
         [&] {
             // Neither row has id 0 here, 4 and 9 being the ids, so the pass has to choose one to
             // move. The theme at id 0 shows that it was the row with the lower id.
             EXPECT_EQ(count("AppConfiguration"), 1);
             EXPECT_EQ(text("SELECT theme FROM AppConfiguration WHERE id = 0"), "main");
         }},
        {"a lost folder name takes the one folder that no row names",
         [&] {
             // Instance 1 names "one", which leaves "mine" as the folder to take. "empty" and
             // "cut" must not count as candidates: the first holds nothing, the second just a
             // .pending_row, and with either counted there would no longer be exactly one free
             // folder.
             folder("instances", "one");
             folder("instances", "mine");
             fs::create_directories(dir_.path() / "instances" / "empty");
             write_file(dir_.path() / "instances" / "cut" / ".pending_row", "");
             exec_sql(dir_.db(), "UPDATE Instance SET shortpath = x'00' WHERE id = 2");
         },
         1, 0, [&] { EXPECT_EQ(text("SELECT shortpath FROM Instance WHERE id = 2"), "mine"); }},
        {"a folder name that climbs out of the library takes the one folder that no row names",
         [&] {
             folder("instances", "one");
             folder("instances", "mine");
             exec_sql(dir_.db(), "UPDATE Instance SET shortpath = '../../victim' WHERE id = 2");
         },
         1, 0, [&] { EXPECT_EQ(text("SELECT shortpath FROM Instance WHERE id = 2"), "mine"); }},
        {"a folder name that is no plain name and no folder to take: the row is left out",
         [&] {
             // The one folder on disk belongs to instance 1, so nothing is free for instance 2. A
             // folder name has no default to fall back on, and the row goes together with its file
             // row.
             folder("instances", "one");
             exec_sql(dir_.db(), "UPDATE Instance SET shortpath = '/abs' WHERE id = 2");
         },
         0, 2,
         [&] {
             EXPECT_EQ(count("Instance"), 1);
             EXPECT_EQ(count("ModFileCache"), 0);
         }},
        {"a folder name that is not UTF-8 is a name all the same",
         sql("UPDATE Instance SET shortpath = CAST(x'ff' AS TEXT) WHERE id = 2"), 0, 0,
         [&] { EXPECT_EQ(count("Instance"), 2); }},
        {"two lost folder names: the rows are left out, their folders go to the scan",
         [&] {
             folder("instances", "a");
             folder("instances", "b");
             // The rows become 'a/1' and 'a/2', both of two components. With two rows and two free
             // folders nothing tells which belongs to which, so no folder is handed out: two
             // instances and one file row make the 3 left out.
             exec_sql(dir_.db(), "UPDATE Instance SET shortpath = 'a/' || id");
         },
         0, 3,
         [&] {
             EXPECT_EQ(count("Instance"), 0);
             EXPECT_EQ(count("ModFileCache"), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // GoogleTest calls SetUp once per test, not per case, so the fixture is rebuilt by hand.
        // remove_all deletes the folder itself as well, which is why it is created again before
        // SetUp. Without this, one case's damage would carry over into the next one's counts.
        TearDown();
        fs::remove_all(dir_.path());
        fs::create_directories(dir_.path());
        SetUp();
        c.damage();
        const RepairReport first = repair();
        EXPECT_EQ(first.repaired, c.repaired);
        EXPECT_EQ(first.left_out, c.left_out);
        c.check();
        // Runs after the check, so the check sees the work of the first pass alone.
        const RepairReport second = repair();
        EXPECT_EQ(second.repaired + second.left_out, 0u);
    }
}

// Names that are no folder name, as SQL values (a NUL cannot be spelled in
// an SQL text literal).
const std::pair<const char*, std::string> kHostileNames[] = {
    {"one parent", "'../x'"},
    {"two parents", "'../../x'"},
    {"an absolute path", "'/victim'"},
    {"two components", "'a/b'"},
    {"the folder itself", "'.'"},
    {"the parent", "'..'"},
    {"empty", "''"},
    {"a trailing slash", "'a/'"},
    {"a NUL", "CAST(x'610062' AS TEXT)"},
    {"300 bytes", "'" + std::string(300, 'n') + "'"},
};

// Every column that names a folder or a file of one (by the schema), each
// given every name that is no folder name: with one folder of its library
// that no row names, the row of a folder takes it; otherwise the row is left
// out, never kept naming a place outside its folder.
TEST_F(RepairDamage, EveryFolderColumnGivenANameThatIsNoFolder) {
    // A row of each table whose column names a folder or a file, where the fixture has none.
    const std::string server = "INSERT INTO ServerGroup (id, name, groupIndex) VALUES (7, 'g', 0);"
                               "INSERT INTO Server (id, name, shortpath, \"index\", groupId, gameVersion)"
                               " VALUES (3, 's', 's', 0, 7, '1.20')";
    // Statements that give a table its first row, by table name. A file of a server needs its
    // server too, so that entry begins with the server's own statements.
    const std::map<std::string, std::string> row_of = {
        {"Server", server},
        {"ServerModFileCache", server + ";INSERT INTO ServerModFileCache (id, serverId, filename, filesize, metadataId)"
                                        " VALUES ('sf', 3, 'a.jar', 1, 'm')"},
    };  // the server's content files, once their column is marked
    // Counts the columns tried, so that the test cannot pass by finding none marked in the schema.
    std::size_t columns = 0;
    for (const auto& t : all_tables()) {
        for (const auto& f : t.fields) {
            if (f.folder_in.empty() && !f.one_name) continue;
            ++columns;
            for (const auto& [what, name] : kHostileNames) {
                // A folder column is tried with and without a folder to take, a file column
                // without: ten names make 20 rounds for the one and 10 for the other, each on a
                // rebuilt fixture.
                for (const bool free : {true, false}) {
                    if (free && f.folder_in.empty()) continue;  // a file's row has no folder to take
                    SCOPED_TRACE(t.name + "." + f.name + ", " + what + (free ? ", one folder free" : ", no folder"));
                    TearDown();
                    fs::remove_all(dir_.path());
                    fs::create_directories(dir_.path());
                    SetUp();
                    if (count(t.name) == 0) {
                        const auto it = row_of.find(t.name);
                        // A newly marked column in a table the fixture leaves empty stops the test
                        // here and names the table, instead of damaging no row and going on. The
                        // remedy is an entry in row_of.
                        ASSERT_NE(it, row_of.end()) << "no row of " << t.name << " to damage";
                        exec_sql(dir_.db(), it->second);
                    }
                    const std::string table = quote_ident(t.name);
                    // The row is followed by its rowid because primary keys differ in name and
                    // type between tables. The highest one picks a single row; for instances that
                    // is 2, the one with a file.
                    const std::string rowid = std::to_string(query_int(dir_.db(), "SELECT MAX(rowid) FROM " + table));
                    // The name is already an SQL expression, a quoted literal or a CAST, so it is
                    // pasted in as it is; the table and column are quoted as identifiers.
                    exec_sql(dir_.db(), "UPDATE " + table + " SET " + quote_ident(f.name) + " = " + name +
                                            " WHERE rowid = " + rowid);
                    if (free) folder(f.folder_in, "free");
                    // Counts this table alone. Leaving out an instance also costs its file row,
                    // but that is in another table, so the difference expected below is one.
                    const std::int64_t before = count(t.name);
                    repair();
                    const std::string left = text("SELECT " + quote_ident(f.name) + " FROM " + table +
                                                  " WHERE rowid = " + rowid);
                    if (free) {
                        EXPECT_EQ(left, "free");
                        EXPECT_EQ(count(t.name), before);
                    } else {
                        EXPECT_EQ(left, "<no row>");
                        EXPECT_EQ(count(t.name), before - 1);
                    }
                    const RepairReport second = repair();
                    EXPECT_EQ(second.repaired + second.left_out, 0u);
                }
            }
        }
    }
    EXPECT_GT(columns, 0u);
}

// The settings row made again keeps the default group that is there, and a
// start on a file whose settings row is under another id reaches its end.
TEST_F(RepairDamage, StartsMakeTheSettingsRowAgainWithTheDefaultGroup) {
    const std::pair<const char*, const char*> cases[] = {
        {"deleted", "DELETE FROM AppConfiguration"},
        {"under another id", "UPDATE AppConfiguration SET id = 5"},
    };
    // The folder is not rebuilt between the two rounds: the second one changes the id of the
    // settings row that the first round's start made again.
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        exec_sql(dir_.db(), damage);
        Sync sync;
        // A full start, not just the repair pass, since the settings row has to be there by the
        // end of it.
        start(sync, dir_.path());
        EXPECT_EQ(count("AppConfiguration"), 1);
        EXPECT_EQ(text("SELECT id FROM AppConfiguration"), "0");
        // With the row deleted, its record of the default group is gone as well. The 1 expected is
        // the group to which the fixture gave the default name, and the count of 2 below shows
        // that no further group was made beside it.
        EXPECT_EQ(text("SELECT defaultInstanceGroup FROM AppConfiguration"), "1");
        EXPECT_EQ(count("InstanceGroup"), 2);
    }
}

}  // namespace
}  // namespace tarnel::repos::test
