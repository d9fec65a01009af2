// Migrations 1 to 11.
#include "tarnel_repos/migrations/Scripts.hpp"

namespace tarnel::repos::scripts {

// There is no IF NOT EXISTS, so a file that already has one of these tables fails here and is
// rolled back. "Instance" and "ModFileCache" name parents created further down, which SQLite
// accepts because it looks up a parent only when rows change. A group cannot be deleted while an
// instance is in it, nor metadata while a mod file uses it; deleting an instance removes its mod
// files, and deleting metadata removes its platform caches and then their images. The index on
// ("instanceId", "filename") allows 'a.jar' in instances 1 and 2, but not twice in instance 1.
const char* const k001 = R"sql(
CREATE TABLE "AppConfiguration" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT DEFAULT 0,
    "theme" TEXT NOT NULL DEFAULT 'main',
    "reducedMotion" BOOLEAN NOT NULL DEFAULT false,
    "language" TEXT NOT NULL DEFAULT 'english',
    "discordIntegration" BOOLEAN NOT NULL DEFAULT true,
    "releaseChannel" TEXT NOT NULL,
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 10,
    "showNews" BOOLEAN NOT NULL DEFAULT true,
    "startupResolution" TEXT NOT NULL DEFAULT '854x480',
    "javaCustomArgs" TEXT NOT NULL DEFAULT '',
    "xmx" INTEGER NOT NULL,
    "xms" INTEGER NOT NULL DEFAULT 1024,
    "defaultInstanceGroup" INTEGER,
    "isFirstLaunch" BOOLEAN NOT NULL DEFAULT true,
    "autoManageJava" BOOLEAN NOT NULL DEFAULT true,
    "modPlatformBlacklist" TEXT NOT NULL DEFAULT '',
    "modChannels" TEXT NOT NULL DEFAULT 'stable:true,beta:true,alpha:true',
    "randomUserUuid" TEXT NOT NULL,
    "secret" BLOB NOT NULL,
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "metricsEnabled" BOOLEAN NOT NULL DEFAULT false,
    "metricsEnabledLastUpdate" DATETIME
);
CREATE TABLE "Java" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "path" TEXT NOT NULL,
    "major" INTEGER NOT NULL,
    "fullVersion" TEXT NOT NULL,
    "type" TEXT NOT NULL,
    "os" TEXT NOT NULL,
    "arch" TEXT NOT NULL,
    "vendor" TEXT NOT NULL,
    "isValid" BOOLEAN NOT NULL DEFAULT true
);
CREATE TABLE "JavaProfile" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "name" TEXT NOT NULL,
    "isSystemProfile" BOOLEAN NOT NULL DEFAULT false,
    "javaId" TEXT,
    CONSTRAINT "JavaProfile_javaId_fkey" FOREIGN KEY ("javaId") REFERENCES "Java" ("id") ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE TABLE "Account" (
    "uuid" TEXT NOT NULL PRIMARY KEY,
    "username" TEXT NOT NULL,
    "accessToken" TEXT,
    "tokenExpires" DATETIME,
    "msRefreshToken" TEXT,
    "idToken" TEXT,
    "lastUsed" DATETIME NOT NULL,
    "skinId" TEXT
);
CREATE TABLE "Skin" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "skin" BLOB NOT NULL
);
CREATE TABLE "HTTPCache" (
    "url" TEXT NOT NULL PRIMARY KEY,
    "status_code" INTEGER NOT NULL,
    "data" BLOB NOT NULL,
    "expiresAt" DATETIME DEFAULT CURRENT_TIMESTAMP,
    "lastModified" TEXT,
    "etag" TEXT
);
CREATE TABLE "ActiveDownloads" (
    "url" TEXT NOT NULL PRIMARY KEY,
    "file_id" TEXT NOT NULL
);
CREATE TABLE "Instance" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "shortpath" TEXT NOT NULL,
    "favorite" BOOLEAN NOT NULL DEFAULT false,
    "index" INTEGER NOT NULL,
    "groupId" INTEGER NOT NULL,
    "javaProfileId" TEXT,
    CONSTRAINT "Instance_groupId_fkey" FOREIGN KEY ("groupId") REFERENCES "InstanceGroup" ("id") ON DELETE RESTRICT ON UPDATE CASCADE,
    CONSTRAINT "Instance_javaProfileId_fkey" FOREIGN KEY ("javaProfileId") REFERENCES "JavaProfile" ("id") ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE TABLE "InstanceGroup" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "groupIndex" INTEGER NOT NULL
);
CREATE TABLE "ModFileCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "instanceId" INTEGER NOT NULL,
    "filename" TEXT NOT NULL,
    "filesize" INTEGER NOT NULL,
    "enabled" BOOLEAN NOT NULL,
    "metadataId" TEXT NOT NULL,
    CONSTRAINT "ModFileCache_instanceId_fkey" FOREIGN KEY ("instanceId") REFERENCES "Instance" ("id") ON DELETE CASCADE ON UPDATE CASCADE,
    CONSTRAINT "ModFileCache_metadataId_fkey" FOREIGN KEY ("metadataId") REFERENCES "ModMetadata" ("id") ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE TABLE "ModMetadata" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "murmur2" INTEGER NOT NULL,
    "sha512" BLOB NOT NULL,
    "sha1" BLOB NOT NULL,
    "name" TEXT,
    "modid" TEXT,
    "version" TEXT,
    "description" TEXT,
    "authors" TEXT,
    "modloaders" TEXT NOT NULL
);
CREATE TABLE "CurseForgeModCache" (
    "metadataId" TEXT NOT NULL PRIMARY KEY,
    "murmur2" INTEGER NOT NULL,
    "projectId" INTEGER NOT NULL,
    "fileId" INTEGER NOT NULL,
    "name" TEXT NOT NULL,
    "version" TEXT NOT NULL,
    "urlslug" TEXT NOT NULL,
    "summary" TEXT NOT NULL,
    "authors" TEXT NOT NULL,
    "releaseType" INTEGER NOT NULL,
    "updatePaths" TEXT NOT NULL,
    "cachedAt" DATETIME NOT NULL,
    CONSTRAINT "CurseForgeModCache_metadataId_fkey" FOREIGN KEY ("metadataId") REFERENCES "ModMetadata" ("id") ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE TABLE "ModrinthModCache" (
    "metadataId" TEXT NOT NULL PRIMARY KEY,
    "sha512" TEXT NOT NULL,
    "projectId" TEXT NOT NULL,
    "versionId" TEXT NOT NULL,
    "title" TEXT NOT NULL,
    "version" TEXT NOT NULL,
    "urlslug" TEXT NOT NULL,
    "description" TEXT NOT NULL,
    "authors" TEXT NOT NULL,
    "releaseType" INTEGER NOT NULL,
    "updatePaths" TEXT NOT NULL,
    "filename" TEXT NOT NULL,
    "fileUrl" TEXT NOT NULL,
    "cachedAt" DATETIME NOT NULL,
    CONSTRAINT "ModrinthModCache_metadataId_fkey" FOREIGN KEY ("metadataId") REFERENCES "ModMetadata" ("id") ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE TABLE "LocalModImageCache" (
    "metadataId" TEXT NOT NULL PRIMARY KEY,
    "data" BLOB NOT NULL,
    CONSTRAINT "LocalModImageCache_metadataId_fkey" FOREIGN KEY ("metadataId") REFERENCES "ModMetadata" ("id") ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE TABLE "CurseForgeModImageCache" (
    "metadataId" TEXT NOT NULL PRIMARY KEY,
    "url" TEXT NOT NULL,
    "data" BLOB,
    "upToDate" INTEGER NOT NULL DEFAULT 0,
    CONSTRAINT "CurseForgeModImageCache_metadataId_fkey" FOREIGN KEY ("metadataId") REFERENCES "CurseForgeModCache" ("metadataId") ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE TABLE "ModrinthModImageCache" (
    "metadataId" TEXT NOT NULL PRIMARY KEY,
    "url" TEXT NOT NULL,
    "data" BLOB,
    "upToDate" INTEGER NOT NULL DEFAULT 0,
    CONSTRAINT "ModrinthModImageCache_metadataId_fkey" FOREIGN KEY ("metadataId") REFERENCES "ModrinthModCache" ("metadataId") ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE TABLE "CurseForgeModpackCache" (
    "projectId" INTEGER NOT NULL,
    "fileId" INTEGER NOT NULL,
    "modpackName" TEXT NOT NULL,
    "versionName" TEXT NOT NULL,
    "urlSlug" TEXT NOT NULL,
    "updatedAt" DATETIME NOT NULL,
    PRIMARY KEY ("projectId", "fileId")
);
CREATE TABLE "ModrinthModpackCache" (
    "projectId" TEXT NOT NULL,
    "versionId" TEXT NOT NULL,
    "modpackName" TEXT NOT NULL,
    "versionName" TEXT NOT NULL,
    "urlSlug" TEXT NOT NULL,
    "updatedAt" DATETIME NOT NULL,
    PRIMARY KEY ("projectId", "versionId")
);
CREATE TABLE "CurseForgeModpackImageCache" (
    "projectId" INTEGER NOT NULL,
    "fileId" INTEGER NOT NULL,
    "url" TEXT NOT NULL,
    "data" BLOB,
    PRIMARY KEY ("projectId", "fileId"),
    CONSTRAINT "CurseForgeModpackImageCache_projectId_fileId_fkey" FOREIGN KEY ("projectId", "fileId") REFERENCES "CurseForgeModpackCache" ("projectId", "fileId") ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE TABLE "ModrinthModpackImageCache" (
    "projectId" TEXT NOT NULL,
    "versionId" TEXT NOT NULL,
    "url" TEXT NOT NULL,
    "data" BLOB,
    PRIMARY KEY ("projectId", "versionId"),
    CONSTRAINT "ModrinthModpackImageCache_projectId_versionId_fkey" FOREIGN KEY ("projectId", "versionId") REFERENCES "ModrinthModpackCache" ("projectId", "versionId") ON DELETE CASCADE ON UPDATE CASCADE
);
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
CREATE UNIQUE INDEX "Java_id_key" ON "Java"("id");
CREATE UNIQUE INDEX "Java_path_key" ON "Java"("path");
CREATE UNIQUE INDEX "JavaProfile_name_key" ON "JavaProfile"("name");
CREATE UNIQUE INDEX "ActiveDownloads_file_id_key" ON "ActiveDownloads"("file_id");
CREATE UNIQUE INDEX "Instance_shortpath_key" ON "Instance"("shortpath");
CREATE UNIQUE INDEX "ModFileCache_instanceId_filename_key" ON "ModFileCache"("instanceId", "filename");
CREATE UNIQUE INDEX "CurseForgeModCache_projectId_fileId_key" ON "CurseForgeModCache"("projectId", "fileId");
CREATE UNIQUE INDEX "ModrinthModCache_projectId_versionId_key" ON "ModrinthModCache"("projectId", "versionId");
)sql";

// Rebuilds the table under a new name, since ALTER TABLE cannot change the default of
// "concurrentDownloads", here from 10 to 8. Existing rows keep their stored number; the default
// affects later inserts only. Of the 24 old columns 23 are copied: "startupResolution" is left out
// and its value is lost, while "gameResolution" starts as NULL and "launcherActionOnGameLaunch" as
// 'none'. The index went with the old table and must be made again, after the drop, because index
// names are unique in a file. The closing check lists broken references, and this table declares
// none.
const char* const k002 = R"sql(
CREATE TABLE "new_AppConfiguration" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT DEFAULT 0,
    "theme" TEXT NOT NULL DEFAULT 'main',
    "reducedMotion" BOOLEAN NOT NULL DEFAULT false,
    "language" TEXT NOT NULL DEFAULT 'english',
    "discordIntegration" BOOLEAN NOT NULL DEFAULT true,
    "releaseChannel" TEXT NOT NULL,
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 8,
    "showNews" BOOLEAN NOT NULL DEFAULT true,
    "gameResolution" TEXT,
    "launcherActionOnGameLaunch" TEXT NOT NULL DEFAULT 'none',
    "javaCustomArgs" TEXT NOT NULL DEFAULT '',
    "xmx" INTEGER NOT NULL,
    "xms" INTEGER NOT NULL DEFAULT 1024,
    "defaultInstanceGroup" INTEGER,
    "isFirstLaunch" BOOLEAN NOT NULL DEFAULT true,
    "autoManageJava" BOOLEAN NOT NULL DEFAULT true,
    "modPlatformBlacklist" TEXT NOT NULL DEFAULT '',
    "modChannels" TEXT NOT NULL DEFAULT 'stable:true,beta:true,alpha:true',
    "randomUserUuid" TEXT NOT NULL,
    "secret" BLOB NOT NULL,
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "metricsEnabled" BOOLEAN NOT NULL DEFAULT false,
    "metricsEnabledLastUpdate" DATETIME
);
INSERT INTO "new_AppConfiguration" ("id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "showNews", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "isFirstLaunch", "autoManageJava", "modPlatformBlacklist", "modChannels", "randomUserUuid", "secret", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "metricsEnabled", "metricsEnabledLastUpdate")
SELECT "id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "showNews", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "isFirstLaunch", "autoManageJava", "modPlatformBlacklist", "modChannels", "randomUserUuid", "secret", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "metricsEnabled", "metricsEnabledLastUpdate" FROM "AppConfiguration";
DROP TABLE "AppConfiguration";
ALTER TABLE "new_AppConfiguration" RENAME TO "AppConfiguration";
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
PRAGMA foreign_key_check("AppConfiguration");
)sql";

// Adds "hasPackUpdate", false for existing rows, in the middle of the table, where ADD COLUMN
// could only append. The ids are copied as they are, so a mod file with "instanceId" 7 still finds
// its instance. Dropping the old table before renaming the new one keeps the name that
// "ModFileCache" refers to; renaming the old one away could make SQLite rewrite that reference to
// follow it. The copy also sets the AUTOINCREMENT counter to the highest id copied: with 5 as the
// highest, the next instance gets 6. foreign_key_check reports broken references as result rows,
// not as an error.
const char* const k003 = R"sql(
CREATE TABLE "new_Instance" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "shortpath" TEXT NOT NULL,
    "favorite" BOOLEAN NOT NULL DEFAULT false,
    "hasPackUpdate" BOOLEAN NOT NULL DEFAULT false,
    "index" INTEGER NOT NULL,
    "groupId" INTEGER NOT NULL,
    "javaProfileId" TEXT,
    CONSTRAINT "Instance_groupId_fkey" FOREIGN KEY ("groupId") REFERENCES "InstanceGroup" ("id") ON DELETE RESTRICT ON UPDATE CASCADE,
    CONSTRAINT "Instance_javaProfileId_fkey" FOREIGN KEY ("javaProfileId") REFERENCES "JavaProfile" ("id") ON DELETE SET NULL ON UPDATE CASCADE
);
INSERT INTO "new_Instance" ("id", "name", "shortpath", "favorite", "index", "groupId", "javaProfileId")
SELECT "id", "name", "shortpath", "favorite", "index", "groupId", "javaProfileId" FROM "Instance";
DROP TABLE "Instance";
ALTER TABLE "new_Instance" RENAME TO "Instance";
CREATE UNIQUE INDEX "Instance_shortpath_key" ON "Instance"("shortpath");
PRAGMA foreign_key_check("Instance");
)sql";

// Four tables with one blob under each text id and no references to other tables, so their rows
// can be deleted without touching anything else. They have no time column here; k011 rebuilds them
// to add one. A column added to this script instead would not reach files already at number 4 or
// above, because run_migrations does not run it on them again. The primary key allows one row for
// each id, so storing a second blob under the same id has to replace or update the first.
const char* const k004 = R"sql(
CREATE TABLE "VersionInfoCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "versionInfo" BLOB NOT NULL
);
CREATE TABLE "PartialVersionInfoCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "partialVersionInfo" BLOB NOT NULL
);
CREATE TABLE "LwjglMetaCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lwjgl" BLOB NOT NULL
);
CREATE TABLE "AssetsMetaCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "assetsIndex" BLOB NOT NULL
);
)sql";

// Rebuilds the settings table from 25 columns to 31. All 25 old ones are copied; the six left out
// of the lists, the five starting with "instances" and "deletionThroughRecycleBin", take their
// defaults, so an existing row becomes grouped by 'group' and sorted by 'name', both ascending.
// The default of "concurrentDownloads" goes back from 8 to 10, but a row that was inserted with 8
// keeps 8, as the copy carries the stored value. The unique index is lost with the dropped table
// and is made again on the renamed one.
const char* const k005 = R"sql(
CREATE TABLE "new_AppConfiguration" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT DEFAULT 0,
    "theme" TEXT NOT NULL DEFAULT 'main',
    "reducedMotion" BOOLEAN NOT NULL DEFAULT false,
    "language" TEXT NOT NULL DEFAULT 'english',
    "discordIntegration" BOOLEAN NOT NULL DEFAULT true,
    "releaseChannel" TEXT NOT NULL,
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 10,
    "instancesTileSize" INTEGER NOT NULL DEFAULT 2,
    "instancesGroupBy" TEXT NOT NULL DEFAULT 'group',
    "instancesGroupByAsc" BOOLEAN NOT NULL DEFAULT true,
    "instancesSortBy" TEXT NOT NULL DEFAULT 'name',
    "instancesSortByAsc" BOOLEAN NOT NULL DEFAULT true,
    "showNews" BOOLEAN NOT NULL DEFAULT true,
    "deletionThroughRecycleBin" BOOLEAN NOT NULL DEFAULT true,
    "gameResolution" TEXT,
    "launcherActionOnGameLaunch" TEXT NOT NULL DEFAULT 'none',
    "javaCustomArgs" TEXT NOT NULL DEFAULT '',
    "xmx" INTEGER NOT NULL,
    "xms" INTEGER NOT NULL DEFAULT 1024,
    "defaultInstanceGroup" INTEGER,
    "isFirstLaunch" BOOLEAN NOT NULL DEFAULT true,
    "autoManageJava" BOOLEAN NOT NULL DEFAULT true,
    "modPlatformBlacklist" TEXT NOT NULL DEFAULT '',
    "modChannels" TEXT NOT NULL DEFAULT 'stable:true,beta:true,alpha:true',
    "randomUserUuid" TEXT NOT NULL,
    "secret" BLOB NOT NULL,
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "metricsEnabled" BOOLEAN NOT NULL DEFAULT false,
    "metricsEnabledLastUpdate" DATETIME
);
INSERT INTO "new_AppConfiguration" ("id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "showNews", "gameResolution", "launcherActionOnGameLaunch", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "isFirstLaunch", "autoManageJava", "modPlatformBlacklist", "modChannels", "randomUserUuid", "secret", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "metricsEnabled", "metricsEnabledLastUpdate")
SELECT "id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "showNews", "gameResolution", "launcherActionOnGameLaunch", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "isFirstLaunch", "autoManageJava", "modPlatformBlacklist", "modChannels", "randomUserUuid", "secret", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "metricsEnabled", "metricsEnabledLastUpdate" FROM "AppConfiguration";
DROP TABLE "AppConfiguration";
ALTER TABLE "new_AppConfiguration" RENAME TO "AppConfiguration";
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
)sql";

// Adds "downloadDependencies" next to "concurrentDownloads", true for existing rows; the other 31
// columns are copied. INSERT and SELECT pair their columns by position, not by name, so the two
// lists must keep the same order. SQLite would not notice most slips: with "xmx" and "xms" swapped
// in one list, both being integers, the copy would succeed and exchange the two values. A column
// forgotten in both lists would fall back to its default, or fail the copy if it is NOT NULL
// without one, as "secret" is.
const char* const k006 = R"sql(
CREATE TABLE "new_AppConfiguration" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT DEFAULT 0,
    "theme" TEXT NOT NULL DEFAULT 'main',
    "reducedMotion" BOOLEAN NOT NULL DEFAULT false,
    "language" TEXT NOT NULL DEFAULT 'english',
    "discordIntegration" BOOLEAN NOT NULL DEFAULT true,
    "releaseChannel" TEXT NOT NULL,
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 10,
    "downloadDependencies" BOOLEAN NOT NULL DEFAULT true,
    "instancesTileSize" INTEGER NOT NULL DEFAULT 2,
    "instancesGroupBy" TEXT NOT NULL DEFAULT 'group',
    "instancesGroupByAsc" BOOLEAN NOT NULL DEFAULT true,
    "instancesSortBy" TEXT NOT NULL DEFAULT 'name',
    "instancesSortByAsc" BOOLEAN NOT NULL DEFAULT true,
    "showNews" BOOLEAN NOT NULL DEFAULT true,
    "deletionThroughRecycleBin" BOOLEAN NOT NULL DEFAULT true,
    "gameResolution" TEXT,
    "launcherActionOnGameLaunch" TEXT NOT NULL DEFAULT 'none',
    "javaCustomArgs" TEXT NOT NULL DEFAULT '',
    "xmx" INTEGER NOT NULL,
    "xms" INTEGER NOT NULL DEFAULT 1024,
    "defaultInstanceGroup" INTEGER,
    "isFirstLaunch" BOOLEAN NOT NULL DEFAULT true,
    "autoManageJava" BOOLEAN NOT NULL DEFAULT true,
    "modPlatformBlacklist" TEXT NOT NULL DEFAULT '',
    "modChannels" TEXT NOT NULL DEFAULT 'stable:true,beta:true,alpha:true',
    "randomUserUuid" TEXT NOT NULL,
    "secret" BLOB NOT NULL,
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "metricsEnabled" BOOLEAN NOT NULL DEFAULT false,
    "metricsEnabledLastUpdate" DATETIME
);
INSERT INTO "new_AppConfiguration" ("id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showNews", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "isFirstLaunch", "autoManageJava", "modPlatformBlacklist", "modChannels", "randomUserUuid", "secret", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "metricsEnabled", "metricsEnabledLastUpdate")
SELECT "id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showNews", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "isFirstLaunch", "autoManageJava", "modPlatformBlacklist", "modChannels", "randomUserUuid", "secret", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "metricsEnabled", "metricsEnabledLastUpdate" FROM "AppConfiguration";
DROP TABLE "AppConfiguration";
ALTER TABLE "new_AppConfiguration" RENAME TO "AppConfiguration";
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
)sql";

// Appending is enough here, so the table is not rebuilt: the columns are nullable, and existing
// rows read as NULL without being rewritten. A NOT NULL column could be added this way only with a
// default that is not NULL. ADD COLUMN puts each one last, in the order of the statements, so
// "postExitHook" stands before "preLaunchHook" until k009 arranges them anew. The indexes stay, as
// the table is not dropped.
const char* const k007 = R"sql(
ALTER TABLE "AppConfiguration" ADD COLUMN "postExitHook" TEXT;
ALTER TABLE "AppConfiguration" ADD COLUMN "preLaunchHook" TEXT;
ALTER TABLE "AppConfiguration" ADD COLUMN "wrapperCommand" TEXT;
)sql";

// Makes "name" the key of "JavaProfile" and drops its "id". The copy cannot meet a duplicate,
// since JavaProfile_name_key has kept the names unique, and that index is not made again because
// the new primary key does its work. "Instance" is then rebuilt without "javaProfileId", so the
// profile chosen for an instance is not carried over. Between the two steps "Instance" still
// refers to a column "id" that no longer exists, which SQLite would reject on writes if
// enforcement were on. Instance ids are copied unchanged, so the references from "ModFileCache"
// still hold.
const char* const k008 = R"sql(
CREATE TABLE "new_JavaProfile" (
    "name" TEXT NOT NULL PRIMARY KEY,
    "isSystemProfile" BOOLEAN NOT NULL DEFAULT false,
    "javaId" TEXT,
    CONSTRAINT "JavaProfile_javaId_fkey" FOREIGN KEY ("javaId") REFERENCES "Java" ("id") ON DELETE SET NULL ON UPDATE CASCADE
);
INSERT INTO "new_JavaProfile" ("name", "isSystemProfile", "javaId")
SELECT "name", "isSystemProfile", "javaId" FROM "JavaProfile";
DROP TABLE "JavaProfile";
ALTER TABLE "new_JavaProfile" RENAME TO "JavaProfile";
CREATE TABLE "new_Instance" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "shortpath" TEXT NOT NULL,
    "favorite" BOOLEAN NOT NULL DEFAULT false,
    "hasPackUpdate" BOOLEAN NOT NULL DEFAULT false,
    "index" INTEGER NOT NULL,
    "groupId" INTEGER NOT NULL,
    CONSTRAINT "Instance_groupId_fkey" FOREIGN KEY ("groupId") REFERENCES "InstanceGroup" ("id") ON DELETE RESTRICT ON UPDATE CASCADE
);
INSERT INTO "new_Instance" ("id", "name", "shortpath", "favorite", "hasPackUpdate", "index", "groupId")
SELECT "id", "name", "shortpath", "favorite", "hasPackUpdate", "index", "groupId" FROM "Instance";
DROP TABLE "Instance";
ALTER TABLE "new_Instance" RENAME TO "Instance";
CREATE UNIQUE INDEX "Instance_shortpath_key" ON "Instance"("shortpath");
)sql";

// Replaces "autoManageJava" with "autoManageJavaSystemProfiles" and moves the three hook columns
// of k007 from the end to a place after "defaultInstanceGroup". The column count stays at 35, of
// which 34 are copied. The new setting is not filled from the old one: a row with "autoManageJava"
// false comes out with "autoManageJavaSystemProfiles" true, its default. The hooks are copied by
// name, so their new places do not mix up their values. This script needs k007 to have run, since
// its SELECT reads the columns added there.
const char* const k009 = R"sql(
CREATE TABLE "new_AppConfiguration" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT DEFAULT 0,
    "theme" TEXT NOT NULL DEFAULT 'main',
    "reducedMotion" BOOLEAN NOT NULL DEFAULT false,
    "language" TEXT NOT NULL DEFAULT 'english',
    "discordIntegration" BOOLEAN NOT NULL DEFAULT true,
    "releaseChannel" TEXT NOT NULL,
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 10,
    "downloadDependencies" BOOLEAN NOT NULL DEFAULT true,
    "instancesTileSize" INTEGER NOT NULL DEFAULT 2,
    "instancesGroupBy" TEXT NOT NULL DEFAULT 'group',
    "instancesGroupByAsc" BOOLEAN NOT NULL DEFAULT true,
    "instancesSortBy" TEXT NOT NULL DEFAULT 'name',
    "instancesSortByAsc" BOOLEAN NOT NULL DEFAULT true,
    "showNews" BOOLEAN NOT NULL DEFAULT true,
    "deletionThroughRecycleBin" BOOLEAN NOT NULL DEFAULT true,
    "gameResolution" TEXT,
    "launcherActionOnGameLaunch" TEXT NOT NULL DEFAULT 'none',
    "javaCustomArgs" TEXT NOT NULL DEFAULT '',
    "xmx" INTEGER NOT NULL,
    "xms" INTEGER NOT NULL DEFAULT 1024,
    "defaultInstanceGroup" INTEGER,
    "preLaunchHook" TEXT,
    "wrapperCommand" TEXT,
    "postExitHook" TEXT,
    "isFirstLaunch" BOOLEAN NOT NULL DEFAULT true,
    "autoManageJavaSystemProfiles" BOOLEAN NOT NULL DEFAULT true,
    "modPlatformBlacklist" TEXT NOT NULL DEFAULT '',
    "modChannels" TEXT NOT NULL DEFAULT 'stable:true,beta:true,alpha:true',
    "randomUserUuid" TEXT NOT NULL,
    "secret" BLOB NOT NULL,
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "metricsEnabled" BOOLEAN NOT NULL DEFAULT false,
    "metricsEnabledLastUpdate" DATETIME
);
INSERT INTO "new_AppConfiguration" ("id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showNews", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "modPlatformBlacklist", "modChannels", "randomUserUuid", "secret", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "metricsEnabled", "metricsEnabledLastUpdate")
SELECT "id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showNews", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "modPlatformBlacklist", "modChannels", "randomUserUuid", "secret", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "metricsEnabled", "metricsEnabledLastUpdate" FROM "AppConfiguration";
DROP TABLE "AppConfiguration";
ALTER TABLE "new_AppConfiguration" RENAME TO "AppConfiguration";
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
)sql";

// Adds "showAppCloseWarning", true for existing rows, and so goes from 35 columns to 36. Unlike in
// k009, "autoManageJavaSystemProfiles" is in both lists, so a choice stored since then is kept.
// The new table also has to repeat every default and NOT NULL of the old one, because the copy
// moves rows only: a default left out here would be gone for later inserts. The name with "new_"
// is free again for this script because each earlier rebuild ended by renaming its table.
const char* const k010 = R"sql(
CREATE TABLE "new_AppConfiguration" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT DEFAULT 0,
    "theme" TEXT NOT NULL DEFAULT 'main',
    "reducedMotion" BOOLEAN NOT NULL DEFAULT false,
    "language" TEXT NOT NULL DEFAULT 'english',
    "discordIntegration" BOOLEAN NOT NULL DEFAULT true,
    "releaseChannel" TEXT NOT NULL,
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 10,
    "downloadDependencies" BOOLEAN NOT NULL DEFAULT true,
    "instancesTileSize" INTEGER NOT NULL DEFAULT 2,
    "instancesGroupBy" TEXT NOT NULL DEFAULT 'group',
    "instancesGroupByAsc" BOOLEAN NOT NULL DEFAULT true,
    "instancesSortBy" TEXT NOT NULL DEFAULT 'name',
    "instancesSortByAsc" BOOLEAN NOT NULL DEFAULT true,
    "showNews" BOOLEAN NOT NULL DEFAULT true,
    "deletionThroughRecycleBin" BOOLEAN NOT NULL DEFAULT true,
    "gameResolution" TEXT,
    "launcherActionOnGameLaunch" TEXT NOT NULL DEFAULT 'none',
    "showAppCloseWarning" BOOLEAN NOT NULL DEFAULT true,
    "javaCustomArgs" TEXT NOT NULL DEFAULT '',
    "xmx" INTEGER NOT NULL,
    "xms" INTEGER NOT NULL DEFAULT 1024,
    "defaultInstanceGroup" INTEGER,
    "preLaunchHook" TEXT,
    "wrapperCommand" TEXT,
    "postExitHook" TEXT,
    "isFirstLaunch" BOOLEAN NOT NULL DEFAULT true,
    "autoManageJavaSystemProfiles" BOOLEAN NOT NULL DEFAULT true,
    "modPlatformBlacklist" TEXT NOT NULL DEFAULT '',
    "modChannels" TEXT NOT NULL DEFAULT 'stable:true,beta:true,alpha:true',
    "randomUserUuid" TEXT NOT NULL,
    "secret" BLOB NOT NULL,
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "metricsEnabled" BOOLEAN NOT NULL DEFAULT false,
    "metricsEnabledLastUpdate" DATETIME
);
INSERT INTO "new_AppConfiguration" ("id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showNews", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "randomUserUuid", "secret", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "metricsEnabled", "metricsEnabledLastUpdate")
SELECT "id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showNews", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "randomUserUuid", "secret", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "metricsEnabled", "metricsEnabledLastUpdate" FROM "AppConfiguration";
DROP TABLE "AppConfiguration";
ALTER TABLE "new_AppConfiguration" RENAME TO "AppConfiguration";
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
)sql";

// Gives six tables a "lastUpdatedAt". They are rebuilt because SQLite does not let ADD COLUMN use
// CURRENT_TIMESTAMP as default on a table with rows; the nullable "lastAppVersion" can simply be
// appended. The copies leave the new column out, so old rows get the time of the migration, in
// UTC, not that of their last change. Dropping "ModMetadata" relies on enforcement being off:
// otherwise the RESTRICT from "ModFileCache" would stop it, or the platform caches would be
// deleted with it. Only "ModFileCache" had an index besides its key, so only that one is made
// again.
const char* const k011 = R"sql(
ALTER TABLE "AppConfiguration" ADD COLUMN "lastAppVersion" TEXT;
CREATE TABLE "new_ModFileCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "instanceId" INTEGER NOT NULL,
    "filename" TEXT NOT NULL,
    "filesize" INTEGER NOT NULL,
    "enabled" BOOLEAN NOT NULL,
    "metadataId" TEXT NOT NULL,
    CONSTRAINT "ModFileCache_instanceId_fkey" FOREIGN KEY ("instanceId") REFERENCES "Instance" ("id") ON DELETE CASCADE ON UPDATE CASCADE,
    CONSTRAINT "ModFileCache_metadataId_fkey" FOREIGN KEY ("metadataId") REFERENCES "ModMetadata" ("id") ON DELETE RESTRICT ON UPDATE CASCADE
);
INSERT INTO "new_ModFileCache" ("id", "instanceId", "filename", "filesize", "enabled", "metadataId")
SELECT "id", "instanceId", "filename", "filesize", "enabled", "metadataId" FROM "ModFileCache";
DROP TABLE "ModFileCache";
ALTER TABLE "new_ModFileCache" RENAME TO "ModFileCache";
CREATE UNIQUE INDEX "ModFileCache_instanceId_filename_key" ON "ModFileCache"("instanceId", "filename");
CREATE TABLE "new_VersionInfoCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "versionInfo" BLOB NOT NULL
);
INSERT INTO "new_VersionInfoCache" ("id", "versionInfo") SELECT "id", "versionInfo" FROM "VersionInfoCache";
DROP TABLE "VersionInfoCache";
ALTER TABLE "new_VersionInfoCache" RENAME TO "VersionInfoCache";
CREATE TABLE "new_LwjglMetaCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "lwjgl" BLOB NOT NULL
);
INSERT INTO "new_LwjglMetaCache" ("id", "lwjgl") SELECT "id", "lwjgl" FROM "LwjglMetaCache";
DROP TABLE "LwjglMetaCache";
ALTER TABLE "new_LwjglMetaCache" RENAME TO "LwjglMetaCache";
CREATE TABLE "new_ModMetadata" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "murmur2" INTEGER NOT NULL,
    "sha512" BLOB NOT NULL,
    "sha1" BLOB NOT NULL,
    "name" TEXT,
    "modid" TEXT,
    "version" TEXT,
    "description" TEXT,
    "authors" TEXT,
    "modloaders" TEXT NOT NULL
);
INSERT INTO "new_ModMetadata" ("id", "murmur2", "sha512", "sha1", "name", "modid", "version", "description", "authors", "modloaders")
SELECT "id", "murmur2", "sha512", "sha1", "name", "modid", "version", "description", "authors", "modloaders" FROM "ModMetadata";
DROP TABLE "ModMetadata";
ALTER TABLE "new_ModMetadata" RENAME TO "ModMetadata";
CREATE TABLE "new_AssetsMetaCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "assetsIndex" BLOB NOT NULL
);
INSERT INTO "new_AssetsMetaCache" ("id", "assetsIndex") SELECT "id", "assetsIndex" FROM "AssetsMetaCache";
DROP TABLE "AssetsMetaCache";
ALTER TABLE "new_AssetsMetaCache" RENAME TO "AssetsMetaCache";
CREATE TABLE "new_PartialVersionInfoCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "partialVersionInfo" BLOB NOT NULL
);
INSERT INTO "new_PartialVersionInfoCache" ("id", "partialVersionInfo") SELECT "id", "partialVersionInfo" FROM "PartialVersionInfoCache";
DROP TABLE "PartialVersionInfoCache";
ALTER TABLE "new_PartialVersionInfoCache" RENAME TO "PartialVersionInfoCache";
)sql";

}  // namespace tarnel::repos::scripts
