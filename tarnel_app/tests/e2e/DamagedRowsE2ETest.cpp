// Rows of the database damaged by hand, by another program or by a disk,
// through the real binary: one damaged row of each table that the start or a
// listing reads. The service reaches readiness, every listing answers, a
// damaged field reads as its default and a row without meaning is left out,
// each with a warning naming the table, the row and the column.

#include "tarnel_app/tests/e2e/ServerService.hpp"

#include <map>

namespace tarnel::testing {
namespace {

const std::vector<std::string> kListings = {
    "settings.getSettings", "java.getAvailableJavas", "java.getJavaProfiles", "instance.getGroups",
    "instance.getAllInstances", "server.getGroups", "server.getAllServers", "account.getAccounts",
    "settings.getSeenOnboardingTips",
};

TEST(DamagedRowsE2E, EachTableReadsItsDefaultsOrLeavesTheRowOut) {
    // A library of one server (with an addon), one instance in a folder of
    // its own, one account, and the custom Java that runs the servers.
    ServerService s;
    const int server = s.create("srv");
    const json version = {{"Version", {{"Standard", {{"release", "1.20.1"}, {"modloaders", json::array()}}}}}};
    const int instance = s.data(s.mutation("instance.createInstance", {{"name", "inst"}, {"use_loaded_icon", false},
                                                                         {"notes", ""}, {"version", version}}))
                             .get<int>();
    const int folder =
        s.data(s.mutation("instance.createFolderFromInstances", {{"instances", {instance}}})).get<int>();
    const int server_folder = s.data(s.mutation("server.createFolderFromServers", {{"servers", {server}}})).get<int>();
    put_file(s.server_dir("srv") / "server" / "mods" / "x.jar", "x");
    exec_sql(s.dir.path(),
             "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('meta-x', 0, x'00', x'00', '');"
             "INSERT INTO ServerModFileCache (id, serverId, filename, filesize, metadataId) VALUES ('x', " +
                 std::to_string(server) + ", 'x.jar', 1, 'meta-x');"
                 "INSERT INTO Account (uuid, username, lastUsed) VALUES ('0123456789abcdef0123456789abcdef', 'Steve', 0);");
    s.svc.reset();
    TempDir copy;
    const fs::path made = copy.path() / "made";
    fs::copy(s.dir.path(), made, fs::copy_options::recursive);

    const auto only = [](const std::string& key, std::function<void(const json&)> check) {
        return std::map<std::string, std::function<void(const json&)>>{{key, std::move(check)}};
    };
    const std::string ids = "id = " + std::to_string(instance);
    struct Case {
        const char* name;
        std::string sql;
        std::string warning;  // the start of the warning's text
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
                  EXPECT_EQ(all[0]["name"], "");
              })},
        {"Server: the port and the creation time as texts", "UPDATE Server SET port = 'x', dateCreated = 'never'",
         "Table `Server`, row id=",
         only("server.getAllServers",
              [](const json& all) {
                  ASSERT_EQ(all.size(), 1u) << all.dump();
                  EXPECT_EQ(all[0]["port"], 25565);
              })},
        {"Server: the folder as bytes", "UPDATE Server SET shortpath = x'00'", "Table `Server`, row id=",
         only("server.getAllServers", [](const json& all) { EXPECT_TRUE(all.empty()) << all.dump(); })},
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
        fs::remove_all(s.dir.path());
        fs::copy(made, s.dir.path(), fs::copy_options::recursive);
        exec_sql(s.dir.path(), c.sql);
        try {
            s.start_service();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        std::vector<std::string> keys = kListings;
        if (!s.data(s.query("server.getAllServers")).empty()) keys.push_back("server.getServerAddons");
        for (const auto& key : keys) {
            const json answer = key == "server.getServerAddons" ? s.query(key, server) : s.query(key);
            EXPECT_EQ(answer["type"], "response") << key << ": " << answer.dump();
            if (auto check = c.checks.find(key); check != c.checks.end() && answer["type"] == "response")
                check->second(answer["data"]);
        }
        EXPECT_TRUE(s.log_has(c.warning)) << c.warning;
        s.svc.reset();
    }
}

}  // namespace
}  // namespace tarnel::testing
