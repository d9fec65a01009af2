// The final schema of a new file, read back through SQLite's own introspection.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "TestDb.hpp"
#include "tarnel_repos/engine/Schema.hpp"

namespace tarnel::repos::test {
namespace {

// "name TYPE" with "!" for NOT NULL, in on-disk order.
const std::map<std::string, std::vector<std::string>> kColumns = {
    {"AppConfiguration",
     {"id INTEGER!", "theme TEXT!", "reducedMotion BOOLEAN!", "language TEXT!", "discordIntegration BOOLEAN!",
      "releaseChannel TEXT!", "activeAccountUuid TEXT", "concurrentDownloads INTEGER!",
      "downloadDependencies BOOLEAN!", "instancesTileSize INTEGER!", "instancesGroupBy TEXT",
      "instancesGroupByAsc BOOLEAN!", "instancesSortBy TEXT", "instancesSortByAsc BOOLEAN!",
      "instancesDuplicateFavorites BOOLEAN!", "showFeatured BOOLEAN!", "deletionThroughRecycleBin BOOLEAN!",
      "gameResolution TEXT", "launcherActionOnGameLaunch TEXT!", "showAppCloseWarning BOOLEAN!",
      "javaCustomArgs TEXT!", "xmx INTEGER!", "xms INTEGER!", "defaultInstanceGroup INTEGER", "preLaunchHook TEXT",
      "wrapperCommand TEXT", "postExitHook TEXT", "autoManageJavaSystemProfiles BOOLEAN!",
      "modPlatformBlacklist TEXT!", "modChannels TEXT!", "termsAndPrivacyAccepted BOOLEAN!",
      "termsAndPrivacyAcceptedChecksum TEXT", "vxlAccountUuid TEXT", "vxlAccountStatus BLOB", "installationId TEXT",
      "serversTileSize INTEGER!", "serversGroupBy TEXT", "serversGroupByAsc BOOLEAN!", "serversSortBy TEXT",
      "serversSortByAsc BOOLEAN!", "serversDuplicateFavorites BOOLEAN!", "defaultServerGroup INTEGER"}},
    {"FrontendPreference", {"key TEXT!", "value TEXT!", "updatedAt DATETIME!"}},
    {"Java",
     {"id TEXT!", "path TEXT!", "major INTEGER!", "fullVersion TEXT!", "type TEXT!", "os TEXT!", "arch TEXT!",
      "vendor TEXT!", "isValid BOOLEAN!"}},
    {"JavaProfile", {"name TEXT!", "isSystemProfile BOOLEAN!", "javaId TEXT"}},
    {"Account",
     {"uuid TEXT!", "username TEXT!", "accessToken TEXT", "tokenExpires DATETIME", "msRefreshToken TEXT",
      "idToken TEXT", "lastUsed DATETIME!", "skinId TEXT", "vxlToken TEXT"}},
    {"Skin", {"id TEXT!", "skin BLOB!"}},
    {"Instance",
     {"id INTEGER!", "name TEXT!", "shortpath TEXT!", "favorite BOOLEAN!", "hasPackUpdate BOOLEAN!",
      "index INTEGER!", "groupId INTEGER!", "libraryPosition INTEGER"}},
    {"InstanceGroup", {"id INTEGER!", "name TEXT!", "groupIndex INTEGER!", "libraryPosition INTEGER"}},
    {"Server",
     {"id INTEGER!", "name TEXT!", "shortpath TEXT!", "favorite BOOLEAN!", "index INTEGER!",
      "libraryPosition INTEGER", "groupId INTEGER!", "serverType TEXT!", "gameVersion TEXT!", "port INTEGER!",
      "motd TEXT!", "maxPlayers INTEGER!", "onlineMode BOOLEAN!", "xmx INTEGER!", "xms INTEGER!",
      "extraJavaArgs TEXT!", "autoRestart BOOLEAN!", "dateCreated DATETIME!", "lastStarted DATETIME",
      "providerType TEXT!", "hostedServerId TEXT", "iconRevision INTEGER", "modloaderType TEXT",
      "modloaderVersion TEXT", "modpackPlatform TEXT", "modpackProjectId TEXT", "modpackFileId TEXT"}},
    {"ServerGroup", {"id INTEGER!", "name TEXT!", "groupIndex INTEGER!", "libraryPosition INTEGER"}},
    {"HTTPCache",
     {"url TEXT!", "status_code INTEGER!", "data BLOB!", "expiresAt DATETIME", "lastModified TEXT", "etag TEXT"}},
    {"ActiveDownloads", {"url TEXT!", "file_id TEXT!"}},
    {"VersionInfoCache", {"id TEXT!", "lastUpdatedAt DATETIME!", "versionInfo BLOB!"}},
    {"PartialVersionInfoCache", {"id TEXT!", "lastUpdatedAt DATETIME!", "partialVersionInfo BLOB!"}},
    {"LwjglMetaCache", {"id TEXT!", "lastUpdatedAt DATETIME!", "lwjgl BLOB!"}},
    {"AssetsMetaCache", {"id TEXT!", "lastUpdatedAt DATETIME!", "assetsIndex BLOB!"}},
    {"ModMetadata",
     {"id TEXT!", "lastUpdatedAt DATETIME!", "murmur2 INTEGER!", "sha512 BLOB!", "sha1 BLOB!", "name TEXT",
      "modid TEXT", "version TEXT", "description TEXT", "authors TEXT", "modloaders TEXT!"}},
    {"ModFileCache",
     {"id TEXT!", "lastUpdatedAt DATETIME!", "instanceId INTEGER!", "filename TEXT!", "filesize INTEGER!",
      "enabled BOOLEAN!", "addonType TEXT!", "metadataId TEXT!"}},
    {"ServerModFileCache",
     {"id TEXT!", "lastUpdatedAt DATETIME!", "serverId INTEGER!", "filename TEXT!", "filesize INTEGER!",
      "enabled BOOLEAN!", "addonType TEXT!", "metadataId TEXT!"}},
    {"CurseForgeModCache",
     {"metadataId TEXT!", "murmur2 INTEGER!", "projectId INTEGER!", "fileId INTEGER!", "name TEXT!",
      "version TEXT!", "urlslug TEXT!", "summary TEXT!", "authors TEXT!", "releaseType INTEGER!",
      "updatePaths TEXT!", "cachedAt DATETIME!"}},
    {"ModrinthModCache",
     {"metadataId TEXT!", "sha512 TEXT!", "projectId TEXT!", "versionId TEXT!", "title TEXT!", "version TEXT!",
      "urlslug TEXT!", "description TEXT!", "authors TEXT!", "releaseType INTEGER!", "updatePaths TEXT!",
      "filename TEXT!", "fileUrl TEXT!", "cachedAt DATETIME!"}},
    {"LocalModImageCache", {"metadataId TEXT!", "data BLOB!"}},
    {"CurseForgeModImageCache", {"metadataId TEXT!", "url TEXT!", "data BLOB", "upToDate INTEGER!"}},
    {"ModrinthModImageCache", {"metadataId TEXT!", "url TEXT!", "data BLOB", "upToDate INTEGER!"}},
    {"CurseForgeModpackCache",
     {"projectId INTEGER!", "fileId INTEGER!", "modpackName TEXT!", "versionName TEXT!", "urlSlug TEXT!",
      "updatedAt DATETIME!"}},
    {"ModrinthModpackCache",
     {"projectId TEXT!", "versionId TEXT!", "modpackName TEXT!", "versionName TEXT!", "urlSlug TEXT!",
      "updatedAt DATETIME!"}},
    {"CurseForgeModpackImageCache", {"projectId INTEGER!", "fileId INTEGER!", "url TEXT!", "data BLOB"}},
    {"ModrinthModpackImageCache", {"projectId TEXT!", "versionId TEXT!", "url TEXT!", "data BLOB"}},
};

// Named unique indexes: "table index(col,col)".
const std::set<std::string> kIndexes = {
    "AppConfiguration AppConfiguration_id_key(id)",
    "Java Java_id_key(id)",
    "Java Java_path_key(path)",
    "ActiveDownloads ActiveDownloads_file_id_key(file_id)",
    "Instance Instance_shortpath_key(shortpath)",
    "ModFileCache ModFileCache_instanceId_filename_key(instanceId,filename)",
    "CurseForgeModCache CurseForgeModCache_projectId_fileId_key(projectId,fileId)",
    "ModrinthModCache ModrinthModCache_projectId_versionId_key(projectId,versionId)",
    "Server Server_shortpath_key(shortpath)",
    "ServerModFileCache ServerModFileCache_serverId_filename_key(serverId,filename)",
};

// "table from->Parent.to delete-action", every action ON UPDATE CASCADE.
const std::set<std::string> kForeignKeys = {
    "AppConfiguration activeAccountUuid->Account.uuid SET NULL",
    "JavaProfile javaId->Java.id SET NULL",
    "Instance groupId->InstanceGroup.id RESTRICT",
    "Server groupId->ServerGroup.id RESTRICT",
    "ModFileCache instanceId->Instance.id CASCADE",
    "ModFileCache metadataId->ModMetadata.id RESTRICT",
    "ServerModFileCache serverId->Server.id CASCADE",
    "ServerModFileCache metadataId->ModMetadata.id RESTRICT",
    "CurseForgeModCache metadataId->ModMetadata.id CASCADE",
    "ModrinthModCache metadataId->ModMetadata.id CASCADE",
    "LocalModImageCache metadataId->ModMetadata.id CASCADE",
    "CurseForgeModImageCache metadataId->CurseForgeModCache.metadataId CASCADE",
    "ModrinthModImageCache metadataId->ModrinthModCache.metadataId CASCADE",
    "CurseForgeModpackImageCache projectId->CurseForgeModpackCache.projectId CASCADE",
    "CurseForgeModpackImageCache fileId->CurseForgeModpackCache.fileId CASCADE",
    "ModrinthModpackImageCache projectId->ModrinthModpackCache.projectId CASCADE",
    "ModrinthModpackImageCache versionId->ModrinthModpackCache.versionId CASCADE",
};

// Turns one result cell into text, so that integer and text cells can be compared and joined
// alike: the integer 1 becomes "1". A cell that is neither, SQL NULL included, becomes "", so
// callers cannot tell NULL from an empty string. ColumnDefaultsMatchTheModel relies on this to
// show that a column has no default.
std::string text(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    return "";
}

// Shares one migrated database among the tests of the suite. The tests read it and write nothing,
// which is what lets them run in any order; a test that changed a row or the schema would have to
// use a TempDir of its own.
class FinalSchema : public ::testing::Test {
protected:
    // gtest calls this once before the first test of the suite, so the 25 migrations run once and
    // not again for each test.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        migrate_to(dir_->db(), 25);
    }
    static void TearDownTestSuite() { delete dir_; }
    // Static because gtest builds a new fixture object for each test, while the folder has to last
    // from SetUpTestSuite to TearDownTestSuite.
    static TempDir* dir_;
};
TempDir* FinalSchema::dir_ = nullptr;

// Compares in two steps: first the set of table names, then the column list of each table. A table
// that is missing or added fails the first step, and a column that is renamed, retyped, moved or
// changed in nullability fails the second, with the table's name in the message.
TEST_F(FinalSchema, HasExactlyTheTablesWithTheirColumnsInOrder) {
    std::set<std::string> tables;
    for (auto& row : query_sql(dir_->db(), "SELECT name FROM sqlite_master WHERE type = 'table'"))
        tables.insert(text(row[0]));
    // SQLite makes sqlite_sequence itself as soon as a table uses AUTOINCREMENT, and lists it in
    // sqlite_master like a table of the schema. It is not in kColumns because no migration
    // declares its columns.
    std::set<std::string> expected{"sqlite_sequence"};
    for (const auto& [t, cols] : kColumns) expected.insert(t);
    EXPECT_EQ(tables, expected);
    // A key written twice in kColumns would be dropped silently by std::map, so the number of
    // entries is checked too. It has to be raised together with kColumns when a migration adds a
    // table.
    EXPECT_EQ(kColumns.size(), 28u);

    for (const auto& [t, cols] : kColumns) {
        std::vector<std::string> got;
        // table_info gives one row for each column in on-disk order: position, name, type, the NOT
        // NULL flag, default and primary key rank. Cells 1, 2 and 3 rebuild the notation of
        // kColumns, so name theme, type TEXT and flag 1 give "theme TEXT!". The vectors are
        // compared in order, so a swap of two columns fails as well.
        for (auto& row : query_sql(dir_->db(), "PRAGMA table_info(\"" + t + "\")"))
            got.push_back(text(row[1]) + " " + text(row[2]) + (text(row[3]) == "1" ? "!" : ""));
        EXPECT_EQ(got, cols) << t;
    }
}

// Collects every index that does not come from a primary key and compares the whole set with
// kIndexes, so an extra index fails just as a missing one does. The rows of index_list hold the
// sequence number, name, unique flag and origin, in that order.
TEST_F(FinalSchema, HasOnlyTheNamedUniqueIndexes) {
    std::set<std::string> got;
    for (const auto& [t, cols] : kColumns) {
        for (auto& idx : query_sql(dir_->db(), "PRAGMA index_list(\"" + t + "\")")) {
            // SQLite builds these itself for primary keys and gives them generated names, which
            // kIndexes does not list. An index made for a UNIQUE constraint inside CREATE TABLE
            // has the origin "u", is not skipped here, and would fail the comparison through its
            // generated name.
            if (text(idx[3]) == "pk") continue;  // primary keys
            // Uniqueness is checked here because the strings of kIndexes have no place for it.
            EXPECT_EQ(text(idx[2]), "1") << text(idx[1]);
            // This hides the cols of the outer loop. index_info returns the columns in key order,
            // so the joined text also checks the order within a composite index:
            // (instanceId,filename) is not equal to (filename,instanceId).
            std::string cols;
            // GCC 12 misjudges the size of a literal joined to a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
            for (auto& c : query_sql(dir_->db(), "PRAGMA index_info(\"" + text(idx[1]) + "\")"))
                cols += (cols.empty() ? "" : ",") + text(c[2]);
#pragma GCC diagnostic pop
            // An example of the result is "Java Java_path_key(path)".
            got.insert(t + " " + text(idx[1]) + "(" + cols + ")");
        }
    }
    EXPECT_EQ(got, kIndexes);
}

// Reads the foreign keys from the child's side. A row of foreign_key_list holds id, position,
// parent table, child column, parent column, update action and delete action. A composite key
// gives one row for each column pair, which is why CurseForgeModpackImageCache appears in
// kForeignKeys once for projectId and once for fileId.
TEST_F(FinalSchema, HasTheForeignKeysWithTheirActions) {
    std::set<std::string> got;
    for (const auto& [t, cols] : kColumns) {
        for (auto& fk : query_sql(dir_->db(), "PRAGMA foreign_key_list(\"" + t + "\")")) {
            // The update action is the same for all keys, so it is checked here and left out of
            // the strings of kForeignKeys.
            EXPECT_EQ(text(fk[5]), "CASCADE") << t << " on update";
            // With child Instance, column groupId and parent InstanceGroup this gives "Instance
            // groupId->InstanceGroup.id RESTRICT".
            got.insert(t + " " + text(fk[3]) + "->" + text(fk[2]) + "." + text(fk[4]) + " " + text(fk[6]));
        }
    }
    EXPECT_EQ(got, kForeignKeys);
    auto names = query_sql(dir_->db(), "SELECT sql FROM sqlite_master WHERE name = 'Instance'");
    EXPECT_NE(text(names[0][0]).find("CONSTRAINT \"Instance_groupId_fkey\""), std::string::npos);
}

// Checks a sample of defaults, one or more for each form they take: quoted text, number, boolean
// word, SQL function, expression and none at all.
TEST_F(FinalSchema, ColumnDefaultsMatchTheModel) {
    struct Case {
        const char* table;
        const char* column;
        // The default as SQL source text, not as a value. A string literal therefore keeps its
        // quotes, as in 'main', and the number 10 is compared as text. An expression is reported
        // without the parentheses that DEFAULT needs around it. An empty string means that the
        // column has no default.
        const char* dflt;
    };
    const Case cases[] = {
        {"AppConfiguration", "theme", "'main'"},
        {"AppConfiguration", "concurrentDownloads", "10"},
        {"AppConfiguration", "instancesSortByAsc", "false"},
        {"AppConfiguration", "modChannels", "'stable:true,beta:true,alpha:true'"},
        {"AppConfiguration", "instancesGroupBy", ""},
        {"Server", "motd", "'A Minecraft Server'"},
        {"Server", "dateCreated", "CURRENT_TIMESTAMP"},
        {"ServerModFileCache", "id", "upper(hex(randomblob(16)))"},
        {"ServerModFileCache", "enabled", "true"},
        {"HTTPCache", "expiresAt", "CURRENT_TIMESTAMP"},
        {"ModFileCache", "addonType", "'mods'"},
        {"CurseForgeModImageCache", "upToDate", "0"},
    };
    for (const auto& c : cases) {
        // Stays "?" when no column has the wanted name. Without it, a misspelled column would look
        // like a column without a default and pass against "".
        std::string got = "?";
        for (auto& row : query_sql(dir_->db(), std::string("PRAGMA table_info(\"") + c.table + "\")"))
            if (text(row[1]) == c.column) got = text(row[4]);
        EXPECT_EQ(got, c.dflt) << c.table << "." << c.column;
    }
}

// Ties the table list of the engine to the expected schema, and through
// HasExactlyTheTablesWithTheirColumnsInOrder to the real file. A migration that adds a column
// needs the same column in all_tables() and in kColumns, or one of the two tests fails.
TEST_F(FinalSchema, EngineModelNamesEveryColumnOfEveryTable) {
    ASSERT_EQ(all_tables().size(), 28u);
    for (const auto& t : all_tables()) {
        auto it = kColumns.find(t.name);
        // Has to be fatal, since the iterator is dereferenced below.
        ASSERT_NE(it, kColumns.end()) << t.name;
        // Sets, because the order of names in the model is free here; the on-disk order is covered
        // by the first test of the suite.
        std::set<std::string> file, model(t.scalar_names().begin(), t.scalar_names().end());
        // Cuts at the first space to get the bare name: "id INTEGER!" becomes "id".
        for (const auto& c : it->second) file.insert(c.substr(0, c.find(' ')));
        EXPECT_EQ(model, file) << t.name;
    }
}

}  // namespace
}  // namespace tarnel::repos::test
