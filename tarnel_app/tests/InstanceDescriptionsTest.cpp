/*
 * Pins the typed surface of the instance module from two directions. One test writes out tables of
 * procedures and named types and hands them, with a fresh mount(), to a shared checking helper.
 * The other uses a fixture that merges the same mount() under the prefix "instance." and describes
 * chosen procedures one after another into a single type registry. That registry is the shared
 * state: describing a procedure also records the named types it reaches, so the second test can
 * compare the registry before and after further calls.
 */
#include "tarnel_app/api/instance/instance.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tarnel_app/api/rpc/TypeDescription.hpp"
#include "tarnel_app/tests/support/ModuleDescriptions.hpp"

namespace tarnel::api::instance {
namespace {

using rpc::ProcedureKind;

// Holds a router with the instance module merged in and a registry that starts out empty.
// GoogleTest builds a new fixture object for each TEST_F, so types recorded by one test can't leak
// into the counts of another. The leading :: in ::testing::Test pins the base to the global
// namespace, where GoogleTest lives; the plain testing:: used for the table types further down is
// looked up from the enclosing namespaces outwards first.
struct InstanceTransferDescriptions : ::testing::Test {
    // The lambda is called on the spot by the trailing parentheses. Merging is a separate
    // statement on a builder that already exists, so a plain initialiser can't do it, and this
    // form gives a ready router without a constructor or a SetUp override.
    rpc::RouterBuilder router = [] {
        rpc::RouterBuilder r;
        // The prefix becomes part of the key, so a procedure that mount() registers as "export" is
        // looked up here as "instance.export". The dot belongs to the prefix string; drop it and
        // the keys passed to describe() no longer match. mount() is found by ordinary lookup from
        // this namespace, which is why it needs no qualifier.
        r.merge("instance.", mount());
        return r;
    }();
    // Filled as a side effect of describe() and never reset within a test. The counting test
    // relies on this build-up: with a fresh registry for each call, it could not tell a reused
    // type from one entered again.
    rpc::TypeRegistry types;

    // Looks a procedure up by kind and full key, and returns its description by value. The named
    // types behind the argument and result go into the fixture's registry on the way, so a caller
    // that only wants those types may ignore the return value. The kind matters as much as the
    // key: "instance.export" has to be asked for as a Mutation, as both tables of this module list
    // it.
    rpc::ProcedureDescription describe(ProcedureKind kind, const std::string& key) {
        rpc::ProcedureDescription d;
        // EXPECT_TRUE is used because a fatal ASSERT_ macro expands to a bare return, which
        // doesn't compile in a function that returns a value. A failed lookup is therefore
        // reported with its key and the test carries on, with d holding whatever the router left
        // in it. Later failures in the same test may simply follow from this one, so read the
        // first message first.
        EXPECT_TRUE(router.describe(kind, key, types, d)) << key << ": registered without a description";
        return d;
    }
};

// Every instance procedure with its argument and result, and every named type
// they reach: the ids as one-element tuples, the library, configuration, content,
// log, import, export and share records, the launch state and shader advice with
// record variants, the patch fields as the generic Set.
TEST(ModuleDescriptions, InstanceProcedures) {
    // Short names keep a table row on one line. The kind is part of what a row claims, so turning
    // a query into a mutation in the module calls for a change of the letter here and a move to
    // the other block of the table.
    constexpr auto Q = ProcedureKind::Query;
    constexpr auto M = ProcedureKind::Mutation;
    // Each row gives the kind, the key, the argument and the result. Keys have no "instance."
    // prefix because the helper receives mount() itself and not the merged router: "explore" here
    // is "instance.explore" in the fixture. The type columns hold the rendered text, so spacing
    // counts, as in "tuple<ImportEntity, string>", and "null" stands for no argument or no result.
    // Queries come first, then mutations, each block in byte order, where capitals sort before
    // small letters: getImportScanStatus precedes getImportableEntities. Put a new procedure at
    // its sorted place so that a duplicate row is easy to spot.
    const std::vector<testing::DescribedProcedure> procedures = {
        {Q, "checkShaderRequirements", "FEInstanceId", "ShaderRecommendation"},
        {Q, "explore", "ExploreQuery", "list<ExploreEntry>"},
        {Q, "getAllInstances", "null", "list<ListInstance>"},
        {Q, "getDefaultGroup", "null", "i32"},
        {Q, "getGroups", "null", "list<ListGroup>"},
        {Q, "getImportEntityDefaultPath", "ImportEntity", "nullable<string>"},
        {Q, "getImportScanStatus", "null", "FullImportScanStatus"},
        {Q, "getImportableEntities", "null", "list<ImportEntityStatus>"},
        {Q, "getInstanceDetails", "nullable<FEInstanceId>", "nullable<InstanceDetails>"},
        {Q, "getInstanceMods", "FEInstanceId", "nullable<list<Mod>>"},
        {Q, "getLogs", "FEInstanceId", "list<GameLogEntry>"},
        {Q, "getModSources", "FEInstanceId", "ModSources"},
        {Q, "getModpackInfo", "nullable<FEInstanceId>", "nullable<FEInstanceModpackInfo>"},
        {Q, "getSharePreview", "string", "FESharePreview"},
        {Q, "getUserQuota", "null", "FEQuotaInfo"},
        {Q, "getUserShares", "FEGetUserSharesArgs", "FEPaginatedShares"},
        {Q, "searchLogs", "SearchLogsQuery", "list<FESearchResult>"},
        {Q, "validateShareCode", "string", "bool"},
        {Q, "waitForShareInstance", "FEWaitForShareInstanceArgs", "FEWaitForInstanceShareResponse"},
        {M, "arrangeGroup", "ArrangeGroup", "null"},
        {M, "arrangeLibrary", "LibrarySortCriteria", "null"},
        {M, "cancelImportScan", "null", "null"},
        {M, "changeModpack", "ChangeModpack", "FETaskId"},
        {M, "createFolderFromInstances", "CreateFolderFromInstances", "FEGroupId"},
        {M, "createInstance", "CreateInstance", "FEInstanceId"},
        {M, "deleteGroup", "FEGroupId", "null"},
        {M, "deleteGroupWithInstances", "FEGroupId", "null"},
        {M, "deleteInstance", "FEInstanceId", "null"},
        {M, "deleteLog", "GameLogId", "null"},
        {M, "deleteMod", "InstanceMod", "null"},
        {M, "deleteShare", "string", "null"},
        {M, "disableMod", "InstanceMod", "null"},
        {M, "duplicateInstance", "DuplicateInstance", "FEInstanceId"},
        {M, "enableMod", "InstanceMod", "null"},
        {M, "export", "ExportArgs", "FETaskId"},
        {M, "importInstance", "ImportRequest", "FETaskId"},
        {M, "installFabricLoaderDefault", "FEInstanceId", "FETaskId"},
        {M, "installLatestMod", "InstallLatestMod", "FETaskId"},
        {M, "installMod", "InstallMod", "FETaskId"},
        {M, "killInstance", "FEInstanceId", "null"},
        {M, "launchInstance", "FELaunchInstanceArgs", "null"},
        {M, "loadIconUrl", "string", "null"},
        {M, "moveGroup", "MoveGroup", "null"},
        {M, "moveInstance", "MoveInstance", "null"},
        {M, "openInstanceFolder", "OpenInstanceFolder", "null"},
        {M, "openLogInFolder", "OpenLogInFolder", "string"},
        {M, "prepareInstance", "FEInstanceId", "FETaskId"},
        {M, "prioritizeInstanceCache", "nullable<FEInstanceId>", "null"},
        {M, "regenerateShareCode", "string", "FERegenerateShareCodeResponse"},
        {M, "reinstallModpack", "FEInstanceId", "FETaskId"},
        {M, "renameGroup", "RenameGroup", "null"},
        {M, "reportShare", "FEReportShareArgs", "null"},
        {M, "setFavorite", "SetFavorite", "null"},
        {M, "setImportScanTarget", "tuple<ImportEntity, string>", "null"},
        {M, "updateInstance", "FEUpdateInstance", "nullable<FETaskId>"},
        {M, "updateMod", "UpdateMod", "FETaskId"},
        {M, "updateShare", "FEUpdateShareArgs", "null"},
    };
    // Each row pairs a type's full rendered shape with the path of a header. Types appear because
    // a procedure reaches them, often through several steps: getAllInstances gives ListInstance,
    // then ListInstanceStatus, InvalidListInstance, ConfigurationParseError and
    // ConfigurationParseErrorType. A new field can thus call for a new row far from the edited
    // one. Set<T> has one row for the generic, although FEUpdateInstance uses it with many
    // arguments. A field of type nullable<Set<nullable<string>>> has three distinct states: null,
    // Set holding null, and Set holding a string. Rows are in byte order, and the Translation row,
    // reached through InvalidImportEntry.reason, comes from the helper.
    const std::vector<testing::DescribedType> types = {
        {"union AddonType external { mods, resourcepacks, shaders, datapacks, worlds }",
         "tarnel_app/domain/AddonType.hpp"},
        {"union ApiModLoaderType external { Neoforge, Forge, Fabric, Quilt }",
         "tarnel_app/managers/instance/ShaderLoader.hpp"},
        {"record ArrangeGroup { group: FEGroupId, sortBy: LibrarySortCriteria }",
         "tarnel_app/api/instance/library_types.hpp"},
        {"record ChangeModpack { instance: FEInstanceId, modpack: Modpack }",
         "tarnel_app/api/instance/config_types.hpp"},
        {"record ConfigurationParseError { type_: ConfigurationParseErrorType, message: string, line: u32, "
         "config_text: string }", "tarnel_app/managers/instance/InstanceManager.hpp"},
        {"union ConfigurationParseErrorType external { Syntax, Data, Eof, Unknown }",
         "tarnel_app/managers/instance/InstanceManager.hpp"},
        {"record CreateFolderFromInstances { instances: list<FEInstanceId>, "
         "targetInstanceId: nullable<FEInstanceId> }", "tarnel_app/api/instance/library_types.hpp"},
        {"record CreateInstance { group: nullable<FEGroupId>, name: string, use_loaded_icon: bool, "
         "version: CreateInstanceVersion, notes: string, icon_url: nullable<string> }",
         "tarnel_app/api/instance/config_types.hpp"},
        {"union CreateInstanceVersion external { Version(GameVersion), Modpack(Modpack) }",
         "tarnel_app/api/instance/config_types.hpp"},
        {"record CurseForgeModMetadata { project_id: u32, file_id: u32, name: string, version: string, "
         "urlslug: string, summary: string, authors: string, has_image: bool }",
         "tarnel_app/api/instance/content_types.hpp"},
        {"record CurseforgeMod { project_id: u32, file_id: u32 }", "tarnel_app/api/instance/content_types.hpp"},
        {"record CurseforgeModpack { project_id: u32, file_id: u32 }", "tarnel_app/domain/InstanceInfo.hpp"},
        {"record DuplicateInstance { instance: FEInstanceId, new_name: string }",
         "tarnel_app/api/instance/library_types.hpp"},
        {"record ExploreEntry { name: string, type: ExploreEntryType }", "tarnel_app/api/instance/transfer.hpp"},
        {"union ExploreEntryType external { File { size: u32 }, Directory }", "tarnel_app/api/instance/transfer.hpp"},
        {"record ExploreQuery { instance_id: FEInstanceId, path: list<string> }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record ExportArgs { instance_id: FEInstanceId, target: ExportTarget, save_path: string, "
         "self_contained_addons_bundling: bool, filter: ExportEntry, version: string }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record ExportEntry { entries: map<string, nullable<ExportEntry>> }", "tarnel_app/api/instance/transfer.hpp"},
        {"union ExportTarget external { Curseforge, Modrinth, Vexlar }", "tarnel_app/api/instance/transfer.hpp"},
        {"record FEGetUserSharesArgs { limit: nullable<i32>, offset: nullable<i32> }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"tuple FEGroupId (i32)", "tarnel_app/api/instance/library_types.hpp"},
        {"tuple FEInstanceId (i32)", "tarnel_app/api/instance/library_types.hpp"},
        {"union FEInstanceModloaderType external { neoforge, forge, fabric, quilt }",
         "tarnel_app/api/shared/update_records.hpp"},
        {"record FEInstanceModpackInfo { name: string, version_name: string, url_slug: string, has_image: bool }",
         "tarnel_app/api/instance/library_types.hpp"},
        {"union FEJavaOverride external { Profile(nullable<string>), Path(nullable<string>) }",
         "tarnel_app/domain/InstanceInfo.hpp"},
        {"record FELaunchInstanceArgs { id: FEInstanceId, skipMemoryCheck?: bool }", "tarnel_app/api/instance/instance.hpp"},
        {"record FEPaginatedShares { items: list<FEShareInfo>, totalCount: i64, limit: i64, offset: i64 }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record FEQuotaInfo { usedKilobytes: i64, totalKilobytes: i64 }", "tarnel_app/api/instance/transfer.hpp"},
        {"record FERegenerateShareCodeResponse { newShareCode: string }", "tarnel_app/api/instance/transfer.hpp"},
        {"record FEReportShareArgs { shareCode: string, reportType: string, reason?: nullable<string> }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record FESearchResult { entry_index: u32, pos: u32, len: u32 }", "tarnel_app/api/instance/instance.hpp"},
        {"record FEShareInfo { shareCode: string, title: nullable<string>, downloadCount: i32, "
         "maxDownloads: nullable<i32>, expiresAt: string, sizeKilobytes: i32, createdAt: string, isExpired: bool }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record FESharePreview { shareCode: string, title: nullable<string>, minecraftVersion: nullable<string>, "
         "modloaderType: nullable<string>, modloaderVersion: nullable<string>, mods: list<FESharedMod>, "
         "sizeKilobytes: i32, backgroundUrl: nullable<string>, expiresAt: string, downloadCount: i32, "
         "maxDownloads: nullable<i32>, sharerDisplayName: string, sharerFriendCode: string }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record FESharedMod { name: string, curseforgeProjectId: nullable<i32>, curseforgeFileId: nullable<i32>, "
         "curseforgeSlug: nullable<string>, modrinthProjectId: nullable<string>, "
         "modrinthVersionId: nullable<string>, modrinthSlug: nullable<string> }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"tuple FETaskId (i32)", "tarnel_app/api/vtask/vtask.hpp"},
        {"record FEUpdateInstance { instance: FEInstanceId, name: nullable<Set<string>>, "
         "useLoadedIcon: nullable<Set<bool>>, notes: nullable<Set<string>>, version: nullable<Set<string>>, "
         "modloader: nullable<Set<nullable<ModLoader>>>, javaOverride: nullable<Set<nullable<FEJavaOverride>>>, "
         "globalJavaArgs: nullable<Set<bool>>, extraJavaArgs: nullable<Set<nullable<string>>>, "
         "memory: nullable<Set<nullable<MemoryRange>>>, preLaunchHook: nullable<Set<nullable<string>>>, "
         "postExitHook: nullable<Set<nullable<string>>>, wrapperCommand: nullable<Set<nullable<string>>>, "
         "gameResolution: nullable<Set<nullable<GameResolution>>>, "
         "modSources: nullable<Set<nullable<ModSources>>>, modpackLocked: nullable<Set<nullable<bool>>> }",
         "tarnel_app/api/instance/config_types.hpp"},
        {"record FEUpdateShareArgs { shareCode: string, title?: nullable<string>, "
         "maxDownloads?: nullable<nullable<i32>> }", "tarnel_app/api/instance/transfer.hpp"},
        {"record FEWaitForInstanceShareResponse { share_code: string, expires_at: string }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record FEWaitForShareInstanceArgs { fileKey: string, instanceId?: nullable<i32> }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record FullImportScanStatus { scanning: bool, status: ImportScanStatus }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record GameLogEntry { id: GameLogId, instance_id: FEInstanceId, active: bool, timestamp: string, "
         "file_size: nullable<u64> }", "tarnel_app/api/instance/instance.hpp"},
        {"tuple GameLogId (i32)", "tarnel_app/api/instance/instance.hpp"},
        {"union GameResolution adjacent(type, value) { Standard(tuple<u16, u16>), Custom(tuple<u16, u16>) }",
         "tarnel_app/domain/InstanceInfo.hpp"},
        {"union GameVersion external { Standard(StandardVersion) }", "tarnel_app/api/instance/config_types.hpp"},
        {"union ImportEntity external { LegacyVexlar, MRPack, Modrinth, CurseForgeZip, CurseForge, ATLauncher, "
         "Technic, FTB, MultiMC, PrismLauncher, VXLPack }", "tarnel_app/api/instance/transfer.hpp"},
        {"union ImportEntitySelectionType external { file, directory }", "tarnel_app/api/instance/transfer.hpp"},
        {"record ImportEntityStatus { entity: ImportEntity, supported: bool, "
         "selection_type: ImportEntitySelectionType }", "tarnel_app/api/instance/transfer.hpp"},
        {"union ImportEntry external { Valid(ImportableInstance), Invalid(InvalidImportEntry) }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record ImportRequest { index: u32, name: nullable<string> }", "tarnel_app/api/instance/transfer.hpp"},
        {"union ImportScanStatus external { NoResults, SingleResult(ImportEntry), MultiResult(list<ImportEntry>) }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record ImportableInstance { filename: string, instance_name: string }",
         "tarnel_app/api/instance/transfer.hpp"},
        {"record InstallLatestMod { instance_id: FEInstanceId, mod_source: LatestModSource }",
         "tarnel_app/api/instance/content_types.hpp"},
        {"record InstallMod { instance_id: FEInstanceId, mod_source: ModSource, install_deps: bool, "
         "replaces_mod: nullable<string> }", "tarnel_app/api/instance/content_types.hpp"},
        {"record InstanceDetails { id: FEInstanceId, name: string, favorite: bool, version: nullable<string>, "
         "modpack: nullable<ModpackInfo>, globalJavaArgs: bool, extraJavaArgs: nullable<string>, "
         "memory: nullable<MemoryRange>, gameResolution: nullable<GameResolution>, lastPlayed: nullable<string>, "
         "secondsPlayed: u32, modloaders: list<ModLoader>, javaOverride: nullable<FEJavaOverride>, "
         "requiredJavaProfile: nullable<string>, preLaunchHook: nullable<string>, postExitHook: nullable<string>, "
         "wrapperCommand: nullable<string>, notes: string, state: LaunchState, iconRevision: nullable<u32>, "
         "hasPackUpdate: bool }", "tarnel_app/api/instance/config_types.hpp"},
        {"union InstanceFolder external { Root, Data, Mods, Configs, Screenshots, Saves, Logs, CrashReports, "
         "ResourcePacks, TexturePacks, ShaderPacks }", "tarnel_app/api/instance/library_types.hpp"},
        {"record InstanceMod { instance_id: FEInstanceId, mod_id: string }",
         "tarnel_app/api/instance/content_types.hpp"},
        {"record InvalidImportEntry { name: string, reason: Translation }", "tarnel_app/api/instance/transfer.hpp"},
        {"union InvalidListInstance external { JsonMissing, JsonError(ConfigurationParseError), Other(string) }",
         "tarnel_app/managers/instance/InstanceManager.hpp"},
        {"union LatestModSource external { Curseforge(u32), Modrinth(string) }",
         "tarnel_app/api/instance/content_types.hpp"},
        {"union LaunchState adjacent(state, value) { inactive { failed_task: nullable<FETaskId> }, "
         "queued(FETaskId), preparing(FETaskId), running { start_time: string, log_id: i32 }, deleting }",
         "tarnel_app/api/instance/library_types.hpp"},
        {"union LibrarySortCriteria external { name, lastPlayed, mostPlayed, dateCreated }",
         "tarnel_app/api/instance/library_types.hpp"},
        {"record ListGroup { id: FEGroupId, name: string, library_position: nullable<i32> }",
         "tarnel_app/api/instance/library_types.hpp"},
        {"record ListInstance { id: FEInstanceId, group_id: FEGroupId, index: i32, "
         "library_position: nullable<i32>, name: string, favorite: bool, status: ListInstanceStatus, "
         "icon_revision: nullable<u32>, last_played: nullable<string>, date_created: string, date_updated: string, "
         "seconds_played: u32, locked: bool }", "tarnel_app/api/instance/library_types.hpp"},
        {"union ListInstanceStatus adjacent(status, value) { valid(ValidListInstance), "
         "invalid(InvalidListInstance) }", "tarnel_app/api/instance/library_types.hpp"},
        {"record MemoryRange { min_mb: u16, max_mb: u16 }", "tarnel_app/domain/InstanceInfo.hpp"},
        {"record Mod { id: string, filename: string, enabled: bool, addon_type: AddonType, "
         "metadata: nullable<ModFileMetadata>, curseforge: nullable<CurseForgeModMetadata>, "
         "modrinth: nullable<ModrinthModMetadata>, has_update: bool, is_duplicate: bool, file_size: f64 }",
         "tarnel_app/api/instance/content_types.hpp"},
        {"union ModChannel external { Alpha, Beta, Stable }", "tarnel_platforms/lib/ModChannel.hpp"},
        {"record ModChannelWithUsage { channel: ModChannel, allow_updates: bool }",
         "tarnel_platforms/lib/ModChannel.hpp"},
        {"record ModFileMetadata { id: string, modid: nullable<string>, name: nullable<string>, "
         "version: nullable<string>, description: nullable<string>, authors: nullable<string>, "
         "modloaders: list<FEInstanceModloaderType>, sha_1: string, sha_512: string, murmur_2: string, "
         "has_image: bool }", "tarnel_app/api/instance/content_types.hpp"},
        {"record ModLoader { type_: FEInstanceModloaderType, version: string }", "tarnel_app/api/shared/update_records.hpp"},
        {"union ModPlatform external { Curseforge, Modrinth }", "tarnel_app/domain/InstanceInfo.hpp"},
        {"union ModSource external { Curseforge(CurseforgeMod), Modrinth(ModrinthMod) }",
         "tarnel_app/api/instance/content_types.hpp"},
        {"record ModSources { channels: list<ModChannelWithUsage>, platform_blacklist: list<ModPlatform> }",
         "tarnel_app/domain/InstanceInfo.hpp"},
        {"union Modpack adjacent(type, value) { curseforge(CurseforgeModpack), modrinth(ModrinthModpack) }",
         "tarnel_app/api/instance/library_types.hpp"},
        {"record ModpackInfo { modpack: Modpack, locked: bool }", "tarnel_app/api/instance/config_types.hpp"},
        {"record ModrinthMod { project_id: string, version_id: string }", "tarnel_app/api/instance/content_types.hpp"},
        {"record ModrinthModMetadata { project_id: string, version_id: string, title: string, version: string, "
         "urlslug: string, description: string, authors: string, has_image: bool }",
         "tarnel_app/api/instance/content_types.hpp"},
        {"record ModrinthModpack { project_id: string, version_id: string }", "tarnel_app/domain/InstanceInfo.hpp"},
        {"record MoveGroup { group: FEGroupId, target: MoveGroupTarget }", "tarnel_app/api/instance/library_types.hpp"},
        {"union MoveGroupTarget external { BeforeGroup(FEGroupId), BeforeInstance(FEInstanceId), EndOfLibrary }",
         "tarnel_app/api/instance/library_types.hpp"},
        {"record MoveInstance { instance: FEInstanceId, target: MoveInstanceTarget }",
         "tarnel_app/api/instance/library_types.hpp"},
        {"union MoveInstanceTarget external { BeforeInstance(FEInstanceId), BeginningOfGroup(FEGroupId), "
         "EndOfGroup(FEGroupId), BeforeGroup(FEGroupId) }", "tarnel_app/api/instance/library_types.hpp"},
        {"record OpenInstanceFolder { instance_id: FEInstanceId, folder: InstanceFolder }",
         "tarnel_app/api/instance/library_types.hpp"},
        {"record OpenLogInFolder { instance_id: FEInstanceId, log_id: GameLogId }", "tarnel_app/api/instance/instance.hpp"},
        {"record RenameGroup { group: FEGroupId, name: string }", "tarnel_app/api/instance/library_types.hpp"},
        {"record SearchLogsQuery { log_id: i32, query: string, match_case: bool, match_whole_word: bool, "
         "use_regex: bool }", "tarnel_app/api/instance/instance.hpp"},
        {"union Set<T> external { Set(T) }", "tarnel_app/domain/Set.hpp"},
        {"record SetFavorite { instance: FEInstanceId, favorite: bool }", "tarnel_app/api/instance/library_types.hpp"},
        {"union ShaderLoaderKind external { Iris, Oculus, OptiFine }", "tarnel_app/managers/instance/ShaderLoader.hpp"},
        {"union ShaderRecommendation internal(kind) { LoaderPresent { loader: ShaderLoaderKind }, "
         "RecommendLoader { recommended: ShaderLoaderKind, modloader_type: ApiModLoaderType, mc_version: string, "
         "loader_modrinth_id: string }, RequiresModloader {} }", "tarnel_app/managers/instance/ShaderLoader.hpp"},
        {"record StandardVersion { release: string, modloaders: list<ModLoader> }",
         "tarnel_app/api/instance/config_types.hpp"},
        testing::translation_type(),
        {"record UpdateMod { instance_id: FEInstanceId, mod_id: string }", "tarnel_app/api/instance/content_types.hpp"},
        {"record ValidListInstance { mc_version: nullable<string>, modloader: nullable<FEInstanceModloaderType>, "
         "modloader_version: nullable<string>, modpack: nullable<Modpack>, state: LaunchState }",
         "tarnel_app/api/instance/library_types.hpp"},
    };
    // The module is mounted afresh here and shares nothing with the fixture, so this test needs
    // only TEST and not TEST_F. When an instance procedure changes its argument or result, update
    // its row in the first table, and also the second table if the change brings in a named type,
    // drops the last use of one or alters a shape.
    testing::expect_module_descriptions(mount(), procedures, types);
}

// Describes three procedures into one registry, with an overlap in the types they reach, and
// checks that the overlap adds nothing. Two kinds of repetition are covered: a type shared by
// different procedures, which is FETaskId, and a whole procedure described a second time, which is
// export.
TEST_F(InstanceTransferDescriptions, SharedTypesAreEnteredOnceWhateverTheOrder) {
    // The returned description is dropped on purpose, since only the effect on the registry
    // matters. By the shapes in the table above, export brings in five names: ExportArgs,
    // FEInstanceId, ExportTarget and ExportEntry from the argument, and FETaskId from the result.
    describe(ProcedureKind::Mutation, "instance.export");
    // This baseline has to be taken after the first export and before the import. Taken earlier it
    // would be empty, and taken later it would already contain ImportRequest, so the size check at
    // the end would fail either way.
    const auto after_export = types.names();
    // importInstance also returns FETaskId, which export has already entered, so this call meets a
    // known type through a different procedure. Its argument ImportRequest is new, but the fields
    // of that record are only a u32 and a nullable string, so it pulls in no further names.
    describe(ProcedureKind::Mutation, "instance.importInstance");
    // Repeating export after another procedure has been described makes the registry recognise
    // types that were entered before the latest one. A check that only remembered the most recent
    // entry, for instance, would pass without this line and fail with it.
    describe(ProcedureKind::Mutation, "instance.export");
    // Read again after the last describe() so that the list reflects all three calls. It is a
    // separate variable because the earlier list must stay as it was for the comparison of sizes.
    auto names = types.names();
    // The value must be exactly 1, which rules out two different faults at once: 0 would mean the
    // result type was never recorded, and 2 or more would mean that a later call entered it again.
    // All three calls return FETaskId, so it is the name with the most chances to be repeated.
    EXPECT_EQ(std::count(names.begin(), names.end(), "FETaskId"), 1);
    // ExportEntry refers to itself, as its entries field is map<string, nullable<ExportEntry>>.
    // Describing it therefore meets the same name again while its own fields are being worked
    // through, and the walk can only end if that inner use is taken as a reference to the type.
    // One entry after two exports covers both the recursion and the repeated call.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ExportEntry"), 1);
    // The size check covers the names that aren't counted one by one, such as ExportArgs and
    // ExportTarget. With the five names from export, the total must be 6 after the import and the
    // second export. If ImportRequest gains a field of a new named type, or importInstance returns
    // something else, the 1 has to change with it.
    EXPECT_EQ(names.size(), after_export.size() + 1);  // ImportRequest only
}

}  // namespace
}  // namespace tarnel::api::instance
