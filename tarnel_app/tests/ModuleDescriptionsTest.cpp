#include "tarnel_app/api/root.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/api/mc.hpp"
#include "tarnel_app/api/metrics.hpp"
#include "tarnel_app/api/systeminfo.hpp"
#include "tarnel_app/api/vtask.hpp"
#include "tarnel_app/tests/support/ModuleDescriptions.hpp"

namespace tarnel::api {
namespace {

using testing::DescribedProcedure;
using testing::DescribedType;
constexpr auto Q = rpc::ProcedureKind::Query;
constexpr auto M = rpc::ProcedureKind::Mutation;

// The root procedures; the start-up stage of "fake" brings its twelve variants.
TEST(ModuleDescriptions, RootProcedures) {
    const std::vector<DescribedProcedure> procedures = {
        {Q, "echo", "string", "string"},
        {Q, "fake", "null", "CoreModuleStatus"},
        {Q, "getAnnouncements", "null", "list<Announcement>"},
        {Q, "getAppVersion", "null", "string"},
        {M, "longRunning", "null", "bool"},
    };
    const std::vector<DescribedType> types = {
        {"record Announcement { title: string, content: string, type: AnnouncementType, "
         "version_req: nullable<string>, start_date: nullable<string>, end_date: nullable<string> }",
         "tarnel_app/api/announcements.hpp"},
        {"union AnnouncementType external { info, warning, error }", "tarnel_app/api/announcements.hpp"},
        {"union CoreModuleStatus external { VerifyingTermsAndPrivacy, LoadAndMigrate, LaunchBackgroundTasks, "
         "RefreshMSAuth, RequestingCode, PollingCode, McLogin, XboxAuth, MCEntitlements, McProfile, "
         "ExchangingVxlToken, AccountRefreshComplete }", "tarnel_app/managers/app/CoreModuleStatus.hpp"},
    };
    testing::expect_module_descriptions([] {
        rpc::RouterBuilder r;
        mount_root(r);
        return r;
    }(), procedures, types);
}

// The task procedures: a task's title is a translation, one variant per key with
// its arguments as a record; a failed task carries the error record.
TEST(ModuleDescriptions, VisualTaskProcedures) {
    const std::vector<DescribedProcedure> procedures = {
        {Q, "getTask", "FETaskId", "nullable<FETask>"},
        {Q, "getTasks", "null", "list<FETask>"},
        {M, "dismissTask", "FETaskId", "null"},
    };
    const std::vector<DescribedType> types = {
        {"record CauseSegment { display: string, debug: string, code?: nullable<string>, data?: nullable<json> }",
         "tarnel_app/error/FeError.hpp"},
        {"record FEDownloadProgress { downloaded: u32, total: u32 }", "tarnel_app/api/vtask.hpp"},
        {"record FEItemProgress { current: u32, total: u32 }", "tarnel_app/api/vtask.hpp"},
        {"record FESubtask { name: Translation, progress: FESubtaskProgress }", "tarnel_app/api/vtask.hpp"},
        {"union FESubtaskProgress external { download(FEDownloadProgress), item(FEItemProgress), opaque }",
         "tarnel_app/api/vtask.hpp"},
        {"record FETask { id: i32, name: Translation, progress: Progress, downloaded: u32, download_total: u32, "
         "active_subtasks: list<FESubtask> }", "tarnel_app/api/vtask.hpp"},
        {"tuple FETaskId (i32)", "tarnel_app/api/vtask.hpp"},
        {"record FeError { cause: list<CauseSegment>, backtrace: string }", "tarnel_app/error/FeError.hpp"},
        {"union Progress adjacent(type, value) { Indeterminate, Known(f32), Failed(FeError) }",
         "tarnel_app/api/vtask.hpp"},
        {"union Translation adjacent(translation, args) { InstanceTaskDeleting, "
         "InstanceTaskLaunch { name: string }, InstanceTaskPrepare { name: string }, "
         "InstanceTaskLaunchRequestVersions, InstanceTaskLaunchRequestModpack, InstanceTaskLaunchDownloadModpack, "
         "InstanceTaskLaunchDownloadModpackFiles, InstanceTaskLaunchExtractModpackFiles, "
         "InstanceTaskLaunchRequestAddonMetadata, InstanceTaskLaunchApplyStagedPatches, "
         "InstanceTaskLaunchDownloadJava, InstanceTaskLaunchExtractJava, InstanceTaskRequestModloaderInfo, "
         "InstanceTaskRequestMinecraftFiles, InstanceTaskLaunchCheckingFiles, InstanceTaskLaunchDownloadFiles, "
         "InstanceTaskGeneratingPackInfo, InstanceTaskFillCache, InstanceTaskLaunchExtractNatives, "
         "InstanceTaskReconstructAssets, InstanceTaskLaunchRunForgeProcessors, "
         "InstanceTaskLaunchRunNeoforgeProcessors, InstanceTaskInstallMod { mod_name: string, "
         "instance_name: string }, InstanceTaskInstallModDownloadFile, ServerTaskInstall { server_name: string }, "
         "ServerTaskInstallFromModpack { server_name: string }, "
         "ServerTaskDownloadServerPack { server_name: string }, ServerTaskExtractServerPack, "
         "ServerTaskDownloadModpackFiles, ServerTaskExtractModpackOverrides, ServerTaskDownloadServerJar, "
         "ServerTaskInstallModloader, ServerTaskInstallMod { mod_name: string, server_name: string }, "
         "ServerTaskInstallModDownloadFile, FinalizingImport, InstanceImportLegacyBadConfigFile, "
         "InstanceImportCfZipMalformed, InstanceImportCfZipMissingManifest, InstanceImportCfZipMalformedManifest, "
         "InstanceImportCfZipNotMinecraftModpack, InstanceImportMrpackMalformed, "
         "InstanceImportMrpackMissingManifest, InstanceImportMrpackMalformedManifest, "
         "InstanceImportVxlpackMalformed, InstanceImportVxlpackMissingManifest, "
         "InstanceImportVxlpackMalformedManifest, InstanceExport, InstanceExportCreatingBundle, "
         "InstanceExportCalculateSize, InstanceExportScanningMods, InstanceImportShareCode, "
         "CacheTaskLocal { instance_name: string }, CacheTaskCurseForge { instance_name: string }, "
         "CacheTaskModrinth { instance_name: string }, CacheSubtaskScanningFiles, "
         "CacheSubtaskQueryingPlatform { platform: string }, CacheSubtaskDownloadingImages, "
         "CacheSubtaskFinalizingCache, CacheStatusTitle, CacheStatusNoActiveTasks, CacheStatusIdle, "
         "CacheStatusRunning, CacheStatusFailed, CacheStatusActiveTasks { count: u32 }, "
         "CacheStatusActiveCount { count: u32 }, CacheStatusOperationsInfo, CacheErrorGeneric, "
         "CacheSubtaskScanningDirectories, CacheSubtaskQueryingPlatformDatabase { platform: string }, "
         "CacheSubtaskDownloadingThumbnails, CacheSubtaskProcessingFiles, CacheProgressDirectories { current: u32, "
         "total: u32 }, CacheProgressFiles { current: u32, total: u32 }, CacheCleanup }",
         "tarnel_app/domain/Translation.hpp"},
    };
    testing::expect_module_descriptions(vtask::mount(), procedures, types);
}

// The game-version procedures: the manifest's versions and the loader versions,
// two types of one name from the two version models.
TEST(ModuleDescriptions, GameVersionProcedures) {
    const std::vector<DescribedProcedure> procedures = {
        {Q, "getFabricVersions", "null", "list<Version>"},
        {Q, "getForgeVersions", "null", "list<Version>"},
        {Q, "getMinecraftVersions", "null", "list<Version>"},
        {Q, "getNeoforgeVersions", "null", "list<Version>"},
        {Q, "getQuiltVersions", "null", "list<Version>"},
    };
    const std::vector<DescribedType> types = {
        {"record LoaderVersion { id: string, url: string, stable: bool }", "pelmora/modded/PartialVersionInfo.hpp"},
        {"record Version { id: string, stable: bool, loaders: list<LoaderVersion> }",
         "pelmora/modded/PartialVersionInfo.hpp"},
        {"record Version { id: string, type: VersionType, url: string, time: string, releaseTime: string, sha1: string, "
         "complianceLevel?: u32, originalSha1: nullable<string>, assetsIndexUrl: nullable<string>, "
         "assetsIndexSha1: nullable<string>, javaProfile: nullable<string> }",
         "pelmora/minecraft/VersionInfo.hpp"},
        {"union VersionType external { release, snapshot, old_alpha, old_beta }", "pelmora/minecraft/Types.hpp"},
    };
    testing::expect_module_descriptions(mc::mount(), procedures, types);
}

// The metrics event, adjacently tagged by its name.
TEST(ModuleDescriptions, MetricsProcedures) {
    const std::vector<DescribedProcedure> procedures = {
        {M, "sendEvent", "FEMetricsEvent", "null"},
    };
    const std::vector<DescribedType> types = {
        {"union FEMetricsEvent adjacent(event_name, data) { page_view(string), "
         "featured_modpack_installed(FeaturedModpackInstalled), changelog_viewed }", "tarnel_app/api/metrics.hpp"},
        {"record FeaturedModpackInstalled { campaign_id: string, item_id: string }",
         "tarnel_app/api/update_records.hpp"},
    };
    testing::expect_module_descriptions(metrics::mount(), procedures, types);
}

// The memory figures travel as texts.
TEST(ModuleDescriptions, SystemInfoProcedures) {
    const std::vector<DescribedProcedure> procedures = {
        {Q, "getAvailableRAM", "null", "string"},
        {Q, "getTotalRAM", "null", "string"},
        {Q, "getUsedRAM", "null", "string"},
    };
    const std::vector<DescribedType> types;
    testing::expect_module_descriptions(systeminfo::mount(), procedures, types);
}

}  // namespace
}  // namespace tarnel::api
