// The data model of every table of the database file.
#include "tarnel_repos/engine/Schema.hpp"

#include "tarnel_repos/DefaultGroups.hpp"
#include "tarnel_repos/Seeding.hpp"

namespace tarnel::repos {
namespace {

using T = ScalarType;
using D = DefaultKind;

// These helpers fill `FieldDesc` by position: name, type, optional, default kind, literal,
// essential. Members left out keep their initialisers, so a member added or moved among the first
// six changes what each helper sets.
FieldDesc req(std::string n, T t) { return {std::move(n), t, false, D::None, {}}; }
// Required, and without a value that could stand in for a damaged one.
FieldDesc must(std::string n, T t) { return {std::move(n), t, false, D::None, {}, true}; }
// When damaged it reads as NULL, whatever its type, as `read_default` tests `optional` ahead of
// the words and the type's zero.
FieldDesc opt(std::string n, T t) { return {std::move(n), t, true, D::None, {}}; }
// The literal serves twice: it is the default on create and what a damaged value reads as.
FieldDesc lit(std::string n, T t, Value v) { return {std::move(n), t, false, D::Literal, std::move(v)}; }
// Booleans are stored as the integers 0 and 1; `FieldDesc::damage` accepts no other storage type
// for them.
FieldDesc flag(std::string n, bool v) { return lit(std::move(n), T::Boolean, std::int64_t{v ? 1 : 0}); }
FieldDesc num(std::string n, std::int64_t v) { return lit(std::move(n), T::Int, v); }
FieldDesc text(std::string n, std::string v) { return lit(std::move(n), T::String, std::move(v)); }
// For defaults worked out at write time, so there is no literal to store. A damaged `Now` or
// `UpdatedAt` column reads as the current time unless it is made optional.
FieldDesc gen(std::string n, T t, D d) { return {std::move(n), t, false, d, {}}; }
// `finish` makes such a field essential: a made-up id could name another row.
FieldDesc autoid(std::string n) { return gen(std::move(n), T::Int, D::Autoincrement); }

// An enumerated text: `words` (a required one reads as the first when damaged).
FieldDesc one_of(FieldDesc f, std::vector<std::string> words) {
    // Takes the field by value and hands it on, as the helpers below do, so that they can be
    // nested in one expression.
    f.words = std::move(words);
    return f;
}
// As one_of, where the readers of the column ignore ASCII case.
FieldDesc one_of_any_case(FieldDesc f, std::vector<std::string> words) {
    // Set before `f` is moved into `one_of`; afterwards `f` no longer holds the field.
    f.any_case = true;
    return one_of(std::move(f), std::move(words));
}
// A cap set here survives `finish`, which replaces only `ByType`.
FieldDesc capped(FieldDesc f, ReadCap cap) {
    f.cap = cap;
    return f;
}
// Lifts a text column from 64 KiB to 1 MiB. Without it a longer value would be judged damaged and
// replaced by its default.
FieldDesc longer(FieldDesc f) { return capped(std::move(f), ReadCap::Long); }
// Needed for counts that may pass 2147483647, such as the size of a 3 GiB file (3221225472 bytes).
FieldDesc wide(FieldDesc f) {
    f.wide = true;
    return f;
}
// Stores the function, not its result, so the value is worked out each time a default is read. It
// is reached only in a required field without literal, words or `essential`, since `read_default`
// tests those first.
FieldDesc computed(FieldDesc f, Value (*value)()) {
    f.computed = value;
    return f;
}
// Works beside `read_default`: a field may be essential, with no default to read, and still have a
// value here for the start-up repair, as `groupId` of Instance does.
FieldDesc sound(FieldDesc f, SoundValue value) {
    f.sound = value;
    return f;
}
// `root` is the folder's name under the runtime folder. Setting it switches `damage` from the
// UTF-8 check to the folder name check.
FieldDesc folder(FieldDesc f, std::string root) {
    f.folder_in = std::move(root);
    return f;
}
// The name of one file of a folder of the library (its owner's content).
FieldDesc entry(FieldDesc f) {
    // Adds the name check on top of the UTF-8 check, where `folder` replaces it.
    f.one_name = true;
    return f;
}

Value machine_xmx() { return Value(std::int64_t{default_xmx_mib(total_physical_memory())}); }

// Either fails or gives an id; it never answers "no sound value", so a damaged `groupId` always
// has a group to go to unless the call fails.
Result<std::optional<Value>> default_instance_group(Connection& c) {
    auto id = ensure_default_instance_group(c);
    if (!id.ok()) return std::move(id).error();
    return std::optional<Value>(Value(*id));
}
Result<std::optional<Value>> default_server_group(Connection& c) {
    auto id = ensure_default_server_group(c);
    if (!id.ok()) return std::move(id).error();
    return std::optional<Value>(Value(*id));
}
// The setting itself is the damaged record: the group of the default name stands in for it.
Result<std::optional<Value>> named_instance_group(Connection& c) {
    auto id = named_default_instance_group(c);
    if (!id.ok()) return std::move(id).error();
    // Three outcomes: an error, an empty optional when no group bears the name, or the id. The
    // first `*` opens the Result, the second the optional inside it.
    if (!*id) return std::optional<Value>{};
    return std::optional<Value>(Value(**id));
}

// Both lists are built during static initialisation, and `build_schema` copies from them. The
// schema must therefore not be asked for by the initialiser of a global in another source file,
// which might run first.
const std::vector<std::string> kAddonTypes = {"mods", "resourcepacks", "shaders", "datapacks", "worlds"};
const std::vector<std::string> kModPlatforms = {"curseforge", "modrinth"};

// The foreign key is in this table. With `optional` false, `finish` makes the `local` fields
// essential, so a row whose reference is damaged has no default to read for it. The field itself
// should be declared with matching optionality.
RelationDesc one(std::string n, std::string target, bool optional, std::vector<std::string> local,
                 std::vector<std::string> remote) {
    return {std::move(n), std::move(target), RelationKind::ToOne, optional, false, std::move(local),
            std::move(remote)};
}
// Always optional, because the other table may hold no row for this one. Both flags also keep
// `finish` from taking `local` for a foreign key.
RelationDesc back_one(std::string n, std::string target, std::vector<std::string> local,
                      std::vector<std::string> remote) {
    return {std::move(n), std::move(target), RelationKind::ToOne, true, true, std::move(local), std::move(remote)};
}
// `local` is the key of this table that the rows of `target` refer to. `optional` has no meaning
// here and stays false.
RelationDesc many(std::string n, std::string target, std::vector<std::string> local,
                  std::vector<std::string> remote) {
    return {std::move(n), std::move(target), RelationKind::ToMany, false, false, std::move(local),
            std::move(remote)};
}

// One document per id. The document is essential, as an empty one would pass for a cached answer;
// a damaged `lastUpdatedAt` merely reads as the current time. `doc` names the column, which
// differs from table to table.
TableDesc version_cache(std::string name, std::string doc) {
    return {std::move(name),
            {req("id", T::String), gen("lastUpdatedAt", T::DateTime, D::UpdatedAt), must(std::move(doc), T::Bytes)},
            {{"id", {"id"}}},
            {}};
}

// `metadataId` is both the primary key and the foreign key, so a row of `target` has at most one
// image. `data` may be NULL, which lets a row hold the address without the image. `upToDate` is an
// Int, not a Boolean, and starts at 0.
TableDesc image_cache(std::string name, std::string target) {
    return {std::move(name),
            {req("metadataId", T::String), longer(req("url", T::String)), opt("data", T::Bytes), num("upToDate", 0)},
            {{"metadataId", {"metadataId"}}},
            {one("metadata", std::move(target), false, {"metadataId"}, {"metadataId"})}};
}

}  // namespace

// Each entry lists its fields, its unique keys with the primary key first, and its relations. The
// order of the fields becomes the order of the columns in the select list. Names in keys and
// relations are plain strings that nothing here checks against the fields, so a renamed field must
// be changed in all of them. The tables are returned as written; `all_tables` runs `finish` on
// them.
std::vector<TableDesc> build_schema() {
    std::vector<TableDesc> t;
    // Shows how the defaults rank. A damaged `launcherActionOnGameLaunch` reads as its literal
    // "none", not as the first word "quitApp"; `releaseChannel` has no literal and reads as
    // "stable"; `instancesGroupBy` is optional and reads as NULL. "Beta" is accepted as a release
    // channel because case is ignored there, while "None" is no valid launcher action. `xmx` has
    // neither literal nor words, so its default comes from `machine_xmx`. `vxlAccountStatus` is a
    // byte column held to 1 MiB instead of the usual 16 MiB.
    t.push_back({"AppConfiguration",
                 {lit("id", T::Int, std::int64_t{0}), text("theme", "main"), flag("reducedMotion", false),
                  text("language", "english"), flag("discordIntegration", true),
                  one_of_any_case(req("releaseChannel", T::String), {"stable", "alpha", "beta"}),
                  opt("activeAccountUuid", T::String), num("concurrentDownloads", 10),
                  flag("downloadDependencies", true), num("instancesTileSize", 2),
                  one_of_any_case(opt("instancesGroupBy", T::String), {"modloader", "game_version", "modplatform"}),
                  flag("instancesGroupByAsc", true),
                  one_of_any_case(opt("instancesSortBy", T::String),
                                  {"name", "last_played", "last_updated", "created", "game_version", "most_played"}),
                  flag("instancesSortByAsc", false), flag("instancesDuplicateFavorites", true),
                  flag("showFeatured", true), flag("deletionThroughRecycleBin", true),
                  opt("gameResolution", T::String),
                  one_of(text("launcherActionOnGameLaunch", "none"),
                         {"quitApp", "closeWindow", "minimizeWindow", "hideWindow", "none"}),
                  flag("showAppCloseWarning", true), longer(text("javaCustomArgs", "")),
                  computed(req("xmx", T::Int), &machine_xmx), num("xms", 1024),
                  sound(opt("defaultInstanceGroup", T::Int), &named_instance_group),
                  longer(opt("preLaunchHook", T::String)), longer(opt("wrapperCommand", T::String)),
                  longer(opt("postExitHook", T::String)),
                  flag("autoManageJavaSystemProfiles", true), text("modPlatformBlacklist", ""),
                  text("modChannels", "stable:true,beta:true,alpha:true"), flag("termsAndPrivacyAccepted", false),
                  opt("termsAndPrivacyAcceptedChecksum", T::String), opt("vxlAccountUuid", T::String),
                  capped(opt("vxlAccountStatus", T::Bytes), ReadCap::Long), opt("installationId", T::String),
                  num("serversTileSize", 2), opt("serversGroupBy", T::String), flag("serversGroupByAsc", true),
                  opt("serversSortBy", T::String), flag("serversSortByAsc", false),
                  flag("serversDuplicateFavorites", true), opt("defaultServerGroup", T::Int)},
                 {{"id", {"id"}}},
                 {one("activeAccountUuidData", "Account", true, {"activeAccountUuid"}, {"uuid"}),
                  one("defaultInstanceGroupData", "InstanceGroup", true, {"defaultInstanceGroup"}, {"id"}),
                  one("defaultServerGroupData", "ServerGroup", true, {"defaultServerGroup"}, {"id"})}});
    // `back()` is the table just added, so this line has to stay directly behind its `push_back`.
    // The one row lives under id 0, the literal given to `id` above.
    t.back().singleton = true;
    // A damaged `value` reads as an empty text and the row stays; a damaged `key` has no default,
    // being the primary key.
    t.push_back({"FrontendPreference",
                 {req("key", T::String), longer(req("value", T::String)), gen("updatedAt", T::DateTime, D::UpdatedAt)},
                 {{"key", {"key"}}},
                 {}});
    t.push_back({"Java",
                 {gen("id", T::String, D::Uuid), req("path", T::String), req("major", T::Int),
                  req("fullVersion", T::String),
                  // A Java of unknown kind is taken for one the user added: nothing removes it, and
                  // the scan probes it like every Java the user added.
                  one_of_any_case(req("type", T::String), {"custom", "local", "managed"}),
                  one_of(req("os", T::String), {"linux", "windows", "macos"}),
                  one_of_any_case(req("arch", T::String),
                                  {"x64", "amd64", "x86_64", "x86", "x86_32", "arm32", "aarch32", "arm64", "aarch64"}),
                  req("vendor", T::String), flag("isValid", true)},
                 {{"id", {"id"}}, {"path", {"path"}}},
                 {many("JavaProfile", "JavaProfile", {"id"}, {"javaId"})}});
    t.back().refreshed_by = "isValid";
    // `javaId` may be NULL: a profile can exist without a Java, and a damaged reference leaves it
    // so instead of costing the row.
    t.push_back({"JavaProfile",
                 {req("name", T::String), flag("isSystemProfile", false), opt("javaId", T::String)},
                 {{"name", {"name"}}},
                 {one("java", "Java", true, {"javaId"}, {"id"})}});
    // The tokens are optional, so a damaged one reads as NULL and the account itself stays.
    // `lastUsed` has no write-time default and reads as time zero when damaged, not as the current
    // time. `skinId` is a plain column: no relation leads from here to Skin.
    t.push_back({"Account",
                 {req("uuid", T::String), req("username", T::String), longer(opt("accessToken", T::String)),
                  opt("tokenExpires", T::DateTime), longer(opt("msRefreshToken", T::String)),
                  longer(opt("idToken", T::String)), longer(opt("vxlToken", T::String)), req("lastUsed", T::DateTime),
                  opt("skinId", T::String)},
                 {{"uuid", {"uuid"}}},
                 {many("AppConfigurationActiveAccount", "AppConfiguration", {"uuid"}, {"activeAccountUuid"})}});
    // The image is essential, since an empty byte string would be no skin. As a byte column
    // without a cap of its own it may take 16 MiB.
    t.push_back({"Skin", {req("id", T::String), must("skin", T::Bytes)}, {{"id", {"id"}}}, {}});
    // `shortpath` is a unique key and the name of a folder, so it is essential and judged by the
    // folder name rules. `groupId` is essential through the required relation `group`, yet the
    // start-up repair can put the row into the default group. `index` is an SQL keyword and works
    // as a column name only because `quote_ident` quotes it.
    t.push_back({"Instance",
                 {autoid("id"), req("name", T::String), folder(req("shortpath", T::String), "instances"),
                  flag("favorite", false), flag("hasPackUpdate", false), req("index", T::Int),
                  opt("libraryPosition", T::Int), sound(req("groupId", T::Int), &default_instance_group)},
                 {{"id", {"id"}}, {"shortpath", {"shortpath"}}},
                 {one("group", "InstanceGroup", false, {"groupId"}, {"id"}),
                  many("mods", "ModFileCache", {"id"}, {"instanceId"})}});
    // `instances` is the relation `group` of Instance seen from the other end, with local and
    // remote swapped; the two must be changed together. `name` is no unique key, so two groups may
    // share one.
    t.push_back({"InstanceGroup",
                 {autoid("id"), req("name", T::String), req("groupIndex", T::Int), opt("libraryPosition", T::Int)},
                 {{"id", {"id"}}},
                 {many("instances", "Instance", {"id"}, {"groupId"})}});
    // Follows Instance for its folder and its group, with "servers" as the folder. `serverType`
    // and `modpackPlatform` are compared with case, so "Modrinth" is damaged and reads as NULL,
    // and "Forge" reads as "vanilla". `providerType` and `modloaderType` have no list of words and
    // take any UTF-8 text within the cap. A damaged `dateCreated` reads as the current time, a
    // damaged `lastStarted` as NULL.
    t.push_back({"Server",
                 {autoid("id"), req("name", T::String), folder(req("shortpath", T::String), "servers"),
                  flag("favorite", false), req("index", T::Int), opt("libraryPosition", T::Int),
                  sound(req("groupId", T::Int), &default_server_group),
                  one_of(text("serverType", "vanilla"), {"vanilla", "modded", "forge", "neoforge", "fabric", "quilt"}),
                  req("gameVersion", T::String), num("port", 25565), text("motd", "A Minecraft Server"),
                  num("maxPlayers", 20), flag("onlineMode", true), num("xmx", 2048), num("xms", 1024),
                  longer(text("extraJavaArgs", "")), flag("autoRestart", false),
                  gen("dateCreated", T::DateTime, D::Now), opt("lastStarted", T::DateTime),
                  text("providerType", "local"), opt("hostedServerId", T::String), opt("iconRevision", T::Int),
                  opt("modloaderType", T::String),
                  opt("modloaderVersion", T::String), one_of(opt("modpackPlatform", T::String), kModPlatforms),
                  opt("modpackProjectId", T::String), opt("modpackFileId", T::String)},
                 {{"id", {"id"}}, {"shortpath", {"shortpath"}}},
                 {one("group", "ServerGroup", false, {"groupId"}, {"id"}),
                  many("mods", "ServerModFileCache", {"id"}, {"serverId"})}});
    // The same shape as InstanceGroup, joined to Server through its `groupId`.
    t.push_back({"ServerGroup",
                 {autoid("id"), req("name", T::String), req("groupIndex", T::Int), opt("libraryPosition", T::Int)},
                 {{"id", {"id"}}},
                 {many("servers", "Server", {"id"}, {"groupId"})}});

    // Cache tables.
    FieldDesc expires = gen("expiresAt", T::DateTime, D::Now);
    // `gen` makes a required field. Being optional, the column may hold NULL, and a damaged value
    // reads as NULL instead of the current time, because `read_default` tests `optional` before
    // `Now`.
    expires.optional = true;
    // The status and the body are essential: a status of 0 or an empty body would pass for a real
    // response. `lastModified` and `etag` can be lost without losing the row. The address is the
    // key and may be up to 1 MiB long.
    t.push_back({"HTTPCache",
                 {longer(req("url", T::String)), must("status_code", T::Int), must("data", T::Bytes), expires,
                  opt("lastModified", T::String), opt("etag", T::String)},
                 {{"url", {"url"}}},
                 {}});
    t.push_back({"ActiveDownloads",
                 {longer(req("url", T::String)), req("file_id", T::String)},
                 {{"url", {"url"}}, {"file_id", {"file_id"}}},
                 {}});
    // These four tables differ only in their names and in the name of the document column.
    t.push_back(version_cache("VersionInfoCache", "versionInfo"));
    t.push_back(version_cache("PartialVersionInfoCache", "partialVersionInfo"));
    t.push_back(version_cache("LwjglMetaCache", "lwjgl"));
    t.push_back(version_cache("AssetsMetaCache", "assetsIndex"));
    t.push_back({"ModMetadata",
                 {req("id", T::String), gen("lastUpdatedAt", T::DateTime, D::UpdatedAt), must("murmur2", T::Int),
                  capped(must("sha512", T::Bytes), ReadCap::Short), capped(must("sha1", T::Bytes), ReadCap::Short),
                  opt("name", T::String), opt("modid", T::String), opt("version", T::String),
                  longer(opt("description", T::String)), longer(opt("authors", T::String)),
                  req("modloaders", T::String)},
                 {{"id", {"id"}}},
                 {back_one("logoImage", "LocalModImageCache", {"id"}, {"metadataId"}),
                  back_one("curseforge", "CurseForgeModCache", {"id"}, {"metadataId"}),
                  back_one("modrinth", "ModrinthModCache", {"id"}, {"metadataId"}),
                  many("cachedFiles", "ModFileCache", {"id"}, {"metadataId"}),
                  many("serverCachedFiles", "ServerModFileCache", {"id"}, {"metadataId"})}});
    // A file name is unique within its instance, not across instances: the second key takes both
    // fields, and both become essential. `metadataId` is essential through the required relation
    // `metadata`. `enabled` has no literal, so a damaged one reads as false, while a damaged
    // `addonType` reads as "mods".
    t.push_back({"ModFileCache",
                 {gen("id", T::String, D::Uuid), gen("lastUpdatedAt", T::DateTime, D::UpdatedAt),
                  req("instanceId", T::Int), entry(req("filename", T::String)), wide(req("filesize", T::Int)),
                  req("enabled", T::Boolean), one_of(text("addonType", "mods"), kAddonTypes),
                  req("metadataId", T::String)},
                 {{"id", {"id"}}, {"instanceId_filename", {"instanceId", "filename"}}},
                 {one("instance", "Instance", false, {"instanceId"}, {"id"}),
                  one("metadata", "ModMetadata", false, {"metadataId"}, {"id"})}});
    // Here `enabled` has the literal true, so it may be left out on create and a damaged one reads
    // as true, unlike in ModFileCache.
    t.push_back({"ServerModFileCache",
                 {gen("id", T::String, D::Uuid), gen("lastUpdatedAt", T::DateTime, D::UpdatedAt),
                  req("serverId", T::Int), req("filename", T::String), wide(req("filesize", T::Int)),
                  flag("enabled", true), one_of(text("addonType", "mods"), kAddonTypes), req("metadataId", T::String)},
                 {{"id", {"id"}}, {"serverId_filename", {"serverId", "filename"}}},
                 {one("server", "Server", false, {"serverId"}, {"id"}),
                  one("metadata", "ModMetadata", false, {"metadataId"}, {"id"})}});
    // The primary key is also the foreign key to ModMetadata, so a mod has at most one row here.
    // The second key makes `projectId` and `fileId` essential and keeps two mods from sharing one
    // pair. `cachedAt` has no write-time default: the writer must give it, and a damaged one reads
    // as time zero.
    t.push_back({"CurseForgeModCache",
                 {req("metadataId", T::String), must("murmur2", T::Int), req("projectId", T::Int),
                  req("fileId", T::Int), req("name", T::String), req("version", T::String), req("urlslug", T::String),
                  longer(req("summary", T::String)), longer(req("authors", T::String)), req("releaseType", T::Int),
                  longer(req("updatePaths", T::String)), req("cachedAt", T::DateTime)},
                 {{"metadataId", {"metadataId"}}, {"projectId_fileId", {"projectId", "fileId"}}},
                 {back_one("logoImage", "CurseForgeModImageCache", {"metadataId"}, {"metadataId"}),
                  one("metadata", "ModMetadata", false, {"metadataId"}, {"id"})}});
    // The counterpart of CurseForgeModCache, with text ids in place of integers. `sha512` is a
    // text column here and bytes in ModMetadata, so the two cannot be compared as stored.
    t.push_back({"ModrinthModCache",
                 {req("metadataId", T::String), must("sha512", T::String), req("projectId", T::String),
                  req("versionId", T::String), req("title", T::String), req("version", T::String),
                  req("urlslug", T::String), longer(req("description", T::String)), longer(req("authors", T::String)),
                  req("releaseType", T::Int), longer(req("updatePaths", T::String)), req("filename", T::String),
                  longer(req("fileUrl", T::String)), req("cachedAt", T::DateTime)},
                 {{"metadataId", {"metadataId"}}, {"projectId_versionId", {"projectId", "versionId"}}},
                 {back_one("logoImage", "ModrinthModImageCache", {"metadataId"}, {"metadataId"}),
                  one("metadata", "ModMetadata", false, {"metadataId"}, {"id"})}});
    // Unlike in the tables from `image_cache`, the image is required and essential: the row has no
    // address from which it could be had again.
    t.push_back({"LocalModImageCache",
                 {req("metadataId", T::String), must("data", T::Bytes)},
                 {{"metadataId", {"metadataId"}}},
                 {one("metadata", "ModMetadata", false, {"metadataId"}, {"id"})}});
    // The relation leads to the platform's own cache table, not to ModMetadata, and that table's
    // `logoImage` leads back here.
    t.push_back(image_cache("CurseForgeModImageCache", "CurseForgeModCache"));
    t.push_back(image_cache("ModrinthModImageCache", "ModrinthModCache"));
    // The two fields together are the primary key; there is no separate id. A relation joins
    // `local[i]` to `remote[i]`, so both lists must name the fields in the same order.
    t.push_back({"CurseForgeModpackCache",
                 {req("projectId", T::Int), req("fileId", T::Int), req("modpackName", T::String),
                  req("versionName", T::String), req("urlSlug", T::String),
                  gen("updatedAt", T::DateTime, D::UpdatedAt)},
                 {{"projectId_fileId", {"projectId", "fileId"}}},
                 {back_one("logoImage", "CurseForgeModpackImageCache", {"projectId", "fileId"},
                      {"projectId", "fileId"})}});
    // As above with text ids, so its key fields are also checked for UTF-8 and for the 64 KiB cap.
    t.push_back({"ModrinthModpackCache",
                 {req("projectId", T::String), req("versionId", T::String), req("modpackName", T::String),
                  req("versionName", T::String), req("urlSlug", T::String),
                  gen("updatedAt", T::DateTime, D::UpdatedAt)},
                 {{"projectId_versionId", {"projectId", "versionId"}}},
                 {back_one("logoImage", "ModrinthModpackImageCache", {"projectId", "versionId"},
                      {"projectId", "versionId"})}});
    // The whole key doubles as the foreign key, which gives a modpack version at most one image.
    // `data` may be NULL while `url` is known. The relation bears the name of its target, not a
    // short one like `metadata`, and is looked up by that name.
    t.push_back({"CurseForgeModpackImageCache",
                 {req("projectId", T::Int), req("fileId", T::Int), longer(req("url", T::String)),
                  opt("data", T::Bytes)},
                 {{"projectId_fileId", {"projectId", "fileId"}}},
                 {one("CurseForgeModpackCache", "CurseForgeModpackCache", false, {"projectId", "fileId"},
                      {"projectId", "fileId"})}});
    // Its key fields must keep the types of ModrinthModpackCache: SQLite does not hold the text
    // '5' equal to the integer 5 unless a column's affinity converts one of them.
    t.push_back({"ModrinthModpackImageCache",
                 {req("projectId", T::String), req("versionId", T::String), longer(req("url", T::String)),
                  opt("data", T::Bytes)},
                 {{"projectId_versionId", {"projectId", "versionId"}}},
                 {one("ModrinthModpackCache", "ModrinthModpackCache", false, {"projectId", "versionId"},
                      {"projectId", "versionId"})}});
    return t;
}

}  // namespace tarnel::repos
