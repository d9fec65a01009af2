// The user tables through their modules, and the foreign-key behaviour of the file.
#include <gtest/gtest.h>

#include "TestDb.hpp"
#include "tarnel_repos/db/Tables.hpp"
#include "tarnel_repos/engine/Uuid.hpp"

namespace tarnel::repos::test {
namespace {

namespace ac = db::app_configuration;
namespace acc = db::account;
namespace fp = db::frontend_preference;
namespace jv = db::java;
namespace jp = db::java_profile;
namespace sv = db::server;
namespace sg = db::server_group;
namespace sk = db::skin;

class Tables : public ::testing::Test {
protected:
    void SetUp() override { s_ = start(sync_, dir_.path()); }
    TempDir dir_;
    Sync sync_;
    Started s_;
};

TEST_F(Tables, ForeignKeyBehaviour) {
    exec_sql(dir_.db(),
             "INSERT INTO Account (uuid, username, lastUsed) VALUES ('acc', 'a', 0);"
             "UPDATE AppConfiguration SET activeAccountUuid = 'acc', vxlAccountUuid = 'acc';"
             "INSERT INTO Java (id, path, major, fullVersion, type, os, arch, vendor) VALUES ('j', '/j', 17, '17', 'local', 'linux', 'x64', 'v');"
             "INSERT INTO JavaProfile (name, javaId) VALUES ('p1', 'j'), ('p2', 'j'), ('p3', 'j');"
             "INSERT INTO InstanceGroup (id, name, groupIndex) VALUES (1, 'g', 0);"
             "INSERT INTO Instance (id, name, shortpath, \"index\", groupId) VALUES (1, 'i', 'i', 0, 1), (5, 'x', 'x', 0, 1), (6, 'y', 'y', 0, 1);"
             "INSERT INTO Server (id, name, shortpath, \"index\", groupId, gameVersion) VALUES (1, 's', 's', 0, 1, '1.20');"
             "INSERT INTO ModMetadata (id, murmur2, sha512, sha1, modloaders) VALUES ('m', 1, x'01', x'02', ''), ('n', 1, x'01', x'02', '');"
             "INSERT INTO ModFileCache (id, instanceId, filename, filesize, enabled, metadataId) VALUES ('f', 1, 'a.jar', 1, 1, 'm');"
             "INSERT INTO ServerModFileCache (serverId, filename, filesize, metadataId) VALUES (1, 'a.jar', 1, 'm');"
             "INSERT INTO LocalModImageCache VALUES ('n', x'00');"
             "INSERT INTO CurseForgeModCache VALUES ('n', 1, 2, 3, 'n', 'v', 's', 'sum', 'a', 2, 'p', 0);"
             "INSERT INTO CurseForgeModImageCache (metadataId, url) VALUES ('n', 'u');"
             "INSERT INTO CurseForgeModpackCache VALUES (1, 2, 'n', 'v', 's', 0);"
             "INSERT INTO CurseForgeModpackImageCache VALUES (1, 2, 'u', NULL);");
    // A server content row gets a generated id: 32 upper-case hexadecimal digits.
    EXPECT_EQ(query_int(dir_.db(), "SELECT COUNT(*) FROM ServerModFileCache WHERE length(id) = 32 AND id = upper(id) "
                                   "AND id NOT GLOB '*[^0-9A-F]*'"),
              1);
    struct Case {
        const char* name;
        const char* sql;
        bool fails;
        const char* check;  // a count that must be 1 afterwards
    };
    const Case cases[] = {
        {"active account deleted", "DELETE FROM Account", false,
         "SELECT COUNT(*) FROM AppConfiguration WHERE activeAccountUuid IS NULL AND vxlAccountUuid = 'acc'"},
        {"java deleted", "DELETE FROM Java", false, "SELECT COUNT(*) = 3 FROM JavaProfile WHERE javaId IS NULL AND name LIKE 'p%'"},
        {"group with instances", "DELETE FROM InstanceGroup", true, "SELECT COUNT(*) FROM InstanceGroup"},
        {"server group with servers", "DELETE FROM ServerGroup WHERE id = 1", true, "SELECT COUNT(*) FROM ServerGroup"},
        {"metadata in use", "DELETE FROM ModMetadata WHERE id = 'm'", true, "SELECT COUNT(*) FROM ModMetadata WHERE id = 'm'"},
        {"same file name in two instances",
         "INSERT INTO ModFileCache (id, instanceId, filename, filesize, enabled, metadataId) VALUES ('a', 5, 'z.jar', 1, 1, 'm'), ('b', 6, 'z.jar', 1, 1, 'm')",
         false, "SELECT COUNT(*) = 2 FROM ModFileCache WHERE filename = 'z.jar'"},
        {"same file name twice in one instance",
         "INSERT INTO ModFileCache (id, instanceId, filename, filesize, enabled, metadataId) VALUES ('c', 5, 'y.jar', 1, 1, 'm'), ('d', 5, 'y.jar', 1, 1, 'm')",
         true, "SELECT COUNT(*) = 0 FROM ModFileCache WHERE filename = 'y.jar'"},
        {"instance deleted", "DELETE FROM Instance", false, "SELECT COUNT(*) = 0 FROM ModFileCache"},
        {"server deleted", "DELETE FROM Server", false, "SELECT COUNT(*) = 0 FROM ServerModFileCache"},
        {"metadata file rows gone", "DELETE FROM ModMetadata WHERE id = 'm'", false, "SELECT COUNT(*) = 0 FROM ModMetadata WHERE id = 'm'"},
        {"curseforge row deleted", "DELETE FROM CurseForgeModCache", false,
         "SELECT COUNT(*) = 0 FROM CurseForgeModImageCache"},
        {"metadata cascades", "DELETE FROM ModMetadata", false, "SELECT COUNT(*) = 0 FROM LocalModImageCache"},
        {"modpack cascades", "DELETE FROM CurseForgeModpackCache", false, "SELECT COUNT(*) = 0 FROM CurseForgeModpackImageCache"},
        {"duplicate shortpath", "INSERT INTO Instance (name, shortpath, \"index\", groupId) VALUES ('x', 'i2', 0, 1), ('y', 'i2', 0, 1)", true,
         "SELECT COUNT(*) = 0 FROM Instance WHERE shortpath = 'i2'"},
        {"missing parent", "INSERT INTO Instance (name, shortpath, \"index\", groupId) VALUES ('x', 'orphan', 0, 99)", true,
         "SELECT COUNT(*) = 0 FROM Instance WHERE shortpath = 'orphan'"},
    };
    for (const auto& c : cases) {
        auto r = sync_.await(s_.client._raw_execute(c.sql));
        EXPECT_EQ(!r.ok(), c.fails) << c.name << (r.ok() ? "" : ": " + r.error().display());
        EXPECT_EQ(query_int(dir_.db(), c.check), 1) << c.name;
    }
}

TEST_F(Tables, AutoincrementIdsAreNeverReused) {
    auto group = sync_(s_.client.instance_group().create("g", 0));
    auto a = sync_(s_.client.instance().create("a", "a", 0, db::instance_group::id.equals(group->id)));
    auto b = sync_(s_.client.instance().create("b", "b", 1, db::instance_group::id.equals(group->id)));
    ASSERT_TRUE(sync_(s_.client.instance().delete_(db::instance::id.equals(b->id))).ok());
    auto c = sync_(s_.client.instance().create("c", "c", 1, db::instance_group::id.equals(group->id)));
    EXPECT_GT(c->id, b->id);
    EXPECT_GT(b->id, a->id);
}

TEST_F(Tables, SettingsRow) {
    auto settings = s_.client.app_configuration();
    auto second = sync_(settings.create("stable", 2048));
    ASSERT_FALSE(second.ok());  // every create writes id 0
    EXPECT_TRUE(second.error().find<QueryError>()->is_unique_violation());

    auto inc = sync_(settings.update(ac::id.equals(0), {ac::default_instance_group.set(4)}));
    auto incremented = sync_(settings.update(ac::id.equals(0), {ac::default_instance_group.increment(1)}));
    EXPECT_EQ(incremented->default_instance_group, 5);

    auto cleared = sync_(settings.update(ac::id.equals(0), {ac::game_resolution.set(std::nullopt),
                                                            ac::vxl_account_status.set(std::nullopt)}));
    EXPECT_FALSE(cleared->game_resolution);
    EXPECT_FALSE(cleared->vxl_account_status);

    auto plain = sync_(settings.find_unique(ac::id.equals(0)));
    EXPECT_FALSE((*plain)->active_account_uuid_data.has_value());
    auto loaded = sync_(settings.find_unique(ac::id.equals(0)).with(ac::active_account_uuid_data.fetch()));
    ASSERT_TRUE((*loaded)->active_account_uuid_data.has_value());
    EXPECT_FALSE((*loaded)->active_account_uuid_data->has_value());  // loaded and empty
    EXPECT_EQ(*sync_(settings.count({ac::active_account_uuid_data.is_null()})), 1);

    // A settings batch whose last update fails changes nothing.
    std::vector<Update<ac::Tag>> batch = {settings.update(ac::id.equals(0), {ac::theme.set("dark")}),
                                          settings.update(ac::id.equals(0), {ac::active_account_uuid_data.connect(
                                                                                 acc::uuid.equals("nobody"))})};
    EXPECT_FALSE(sync_.await(s_.client._batch(batch)).ok());
    EXPECT_EQ((*sync_(settings.find_unique(ac::id.equals(0))))->theme, "main");
}

TEST_F(Tables, AccountsAndSkins) {
    auto accounts = s_.client.account();
    const auto hour = std::chrono::hours(1);
    const DateTime base = from_millis(1700000000000);
    for (auto [uuid, h] : {std::pair{"ten", 10}, {"twelve", 12}, {"eleven", 11}})
        ASSERT_TRUE(sync_(accounts.create(uuid, uuid, base + h * hour)).ok());
    auto list = sync_(accounts.find_many({}).order_by(acc::last_used.order(SortOrder::Desc)));
    std::vector<std::string> order;
    for (const auto& a : *list) order.push_back(a.uuid);
    EXPECT_EQ(order, (std::vector<std::string>{"twelve", "eleven", "ten"}));
    EXPECT_FALSE(list->front().access_token);

    auto other = sync_(accounts.find_first({acc::uuid.not_("twelve")}).order_by(acc::last_used.order(SortOrder::Desc)));
    EXPECT_EQ((*other)->uuid, "eleven");

    // A time written with microseconds reads back truncated to the millisecond.
    const DateTime precise = base + std::chrono::microseconds(1234567);
    auto updated = sync_(accounts.update(acc::uuid.equals("ten"), {acc::token_expires.set(precise),
                                                                   acc::access_token.set("tok")}));
    EXPECT_EQ(*updated->token_expires, base + std::chrono::milliseconds(1234));

    // Replacing a skin: the batch is atomic.
    std::vector<std::uint8_t> png = {1, 2, 3};
    auto ok = sync_.await(s_.client._batch(s_.client.skin().delete_many({sk::id.equals("STEVE")}),
                                           s_.client.skin().create("STEVE", png),
                                           accounts.update(acc::uuid.equals("ten"), {acc::skin_id.set("STEVE")})));
    ASSERT_TRUE(ok.ok()) << ok.error().display();
    auto fail = sync_.await(s_.client._batch(s_.client.skin().delete_many({sk::id.equals("STEVE")}),
                                             s_.client.skin().create("STEVE", Bytes{9}),
                                             accounts.update(acc::uuid.equals("gone"), {acc::skin_id.set("STEVE")})));
    EXPECT_FALSE(fail.ok());
    EXPECT_EQ((*sync_(s_.client.skin().find_unique(sk::id.equals("STEVE"))))->skin, png);
    EXPECT_FALSE(*sync_(s_.client.skin().find_unique(sk::id.equals("ALEX"))));
}

TEST_F(Tables, JavaAndProfiles) {
    auto javas = s_.client.java();
    auto created = sync_(javas.create("/usr/bin/java", 17, "17.0.1", "local", "linux", "x64", "Vendor"));
    ASSERT_TRUE(created.ok());
    EXPECT_TRUE(is_uuid_text(created->id));
    EXPECT_TRUE(created->is_valid);
    EXPECT_FALSE(sync_(javas.create("/usr/bin/java", 17, "17", "local", "linux", "x64", "V")).ok());
    EXPECT_TRUE(sync_(javas.find_many({jv::type.equals("managed")}))->empty());
    EXPECT_FALSE(sync_(javas.update(jv::path.equals("/nope"), {jv::is_valid.set(false)})).ok());

    auto profiles = s_.client.java_profile();
    auto mine = sync_(profiles.create("mine", {jp::java.connect(jv::id.equals(created->id))}));
    EXPECT_EQ(mine->java_id, created->id);
    EXPECT_FALSE(mine->is_system_profile);
    auto with = sync_(javas.find_unique(jv::id.equals(created->id)).with(jv::java_profile.fetch()));
    ASSERT_TRUE((*with)->java_profile);
    EXPECT_EQ((*with)->java_profile->size(), 1u);
    auto off = sync_(profiles.update(jp::name.equals("mine"), {jp::java.disconnect()}));
    EXPECT_FALSE(off->java_id);
    auto loaded = sync_(profiles.find_unique(jp::name.equals("mine")).with(jp::java.fetch()));
    EXPECT_TRUE((*loaded)->java.has_value() && !(*loaded)->java->has_value());
    EXPECT_EQ(sync_(profiles.find_many({jp::is_system_profile.equals(true)}))->size(), 9u);
}

TEST_F(Tables, ServersAndGroups) {
    auto created = sync_(s_.client.server().create("S", "s", 0, sg::id.equals(1), "1.20.1"));
    ASSERT_TRUE(created.ok()) << created.error().display();
    EXPECT_EQ(created->server_type, "vanilla");
    EXPECT_EQ(created->provider_type, "local");
    EXPECT_EQ(created->motd, "A Minecraft Server");
    EXPECT_EQ(created->port, 25565);
    EXPECT_FALSE(created->last_started || created->icon_revision || created->modloader_type || created->modpack_platform);
    EXPECT_LE(std::chrono::system_clock::now() - created->date_created, std::chrono::minutes(1));

    auto with = sync_(s_.client.server().find_unique(sv::id.equals(created->id)).with(sv::mods.fetch()).with(
        sv::group.fetch({sg::servers.fetch()})));
    EXPECT_TRUE((*with)->mods && (*with)->mods->empty());
    ASSERT_TRUE((*with)->group && (*with)->group->has_value());
    EXPECT_EQ((*(*with)->group)->servers->size(), 1u);

    auto fallback = sync_(s_.client.server_group().find_first({}).order_by(sg::group_index.order(SortOrder::Asc)));
    EXPECT_EQ((*fallback)->name, "Default");
    EXPECT_FALSE(sync_(s_.client.server().create("T", "t", 0, sg::id.equals(9), "1.20")).ok());
}

TEST_F(Tables, FrontendPreferences) {
    auto prefs = s_.client.frontend_preference();
    auto put = [&](const std::string& value) {
        return sync_(prefs.upsert(fp::key.equals("memory_warning_dismissed"), "memory_warning_dismissed", value, {},
                                  {fp::value.set(value)}));
    };
    auto first = put("false");
    ASSERT_TRUE(first.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto second = put("true");
    EXPECT_EQ(second->value, "true");
    EXPECT_GT(second->updated_at, first->updated_at);
    EXPECT_EQ(*sync_(prefs.count({})), 1);
    EXPECT_FALSE(*sync_(prefs.find_unique(fp::key.equals("last_seen_version"))));
    EXPECT_FALSE(sync_(prefs.delete_(fp::key.equals("onboarding_tips_seen"))).ok());

    // A row written in the text form reads back as the same kind of time.
    exec_sql(dir_.db(), "INSERT INTO FrontendPreference VALUES ('first_launch_completed', 'true', '2024-01-02 03:04:05')");
    auto text = sync_(prefs.find_unique(fp::key.equals("first_launch_completed")));
    EXPECT_EQ(to_millis((*text)->updated_at), 1704164645000);
    EXPECT_EQ(sync_(prefs.find_many({fp::updated_at.lt(from_millis(1704164646000))}))->size(), 1u);
}

}  // namespace
}  // namespace tarnel::repos::test
