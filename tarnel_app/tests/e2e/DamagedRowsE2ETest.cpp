// Rows of the database damaged by hand, by another program or by a disk,
// through the real binary: one damaged row of each table that the start or a
// listing reads, and rows of the library that are gone. The service reaches
// readiness, every listing answers, a damaged field reads as its default, a
// row is repaired where the sound value is known (a Java probed again, the
// default group, the one folder without a row) and a row without meaning is
// left out, each with a warning naming the table, the row and the column.
// DamagedValuesE2ETest.cpp covers every column of every table.

#include "tarnel_app/tests/e2e/ServerService.hpp"

#include <map>

namespace tarnel::testing {
namespace {

// The library is built once through the service's own calls, stopped and copied aside. Each case
// then restores that copy, runs its SQL on the stopped database, starts the service, asks every
// listing and looks for the warning. No case sees the damage of another, so cases can be added or
// reordered freely.
TEST(DamagedRowsE2E, EachTableReadsItsDefaultsOrLeavesTheRowOut) {
    // A library of one server (with an addon), one instance in a folder of
    // its own, one account, the custom Java that runs the servers, and a Java
    // the start-up scan finds (the first Java row).
    TempDir local;
    const fs::path local_java = local.path() / "jdk" / "bin" / "java";
    // The doubled backslashes leave \n for the script's own printf, which turns them into line
    // breaks, so whoever runs this Java reads three properties on three lines.
    put_file(local_java, "#!/bin/sh\nprintf 'os.arch=amd64\\njava.version=17.0.2\\njava.vendor=Fake\\n'\n");
    ::chmod(local_java.c_str(), 0755);
    // The variable names the jdk folder, not the executable under bin. `local` is declared before
    // `s` and so destroyed after it: the Java is there for every start of the service.
    ServerService s({{"VXL_JAVA_PATH", (local.path() / "jdk").string()}});
    const int server = s.create("srv");
    const json version = {{"Version", {{"Standard", {{"release", "1.20.1"}, {"modloaders", json::array()}}}}}};
    const int instance = s.data(s.mutation("instance.createInstance", {{"name", "inst"}, {"use_loaded_icon", false},
                                                                         {"notes", ""}, {"version", version}}))
                             .get<int>();
    // The instance now sits in a second group beside the default one. That is why the cases below
    // expect 2 groups while both rows exist, and 1 once this folder's row or every group is
    // deleted.
    const int folder =
        s.data(s.mutation("instance.createFolderFromInstances", {{"instances", {instance}}})).get<int>();
    const int server_folder = s.data(s.mutation("server.createFolderFromServers", {{"servers", {server}}})).get<int>();
    // The file agrees with the cache row inserted below: the same name, x.jar, and one byte for
    // its filesize of 1.
    put_file(s.server_dir("srv") / "server" / "mods" / "x.jar", "x");
    // These rows are written directly with sound values, so that a case can damage one column of
    // them. The metadata row goes in before the cache row that refers to it as 'meta-x'.
    exec_sql(s.dir.path(),
             "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('meta-x', 0, x'00', x'00', '');"
             "INSERT INTO ServerModFileCache (id, serverId, filename, filesize, metadataId) VALUES ('x', " +
                 std::to_string(server) + ", 'x.jar', 1, 'meta-x');"
                 "INSERT INTO Account (uuid, username, lastUsed) VALUES ('0123456789abcdef0123456789abcdef', 'Steve', 0);");
    // The service has to be stopped before the copy, or the database could change while its files
    // are being read.
    s.svc.reset();
    TempDir copy;
    const fs::path made = copy.path() / "made";
    fs::copy(s.dir.path(), made, fs::copy_options::recursive);

    // Wraps a single listing's check as the map that `checks` takes. A case that looks at two
    // listings writes its map out instead.
    const auto only = [](const std::string& key, std::function<void(const json&)> check) {
        return std::map<std::string, std::function<void(const json&)>>{{key, std::move(check)}};
    };
    const std::string ids = "id = " + std::to_string(instance);
    struct Case {
        const char* name;
        std::string sql;
        // Where the text stops at "row id=", any id matches. A case whose key is known can go
        // further, as the AppConfiguration one does with id=4.
        std::string warning;  // the start of the warning's text
        // A key must be one of the listings asked in the loop below, otherwise its check is never
        // run. An empty map still requires that every listing answers and that the warning is
        // logged.
        std::map<std::string, std::function<void(const json&)>> checks;  // by listing
    };
    const std::vector<Case> cases = {
        {"Java: the major version as a text", "UPDATE Java SET major = 'abc'", "Table `Java`, row id=",
         only("java.getAvailableJavas", [](const json& javas) { EXPECT_FALSE(javas.empty()) << javas.dump(); })},
        {"Java: the path as bytes (the row is left out, the scan finds the Java again)",
         "UPDATE Java SET path = x'00' WHERE rowid = (SELECT MIN(rowid) FROM Java)", "Table `Java`, row id=",
         only("java.getAvailableJavas", [](const json& javas) { EXPECT_FALSE(javas.empty()) << javas.dump(); })},
        {"JavaProfile: the system flag as a text", "UPDATE JavaProfile SET isSystemProfile = 'abc'",
         "Table `JavaProfile`, row name=", {}},
        {"JavaProfile: the Java's id as bytes", "UPDATE JavaProfile SET javaId = x'01'",
         "Table `JavaProfile`, row name=", {}},
        {"Instance: the index and the favourite flag as texts",
         "UPDATE Instance SET \"index\" = 'abc', favorite = 'yes' WHERE " + ids, "Table `Instance`, row id=",
         only("instance.getAllInstances",
              [](const json& all) {
                  // A fatal assertion inside a check leaves only the lambda. It keeps all[0] from
                  // being read in an empty list, while the loop goes on with the next listing.
                  ASSERT_EQ(all.size(), 1u) << all.dump();
                  EXPECT_EQ(all[0]["favorite"], false);
              })},
        {"Instance: the name as bytes", "UPDATE Instance SET name = x'00ff' WHERE " + ids, "Table `Instance`, row id=",
         only("instance.getAllInstances",
              [](const json& all) { EXPECT_EQ(all.size(), 1u) << all.dump(); })},
        {"Instance: the group as a text", "UPDATE Instance SET groupId = 'abc' WHERE " + ids,
         "Table `Instance`, row id=", {}},
        {"InstanceGroup: the name as bytes, the index as a text",
         "UPDATE InstanceGroup SET name = x'01', groupIndex = 'x' WHERE id = " + std::to_string(folder),
         "Table `InstanceGroup`, row id=",
         only("instance.getGroups", [](const json& groups) { EXPECT_EQ(groups.size(), 2u) << groups.dump(); })},
        {"Server: the name as bytes", "UPDATE Server SET name = x'00ff'", "Table `Server`, row id=",
         only("server.getAllServers",
              [](const json& all) {
                  ASSERT_EQ(all.size(), 1u) << all.dump();
                  // The bytes are not passed on as text: the row stays listed, with an empty name.
                  EXPECT_EQ(all[0]["name"], "");
              })},
        {"Server: the port and the creation time as texts", "UPDATE Server SET port = 'x', dateCreated = 'never'",
         "Table `Server`, row id=",
         only("server.getAllServers",
              [](const json& all) {
                  ASSERT_EQ(all.size(), 1u) << all.dump();
                  EXPECT_EQ(all[0]["port"], 25565);
              })},
        {"Server: the folder as bytes (the one folder without a row is its own)", "UPDATE Server SET shortpath = x'00'",
         "Table `Server`, row id=",
         only("server.getAllServers", [](const json& all) { EXPECT_EQ(all.size(), 1u) << all.dump(); })},
        {"Instance: the folder as bytes (the one folder without a row is its own)",
         "UPDATE Instance SET shortpath = x'00', favorite = 1 WHERE " + ids, "Table `Instance`, row id=",
         only("instance.getAllInstances",
              [&](const json& all) {
                  ASSERT_EQ(all.size(), 1u) << all.dump();
                  // One entry alone would also fit a folder adopted as a new instance. The old id,
                  // and the favourite flag set by the same UPDATE, show that the damaged row
                  // itself was kept and given its folder back.
                  EXPECT_EQ(all[0].at("id"), instance);
                  EXPECT_EQ(all[0].at("favorite"), true);
              })},
        {"Java: the type outside its words, the version as bytes (the Java is probed again)",
         "UPDATE Java SET type = 'weird', fullVersion = x'00' WHERE path = '" + s.java.string() + "'",
         "Table `Java`, row id=",
         only("java.getAvailableJavas",
              [&](const json& javas) {
                  // The answer groups the Javas by major version, so every group is searched for
                  // the path. Exactly one match means that the Java was neither lost nor listed
                  // twice.
                  std::vector<json> probed;
                  for (const auto& [major, list] : javas.items())
                      for (const auto& j : list)
                          if (j.at("path") == s.java.string()) probed.push_back(j);
                  ASSERT_EQ(probed.size(), 1u) << javas.dump();
                  // The damaged row held only a zero byte as its version, so this text cannot have
                  // been read from it.
                  EXPECT_EQ(probed[0].at("version"), "30.0.1");
                  EXPECT_EQ(probed[0].at("type"), "custom");
                  EXPECT_EQ(probed[0].at("isValid"), true);
              })},
        {"InstanceGroup: the instance's folder is gone (it joins the default group)",
         "DELETE FROM InstanceGroup WHERE id = " + std::to_string(folder), "Table `Instance`, row id=",
         {{"instance.getGroups", [](const json& groups) { EXPECT_EQ(groups.size(), 1u) << groups.dump(); }},
          {"instance.getAllInstances",
           [&](const json& all) {
               ASSERT_EQ(all.size(), 1u) << all.dump();
               EXPECT_EQ(all[0].at("id"), instance);
               // The id of the default group is not known here. With one group left in the other
               // listing, it is enough that the instance no longer names the deleted one.
               EXPECT_NE(all[0].at("group_id"), folder);
           }}}},
        {"InstanceGroup: every group is gone (the default group is made again)", "DELETE FROM InstanceGroup",
         "Table `InstanceGroup`: the default group is gone",
         {{"instance.getGroups", [](const json& groups) { EXPECT_EQ(groups.size(), 1u) << groups.dump(); }},
          {"instance.getAllInstances", [](const json& all) { EXPECT_EQ(all.size(), 1u) << all.dump(); }}}},
        {"AppConfiguration: the row under another id (it moves back, keeping its values)",
         "UPDATE AppConfiguration SET id = 4, theme = 'dark'", "Table `AppConfiguration`, row id=4",
         only("settings.getSettings", [](const json& settings) { EXPECT_EQ(settings.at("theme"), "dark"); })},
        {"AppConfiguration: the row is gone (made again with the default group that is there)",
         "DELETE FROM AppConfiguration", "Table `AppConfiguration` holds no row",
         only("instance.getGroups", [](const json& groups) { EXPECT_EQ(groups.size(), 2u) << groups.dump(); })},
        {"ServerGroup: the index as a text",
         "UPDATE ServerGroup SET groupIndex = 'x' WHERE id = " + std::to_string(server_folder),
         "Table `ServerGroup`, row id=",
         only("server.getGroups", [](const json& groups) { EXPECT_EQ(groups.size(), 2u) << groups.dump(); })},
        {"Account: the name as bytes, the last use as a text", "UPDATE Account SET username = x'00', lastUsed = 'x'",
         "Table `Account`, row uuid=",
         only("account.getAccounts", [](const json& all) { EXPECT_EQ(all.size(), 1u) << all.dump(); })},
        {"ServerModFileCache: the size as a text", "UPDATE ServerModFileCache SET filesize = 'big'",
         "Table `ServerModFileCache`, row id=", {}},
        {"ModMetadata: a hash as a number", "UPDATE ModMetadata SET sha512 = 5", "Table `ModMetadata`, row id=", {}},
        {"FrontendPreference: a value as bytes",
         "INSERT INTO FrontendPreference (key, value, updatedAt) VALUES ('onboarding_tips_seen', x'00', 'x')",
         "Table `FrontendPreference`, row key=", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole runtime folder goes, including the logs, so a warning logged in an earlier
        // case cannot satisfy this one.
        fs::remove_all(s.dir.path());
        fs::copy(made, s.dir.path(), fs::copy_options::recursive);
        exec_sql(s.dir.path(), c.sql);
        try {
            s.start_service();
        } catch (const std::exception& e) {
            // A start that throws is recorded as a failure of this case only, and the remaining
            // cases still run.
            ADD_FAILURE() << e.what();
            continue;
        }
        std::vector<std::string> keys = kEveryListing;
        // This listing takes a server's id, so it is kept apart from the shared keys and asked
        // only while a server is listed.
        if (!s.data(s.query("server.getAllServers")).empty()) keys.push_back("server.getServerAddons");
        for (const auto& key : keys) {
            const json answer = key == "server.getServerAddons" ? s.query(key, server) : s.query(key);
            EXPECT_EQ(answer["type"], "response") << key << ": " << answer.dump();
            // An answer of another type has already failed the expectation above, and its data is
            // not handed to the check.
            if (auto check = c.checks.find(key); check != c.checks.end() && answer["type"] == "response")
                check->second(answer["data"]);
        }
        // Looked for after the listings, since some tables may be read only when a listing asks
        // for them.
        EXPECT_TRUE(s.log_has(c.warning)) << c.warning;
        // The next round deletes this folder, so the service must have let go of it first.
        s.svc.reset();
    }
}

// A mod's metadata row that cannot be read goes with the file rows that name
// it, so that the start's content scan caches the unchanged file again
// instead of listing it without metadata until the file changes.
TEST(DamagedRowsE2E, AModWhoseMetadataIsDamagedIsCachedAgain) {
    ServerService s;
    const int server = s.create("srv");
    put_file(s.server_dir("srv") / "server" / "mods" / "x.jar", "x");
    s.start_service();  // its content scan caches the file
    // Each call asks the service again, which lets the waits below follow the progress of the
    // scan.
    const auto addons = [&] { return s.data(s.query("server.getServerAddons", server)); };
    // The UPDATE below succeeds even on an empty table, so the test must first see the file listed
    // before it stops the service and damages the row.
    ASSERT_TRUE(s.eventually([&] { return addons().size() == 1; }));
    s.svc.reset();
    exec_sql(s.dir.path(), "UPDATE ModMetadata SET sha512 = 5");

    s.start_service();
    ASSERT_TRUE(s.eventually([&] { return addons().size() == 1; })) << addons().dump();
    EXPECT_EQ(addons()[0].at("filename"), "x.jar");
    EXPECT_TRUE(s.log_has("Table `ModMetadata`, row id="));
    s.svc.reset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((s.dir.path() / "vxl_conf.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // The stored type is read with SQLite directly, because a listing could hide a value still
    // damaged on disk. The number 5 is no blob, so "blob" shows that the hash was written again.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT typeof(sha512) FROM ModMetadata", -1, &st, nullptr), SQLITE_OK);
    // Had the damaged row been removed without the file being cached again, the table would be
    // empty and this step would give SQLITE_DONE.
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "blob");
    // The text compared above belongs to the statement, so it is finalized only afterwards, and
    // before the close, which SQLite refuses while a statement is open.
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace
}  // namespace tarnel::testing
