// The baseline: what migrations 1 to 25 leave in an empty file, as written by
// the test that compares the two (MigrationsTest prints it anew when they differ).
#include "tarnel_repos/migrations/Migrations.hpp"

namespace tarnel::repos {
namespace {

// Statement order is part of the result. The opening pair makes SQLite create sqlite_sequence,
// which outlives the dropped table and so stands ahead of the later tables, as it does once k001
// creates an AUTOINCREMENT table first. Columns after a stray line break, such as "vxlToken",
// match the text ALTER TABLE ADD COLUMN leaves in the stored schema. Inserting group 1 writes a
// sequence row by itself, so sqlite_sequence is emptied before its rows are set; the next group
// gets id 2. The zeros for Instance and AppConfiguration are what copying an empty table into an
// AUTOINCREMENT one leaves.
constexpr std::string_view kBaselineSql = R"sql(
CREATE TABLE "SequenceFirst" ("id" INTEGER PRIMARY KEY AUTOINCREMENT);
DROP TABLE "SequenceFirst";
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
CREATE TABLE "Account" (
    "uuid" TEXT NOT NULL PRIMARY KEY,
    "username" TEXT NOT NULL,
    "accessToken" TEXT,
    "tokenExpires" DATETIME,
    "msRefreshToken" TEXT,
    "idToken" TEXT,
    "lastUsed" DATETIME NOT NULL,
    "skinId" TEXT
, "vxlToken" TEXT);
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
CREATE TABLE "InstanceGroup" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "groupIndex" INTEGER NOT NULL
, "libraryPosition" INTEGER);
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
CREATE UNIQUE INDEX "Java_id_key" ON "Java"("id");
CREATE UNIQUE INDEX "Java_path_key" ON "Java"("path");
CREATE UNIQUE INDEX "ActiveDownloads_file_id_key" ON "ActiveDownloads"("file_id");
CREATE UNIQUE INDEX "CurseForgeModCache_projectId_fileId_key" ON "CurseForgeModCache"("projectId", "fileId");
CREATE UNIQUE INDEX "ModrinthModCache_projectId_versionId_key" ON "ModrinthModCache"("projectId", "versionId");
CREATE TABLE "JavaProfile" (
    "name" TEXT NOT NULL PRIMARY KEY,
    "isSystemProfile" BOOLEAN NOT NULL DEFAULT false,
    "javaId" TEXT,
    CONSTRAINT "JavaProfile_javaId_fkey" FOREIGN KEY ("javaId") REFERENCES "Java" ("id") ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE TABLE "Instance" (
    "id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT,
    "name" TEXT NOT NULL,
    "shortpath" TEXT NOT NULL,
    "favorite" BOOLEAN NOT NULL DEFAULT false,
    "hasPackUpdate" BOOLEAN NOT NULL DEFAULT false,
    "index" INTEGER NOT NULL,
    "groupId" INTEGER NOT NULL, "libraryPosition" INTEGER,
    CONSTRAINT "Instance_groupId_fkey" FOREIGN KEY ("groupId") REFERENCES "InstanceGroup" ("id") ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX "Instance_shortpath_key" ON "Instance"("shortpath");
CREATE TABLE "VersionInfoCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "versionInfo" BLOB NOT NULL
);
CREATE TABLE "LwjglMetaCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "lwjgl" BLOB NOT NULL
);
CREATE TABLE "ModMetadata" (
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
CREATE TABLE "AssetsMetaCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "assetsIndex" BLOB NOT NULL
);
CREATE TABLE "PartialVersionInfoCache" (
    "id" TEXT NOT NULL PRIMARY KEY,
    "lastUpdatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    "partialVersionInfo" BLOB NOT NULL
);
CREATE TABLE "ModFileCache" (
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
CREATE UNIQUE INDEX "ModFileCache_instanceId_filename_key" ON "ModFileCache"("instanceId", "filename");
CREATE TABLE "FrontendPreference" (
    "key" TEXT NOT NULL PRIMARY KEY,
    "value" TEXT NOT NULL,
    "updatedAt" DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE "AppConfiguration" (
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
    "installationId" TEXT, "serversTileSize" INTEGER NOT NULL DEFAULT 2, "serversGroupBy" TEXT, "serversGroupByAsc" BOOLEAN NOT NULL DEFAULT true, "serversSortBy" TEXT, "serversSortByAsc" BOOLEAN NOT NULL DEFAULT false, "serversDuplicateFavorites" BOOLEAN NOT NULL DEFAULT true, "defaultServerGroup" INTEGER,
    CONSTRAINT "AppConfiguration_activeAccountUuid_fkey" FOREIGN KEY ("activeAccountUuid") REFERENCES "Account" ("uuid") ON DELETE SET NULL ON UPDATE CASCADE
);
CREATE UNIQUE INDEX "AppConfiguration_id_key" ON "AppConfiguration"("id");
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
    "hostedServerId" TEXT, "iconRevision" INTEGER, "modloaderType" TEXT, "modloaderVersion" TEXT, "modpackPlatform" TEXT, "modpackProjectId" TEXT, "modpackFileId" TEXT,
    CONSTRAINT "Server_groupId_fkey" FOREIGN KEY ("groupId") REFERENCES "ServerGroup" ("id") ON DELETE RESTRICT ON UPDATE CASCADE
);
CREATE UNIQUE INDEX "Server_shortpath_key" ON "Server"("shortpath");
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
INSERT INTO "ServerGroup" VALUES (1, 'Default', 0, NULL);
DELETE FROM sqlite_sequence;
INSERT INTO "sqlite_sequence" VALUES ('Instance', 0);
INSERT INTO "sqlite_sequence" VALUES ('AppConfiguration', 0);
INSERT INTO "sqlite_sequence" VALUES ('ServerGroup', 1);
)sql";

}  // namespace

// The 25 must match the script, since run_migrations goes on from it as an index: migrations[25],
// number 26, is the first to run after the script, and a list of 25 has none left. A lower number
// would run a migration over a schema that already holds its effect; a higher one would skip a
// migration. Appending number 26 leaves this pair valid, but changing what one of the first 25
// does means changing the script with it. The view points into a string literal, so it stays
// usable as long as the program runs.
Baseline get_baseline() { return Baseline{25, kBaselineSql}; }

}  // namespace tarnel::repos
