// Migrations 12 to 25.
#include "tarnel_repos/migrations/Scripts.hpp"

namespace tarnel::repos::scripts {

const char* const k012 = R"sql(
CREATE TABLE "new_AppConfiguration" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT DEFAULT 0,
    "theme" TEXT NOT NULL DEFAULT 'main',
    "reducedMotion" BOOLEAN NOT NULL DEFAULT false,
    "language" TEXT NOT NULL DEFAULT 'english',
    "discordIntegration" BOOLEAN NOT NULL DEFAULT true,
    "releaseChannel" TEXT NOT NULL,
    "lastAppVersion" TEXT,
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 10,
    "downloadDependencies" BOOLEAN NOT NULL DEFAULT true,
    "instancesTileSize" INTEGER NOT NULL DEFAULT 2,
    "instancesGroupBy" TEXT NOT NULL DEFAULT 'group',
    "instancesGroupByAsc" BOOLEAN NOT NULL DEFAULT true,
    "instancesSortBy" TEXT NOT NULL DEFAULT 'name',
    "instancesSortByAsc" BOOLEAN NOT NULL DEFAULT true,
    "showNews" BOOLEAN NOT NULL DEFAULT true,
    "showFeatured" BOOLEAN NOT NULL DEFAULT true,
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
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "hashedEmailAccepted" BOOLEAN NOT NULL DEFAULT false,
    "vxlAccountUuid" TEXT,
    "vxlAccountStatus" BLOB,
    CONSTRAINT "AppConfiguration_activeAccountUuid_fkey" FOREIGN KEY ("activeAccountUuid") REFERENCES "Account" ("uuid") ON DELETE SET NULL ON UPDATE CASCADE
);
INSERT INTO "new_AppConfiguration" ("id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "lastAppVersion", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showNews", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum")
SELECT "id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "lastAppVersion", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showNews", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum" FROM "AppConfiguration";
DROP TABLE "AppConfiguration";
ALTER TABLE "new_AppConfiguration" RENAME TO "AppConfiguration";
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
-- The sign-in application changed: every game account signs in again.
UPDATE "AppConfiguration" SET "activeAccountUuid" = NULL;
DELETE FROM "Account";
)sql";

const char* const k013 = R"sql(
CREATE TABLE "new_ModFileCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "instanceId" INTEGER NOT NULL,
    "filename" TEXT NOT NULL,
    "filesize" INTEGER NOT NULL,
    "enabled" BOOLEAN NOT NULL,
    "addonType" TEXT NOT NULL DEFAULT 'mods',
    "metadataId" TEXT NOT NULL,
    CONSTRAINT "ModFileCache_instanceId_fkey" FOREIGN KEY ("instanceId") REFERENCES "Instance" ("id") ON DELETE CASCADE ON UPDATE CASCADE,
    CONSTRAINT "ModFileCache_metadataId_fkey" FOREIGN KEY ("metadataId") REFERENCES "ModMetadata" ("id") ON DELETE RESTRICT ON UPDATE CASCADE
);
INSERT INTO "new_ModFileCache" ("id", "lastUpdatedAt", "instanceId", "filename", "filesize", "enabled", "metadataId")
SELECT "id", "lastUpdatedAt", "instanceId", "filename", "filesize", "enabled", "metadataId" FROM "ModFileCache";
DROP TABLE "ModFileCache";
ALTER TABLE "new_ModFileCache" RENAME TO "ModFileCache";
CREATE UNIQUE INDEX "ModFileCache_instanceId_filename_key" ON "ModFileCache"("instanceId", "filename");
)sql";

// Columns of the settings row from migration 12 on, without the ones that
// migrations 14 to 18 remove; kept in one place for the redefinitions below.
#define VXL_APPCONFIG_HEAD                                              \
    "\"id\" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT DEFAULT 0,\n"    \
    "\"theme\" TEXT NOT NULL DEFAULT 'main',\n"                          \
    "\"reducedMotion\" BOOLEAN NOT NULL DEFAULT false,\n"                \
    "\"language\" TEXT NOT NULL DEFAULT 'english',\n"                    \
    "\"discordIntegration\" BOOLEAN NOT NULL DEFAULT true,\n"            \
    "\"releaseChannel\" TEXT NOT NULL,\n"

const char* const k014 = "CREATE TABLE \"new_AppConfiguration\" (\n" VXL_APPCONFIG_HEAD R"sql(
    "lastAppVersion" TEXT,
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 10,
    "downloadDependencies" BOOLEAN NOT NULL DEFAULT true,
    "instancesTileSize" INTEGER NOT NULL DEFAULT 2,
    "instancesGroupBy" TEXT NOT NULL DEFAULT 'group',
    "instancesGroupByAsc" BOOLEAN NOT NULL DEFAULT true,
    "instancesSortBy" TEXT NOT NULL DEFAULT 'name',
    "instancesSortByAsc" BOOLEAN NOT NULL DEFAULT true,
    "showFeatured" BOOLEAN NOT NULL DEFAULT true,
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
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "hashedEmailAccepted" BOOLEAN NOT NULL DEFAULT false,
    "vxlAccountUuid" TEXT,
    "vxlAccountStatus" BLOB,
    CONSTRAINT "AppConfiguration_activeAccountUuid_fkey" FOREIGN KEY ("activeAccountUuid") REFERENCES "Account" ("uuid") ON DELETE SET NULL ON UPDATE CASCADE
);
INSERT INTO "new_AppConfiguration" ("id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "lastAppVersion", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showFeatured", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "hashedEmailAccepted", "vxlAccountUuid", "vxlAccountStatus")
SELECT "id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "lastAppVersion", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showFeatured", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "hashedEmailAccepted", "vxlAccountUuid", "vxlAccountStatus" FROM "AppConfiguration";
DROP TABLE "AppConfiguration";
ALTER TABLE "new_AppConfiguration" RENAME TO "AppConfiguration";
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
)sql";

const char* const k015 = "CREATE TABLE \"new_AppConfiguration\" (\n" VXL_APPCONFIG_HEAD R"sql(
    "lastAppVersion" TEXT,
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 10,
    "downloadDependencies" BOOLEAN NOT NULL DEFAULT true,
    "instancesTileSize" INTEGER NOT NULL DEFAULT 2,
    "instancesGroupBy" TEXT NOT NULL DEFAULT 'group',
    "instancesGroupByAsc" BOOLEAN NOT NULL DEFAULT true,
    "instancesSortBy" TEXT NOT NULL DEFAULT 'name',
    "instancesSortByAsc" BOOLEAN NOT NULL DEFAULT true,
    "showFeatured" BOOLEAN NOT NULL DEFAULT true,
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
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "hashedEmailAccepted" BOOLEAN NOT NULL DEFAULT true,
    "vxlAccountUuid" TEXT,
    "vxlAccountStatus" BLOB,
    CONSTRAINT "AppConfiguration_activeAccountUuid_fkey" FOREIGN KEY ("activeAccountUuid") REFERENCES "Account" ("uuid") ON DELETE SET NULL ON UPDATE CASCADE
);
INSERT INTO "new_AppConfiguration" ("id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "lastAppVersion", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showFeatured", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "hashedEmailAccepted", "vxlAccountUuid", "vxlAccountStatus")
SELECT "id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "lastAppVersion", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showFeatured", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "hashedEmailAccepted", "vxlAccountUuid", "vxlAccountStatus" FROM "AppConfiguration";
DROP TABLE "AppConfiguration";
ALTER TABLE "new_AppConfiguration" RENAME TO "AppConfiguration";
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
UPDATE "AppConfiguration" SET "hashedEmailAccepted" = true;
)sql";

const char* const k016 = "CREATE TABLE \"new_AppConfiguration\" (\n" VXL_APPCONFIG_HEAD R"sql(
    "lastAppVersion" TEXT,
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 10,
    "downloadDependencies" BOOLEAN NOT NULL DEFAULT true,
    "instancesTileSize" INTEGER NOT NULL DEFAULT 2,
    "instancesGroupBy" TEXT NOT NULL DEFAULT 'group',
    "instancesGroupByAsc" BOOLEAN NOT NULL DEFAULT true,
    "instancesSortBy" TEXT NOT NULL DEFAULT 'name',
    "instancesSortByAsc" BOOLEAN NOT NULL DEFAULT true,
    "showFeatured" BOOLEAN NOT NULL DEFAULT true,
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
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "vxlAccountUuid" TEXT,
    "vxlAccountStatus" BLOB,
    CONSTRAINT "AppConfiguration_activeAccountUuid_fkey" FOREIGN KEY ("activeAccountUuid") REFERENCES "Account" ("uuid") ON DELETE SET NULL ON UPDATE CASCADE
);
INSERT INTO "new_AppConfiguration" ("id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "lastAppVersion", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showFeatured", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "vxlAccountUuid", "vxlAccountStatus")
SELECT "id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "lastAppVersion", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showFeatured", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "isFirstLaunch", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "vxlAccountUuid", "vxlAccountStatus" FROM "AppConfiguration";
DROP TABLE "AppConfiguration";
ALTER TABLE "new_AppConfiguration" RENAME TO "AppConfiguration";
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
)sql";

const char* const k017 = R"sql(
UPDATE "AppConfiguration" SET "instancesSortBy" = 'created', "instancesSortByAsc" = false
WHERE "instancesSortBy" = 'name' AND "instancesSortByAsc" = true;
)sql";

const char* const k018 = R"sql(
CREATE TABLE "FrontendPreference" (
    "key" TEXT NOT NULL PRIMARY KEY,
    "value" TEXT NOT NULL,
    "updatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO "FrontendPreference" ("key", "value", "updatedAt")
SELECT 'first_launch_completed', 'true', strftime('%Y-%m-%d %H:%M:%S', 'now')
FROM "AppConfiguration" WHERE "id" = 0 AND "isFirstLaunch" = false;
INSERT INTO "FrontendPreference" ("key", "value", "updatedAt")
SELECT 'last_seen_version', "lastAppVersion", strftime('%Y-%m-%d %H:%M:%S', 'now')
FROM "AppConfiguration" WHERE "id" = 0 AND "lastAppVersion" IS NOT NULL;
)sql"
    "CREATE TABLE \"new_AppConfiguration\" (\n" VXL_APPCONFIG_HEAD R"sql(
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 10,
    "downloadDependencies" BOOLEAN NOT NULL DEFAULT true,
    "instancesTileSize" INTEGER NOT NULL DEFAULT 2,
    "instancesGroupBy" TEXT NOT NULL DEFAULT 'group',
    "instancesGroupByAsc" BOOLEAN NOT NULL DEFAULT true,
    "instancesSortBy" TEXT NOT NULL DEFAULT 'created',
    "instancesSortByAsc" BOOLEAN NOT NULL DEFAULT false,
    "showFeatured" BOOLEAN NOT NULL DEFAULT true,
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
    "autoManageJavaSystemProfiles" BOOLEAN NOT NULL DEFAULT true,
    "modPlatformBlacklist" TEXT NOT NULL DEFAULT '',
    "modChannels" TEXT NOT NULL DEFAULT 'stable:true,beta:true,alpha:true',
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "vxlAccountUuid" TEXT,
    "vxlAccountStatus" BLOB,
    "installationId" TEXT,
    CONSTRAINT "AppConfiguration_activeAccountUuid_fkey" FOREIGN KEY ("activeAccountUuid") REFERENCES "Account" ("uuid") ON DELETE SET NULL ON UPDATE CASCADE
);
INSERT INTO "new_AppConfiguration" ("id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showFeatured", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "vxlAccountUuid", "vxlAccountStatus")
SELECT "id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showFeatured", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "vxlAccountUuid", "vxlAccountStatus" FROM "AppConfiguration";
DROP TABLE "AppConfiguration";
ALTER TABLE "new_AppConfiguration" RENAME TO "AppConfiguration";
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
)sql";

const char* const k019 = R"sql(
ALTER TABLE "Account" ADD COLUMN "vxlToken" TEXT;
)sql";

const char* const k020 = R"sql(
ALTER TABLE "Instance" ADD COLUMN "libraryPosition" INTEGER;
ALTER TABLE "InstanceGroup" ADD COLUMN "libraryPosition" INTEGER;
UPDATE "Instance" SET "libraryPosition" = "index"
WHERE "groupId" = (SELECT "defaultInstanceGroup" FROM "AppConfiguration" WHERE "id" = 0);
UPDATE "InstanceGroup" SET "libraryPosition" = "groupIndex"
WHERE "id" IS NOT (SELECT "defaultInstanceGroup" FROM "AppConfiguration" WHERE "id" = 0);
)sql";

const char* const k021 = "CREATE TABLE \"new_AppConfiguration\" (\n" VXL_APPCONFIG_HEAD R"sql(
    "activeAccountUuid" TEXT,
    "concurrentDownloads" INTEGER NOT NULL DEFAULT 10,
    "downloadDependencies" BOOLEAN NOT NULL DEFAULT true,
    "instancesTileSize" INTEGER NOT NULL DEFAULT 2,
    "instancesGroupBy" TEXT,
    "instancesGroupByAsc" BOOLEAN NOT NULL DEFAULT true,
    "instancesSortBy" TEXT,
    "instancesSortByAsc" BOOLEAN NOT NULL DEFAULT false,
    "instancesDuplicateFavorites" BOOLEAN NOT NULL DEFAULT true,
    "showFeatured" BOOLEAN NOT NULL DEFAULT true,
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
    "autoManageJavaSystemProfiles" BOOLEAN NOT NULL DEFAULT true,
    "modPlatformBlacklist" TEXT NOT NULL DEFAULT '',
    "modChannels" TEXT NOT NULL DEFAULT 'stable:true,beta:true,alpha:true',
    "termsAndPrivacyAccepted" BOOLEAN NOT NULL DEFAULT false,
    "termsAndPrivacyAcceptedChecksum" TEXT,
    "vxlAccountUuid" TEXT,
    "vxlAccountStatus" BLOB,
    "installationId" TEXT,
    CONSTRAINT "AppConfiguration_activeAccountUuid_fkey" FOREIGN KEY ("activeAccountUuid") REFERENCES "Account" ("uuid") ON DELETE SET NULL ON UPDATE CASCADE
);
INSERT INTO "new_AppConfiguration" ("id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", "instancesGroupBy", "instancesGroupByAsc", "instancesSortBy", "instancesSortByAsc", "showFeatured", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "vxlAccountUuid", "vxlAccountStatus", "installationId")
SELECT "id", "theme", "reducedMotion", "language", "discordIntegration", "releaseChannel", "activeAccountUuid", "concurrentDownloads", "downloadDependencies", "instancesTileSize", NULLIF("instancesGroupBy", 'group'), "instancesGroupByAsc", NULLIF("instancesSortBy", 'manual'), "instancesSortByAsc", "showFeatured", "deletionThroughRecycleBin", "gameResolution", "launcherActionOnGameLaunch", "showAppCloseWarning", "javaCustomArgs", "xmx", "xms", "defaultInstanceGroup", "preLaunchHook", "wrapperCommand", "postExitHook", "autoManageJavaSystemProfiles", "modPlatformBlacklist", "modChannels", "termsAndPrivacyAccepted", "termsAndPrivacyAcceptedChecksum", "vxlAccountUuid", "vxlAccountStatus", "installationId" FROM "AppConfiguration";
DROP TABLE "AppConfiguration";
ALTER TABLE "new_AppConfiguration" RENAME TO "AppConfiguration";
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
)sql";

#undef VXL_APPCONFIG_HEAD

const char* const k022 = R"sql(
CREATE TABLE "ServerGroup" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "groupIndex" INTEGER NOT NULL,
    "libraryPosition" INTEGER
);
CREATE TABLE "Server" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "shortpath" TEXT NOT NULL,
    "favorite" BOOLEAN NOT NULL DEFAULT false,
    "index" INTEGER NOT NULL,
    "libraryPosition" INTEGER,
    "groupId" INTEGER NOT NULL,
    "serverType" TEXT NOT NULL DEFAULT 'vanilla',
    "gameVersion" TEXT NOT NULL,
    "port" INTEGER NOT NULL DEFAULT 25565,
    "motd" TEXT NOT NULL DEFAULT 'A Minecraft Server',
    "maxPlayers" INTEGER NOT NULL DEFAULT 20,
    "onlineMode" BOOLEAN NOT NULL DEFAULT true,
    "xmx" INTEGER NOT NULL DEFAULT 2048,
    "xms" INTEGER NOT NULL DEFAULT 1024,
    "extraJavaArgs" TEXT NOT NULL DEFAULT '',
    "autoRestart" BOOLEAN NOT NULL DEFAULT false,
    "dateCreated" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "lastStarted" DATETIME,
    "providerType" TEXT NOT NULL DEFAULT 'local',
    "hostedServerId" TEXT,
    CONSTRAINT "Server_groupId_fkey" FOREIGN KEY ("groupId") REFERENCES "ServerGroup" ("id") ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX "Server_shortpath_key" ON "Server"("shortpath");
ALTER TABLE "AppConfiguration" ADD COLUMN "serversTileSize" INTEGER NOT NULL DEFAULT 2;
ALTER TABLE "AppConfiguration" ADD COLUMN "serversGroupBy" TEXT;
ALTER TABLE "AppConfiguration" ADD COLUMN "serversGroupByAsc" BOOLEAN NOT NULL DEFAULT true;
ALTER TABLE "AppConfiguration" ADD COLUMN "serversSortBy" TEXT;
ALTER TABLE "AppConfiguration" ADD COLUMN "serversSortByAsc" BOOLEAN NOT NULL DEFAULT false;
ALTER TABLE "AppConfiguration" ADD COLUMN "serversDuplicateFavorites" BOOLEAN NOT NULL DEFAULT true;
ALTER TABLE "AppConfiguration" ADD COLUMN "defaultServerGroup" INTEGER;
INSERT INTO "ServerGroup" ("name", "groupIndex") VALUES ('Default', 0);
)sql";

const char* const k023 = R"sql(
ALTER TABLE "Server" ADD COLUMN "iconRevision" INTEGER;
)sql";

const char* const k024 = R"sql(
ALTER TABLE "Server" ADD COLUMN "modloaderType" TEXT;
ALTER TABLE "Server" ADD COLUMN "modloaderVersion" TEXT;
CREATE TABLE "ServerModFileCache" (
    "id" TEXT NOT NULL PRIMARY KEY DEFAULT (upper(hex(randomblob(16)))),
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "serverId" INTEGER NOT NULL,
    "filename" TEXT NOT NULL,
    "filesize" INTEGER NOT NULL,
    "enabled" BOOLEAN NOT NULL DEFAULT true,
    "addonType" TEXT NOT NULL DEFAULT 'mods',
    "metadataId" TEXT NOT NULL,
    CONSTRAINT "ServerModFileCache_serverId_fkey" FOREIGN KEY ("serverId") REFERENCES "Server" ("id") ON DELETE CASCADE ON UPDATE CASCADE,
    CONSTRAINT "ServerModFileCache_metadataId_fkey" FOREIGN KEY ("metadataId") REFERENCES "ModMetadata" ("id") ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX "ServerModFileCache_serverId_filename_key" ON "ServerModFileCache"("serverId", "filename");
)sql";

const char* const k025 = R"sql(
ALTER TABLE "Server" ADD COLUMN "modpackPlatform" TEXT;
ALTER TABLE "Server" ADD COLUMN "modpackProjectId" TEXT;
ALTER TABLE "Server" ADD COLUMN "modpackFileId" TEXT;
)sql";

}  // namespace tarnel::repos::scripts
