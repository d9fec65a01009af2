/*
 * Holds the exported descriptions of five router modules against literal text, so that a changed
 * procedure signature or type layout fails a test. Each test writes down two lists, the procedures
 * with kind, input and result, and the named types with a header path, and hands both to
 * expect_module_descriptions together with the module's router. The types a procedure names must
 * appear in the second list, and so must the types that are reached only through their members.
 */
#include "tarnel_app/api/root/root.hpp"

#include <gtest/gtest.h>

#include "tarnel_app/api/mc/mc.hpp"
#include "tarnel_app/api/metrics/metrics.hpp"
#include "tarnel_app/api/systeminfo/systeminfo.hpp"
#include "tarnel_app/api/vtask/vtask.hpp"
#include "tarnel_app/tests/support/ModuleDescriptions.hpp"

namespace tarnel::api {
namespace {

using testing::DescribedProcedure;
using testing::DescribedType;
// Shorthands that keep each expected procedure on one row: kind, name, input, result.
constexpr auto Q = rpc::ProcedureKind::Query;
constexpr auto M = rpc::ProcedureKind::Mutation;

// The root procedures; the start-up stage of "fake" brings its twelve variants.
TEST(ModuleDescriptions, RootProcedures) {
    // Queries come first and mutations after them, by name within each kind. A procedure without
    // input or without a result has "null" in that place.
    const std::vector<DescribedProcedure> procedures = {
        {Q, "echo", "string", "string"},
        {Q, "fake", "null", "CoreModuleStatus"},
        {Q, "getAnnouncements", "null", "list<Announcement>"},
        {Q, "getAppVersion", "null", "string"},
        {M, "longRunning", "null", "bool"},
    };
    // No procedure names AnnouncementType; it is listed because a member of Announcement refers to
    // it. A member such as start_date is nullable but not optional, so its key is expected even
    // when there is no date.
    const std::vector<DescribedType> types = {
        {"record Announcement { title: string, content: string, type: AnnouncementType, "
         "version_req: nullable<string>, start_date: nullable<string>, end_date: nullable<string> }",
         "tarnel_app/managers/settings/Announcements.hpp"},
        {"union AnnouncementType external { info, warning, error }", "tarnel_app/managers/settings/Announcements.hpp"},
        {"union CoreModuleStatus external { VerifyingTermsAndPrivacy, LoadAndMigrate, LaunchBackgroundTasks, "
         "RefreshMSAuth, RequestingCode, PollingCode, McLogin, XboxAuth, MCEntitlements, McProfile, "
         "ExchangingVxlToken, AccountRefreshComplete }", "tarnel_app/managers/app/CoreModuleStatus.hpp"},
    };
    // mount_root fills a builder it is given, while the other modules return theirs from mount().
    // The lambda, called on the spot, turns the first form into the second.
    testing::expect_module_descriptions([] {
        rpc::RouterBuilder r;
        mount_root(r);
        return r;
    }(), procedures, types);
}

// The task procedures: a task's title is a translation, one variant per key with
// its arguments as a record; a failed task carries the error record.
TEST(ModuleDescriptions, VisualTaskProcedures) {
    // getTask may find nothing for an id, hence the nullable result, while getTasks answers with a
    // list.
    const std::vector<DescribedProcedure> procedures = {
        {Q, "getTask", "FETaskId", "nullable<FETask>"},
        {Q, "getTasks", "null", "list<FETask>"},
        {M, "dismissTask", "FETaskId", "null"},
    };
    // FETaskId is here for the inputs alone, since FETask holds its id as a plain i32. In
    // CauseSegment the mark in `code?` says that the key itself may be left out, apart from its
    // value being null. Progress is adjacent, so half done reads {"type":"Known","value":0.5},
    // whereas the external FESubtaskProgress puts the variant's name as the key, as in
    // {"item":{"current":1,"total":2}}.
    const std::vector<DescribedType> types = {
        {"record CauseSegment { display: string, debug: string, code?: nullable<string>, data?: nullable<json> }",
         "tarnel_app/error/FeError.hpp"},
        {"record FEDownloadProgress { downloaded: u32, total: u32 }", "tarnel_app/api/vtask/vtask.hpp"},
        {"record FEItemProgress { current: u32, total: u32 }", "tarnel_app/api/vtask/vtask.hpp"},
        {"record FESubtask { name: Translation, progress: FESubtaskProgress }", "tarnel_app/api/vtask/vtask.hpp"},
        {"union FESubtaskProgress external { download(FEDownloadProgress), item(FEItemProgress), opaque }",
         "tarnel_app/api/vtask/vtask.hpp"},
        {"record FETask { id: i32, name: Translation, progress: Progress, downloaded: u32, download_total: u32, "
         "active_subtasks: list<FESubtask> }", "tarnel_app/api/vtask/vtask.hpp"},
        {"tuple FETaskId (i32)", "tarnel_app/api/vtask/vtask.hpp"},
        {"record FeError { cause: list<CauseSegment>, backtrace: string }", "tarnel_app/error/FeError.hpp"},
        {"union Progress adjacent(type, value) { Indeterminate, Known(f32), Failed(FeError) }",
         "tarnel_app/api/vtask/vtask.hpp"},
        testing::translation_type(),
    };
    testing::expect_module_descriptions(vtask::mount(), procedures, types);
}

// The game-version procedures: the manifest's versions and the loader versions,
// two types of one name from the two version models.
TEST(ModuleDescriptions, GameVersionProcedures) {
    // All five results read list<Version>, so these rows alone can't tell which of the two version
    // models a procedure uses.
    const std::vector<DescribedProcedure> procedures = {
        {Q, "getFabricVersions", "null", "list<Version>"},
        {Q, "getForgeVersions", "null", "list<Version>"},
        {Q, "getMinecraftVersions", "null", "list<Version>"},
        {Q, "getNeoforgeVersions", "null", "list<Version>"},
        {Q, "getQuiltVersions", "null", "list<Version>"},
    };
    // The two Version rows differ in their members and in their header path. Merging them into one
    // entry by name would lose one of the models.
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
    // The event is an input here, so its types must be described although nothing returns them.
    const std::vector<DescribedProcedure> procedures = {
        {M, "sendEvent", "FEMetricsEvent", "null"},
    };
    // An event with data carries it under `data`, as in {"event_name":"page_view","data":"/home"};
    // changelog_viewed has no payload.
    const std::vector<DescribedType> types = {
        {"union FEMetricsEvent adjacent(event_name, data) { page_view(string), "
         "featured_modpack_installed(FeaturedModpackInstalled), changelog_viewed }", "tarnel_app/api/metrics/metrics.hpp"},
        {"record FeaturedModpackInstalled { campaign_id: string, item_id: string }",
         "tarnel_app/api/shared/update_records.hpp"},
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
    // Strings and null are built-in descriptions without a name of their own, so the expected list
    // of named types stays empty.
    const std::vector<DescribedType> types;
    testing::expect_module_descriptions(systeminfo::mount(), procedures, types);
}

}  // namespace
}  // namespace tarnel::api
