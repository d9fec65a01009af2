/*
 * Checks the import, export and share procedures of the instance module through a router, key by
 * key. The main test describes a table of procedures, which fills the fixture's type registry
 * along the way, and then compares the registry with a second table of named shapes in both
 * directions. A further test repeats procedures to show that shared types stay single entries. The
 * describe calls must come before the registry is read, because nothing else fills it.
 */
#include "tarnel_app/api/instance.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tarnel_app/api/router/TypeDescription.hpp"

namespace tarnel::api::instance {
namespace {

using rpc::ProcedureKind;

// GoogleTest creates this fixture anew for each test, so the registry begins empty and the exact
// comparisons below depend only on the calls made in the same test.
struct InstanceTransferDescriptions : ::testing::Test {
    rpc::RouterBuilder router = [] {
        rpc::RouterBuilder r;
        // Merging adds "instance." in front of the module's own keys, so the tables and calls
        // below spell keys out in full.
        r.merge("instance.", mount());
        return r;
    }();
    rpc::TypeRegistry types;

    // Returns the description and, as a side effect, adds the types it reaches to the registry. A
    // failed lookup is reported without stopping, since a fatal assertion can't be used in a
    // function with a return value; the text comparisons that follow may then fail too.
    rpc::ProcedureDescription describe(ProcedureKind kind, const std::string& key) {
        rpc::ProcedureDescription d;
        EXPECT_TRUE(router.describe(kind, key, types, d)) << key << ": registered without a description";
        return d;
    }
};

// Adding a procedure to the first table usually means adding its types to the second, or the
// closing check on leftover names fails.
TEST_F(InstanceTransferDescriptions, ImportExportAndShareProceduresDescribeArgumentAndResult) {
    const auto Q = ProcedureKind::Query;
    const auto M = ProcedureKind::Mutation;
    struct Case {
        ProcedureKind kind;
        std::string key, argument, result;
    } cases[] = {
        {Q, "instance.getImportableEntities", "null", "list<ImportEntityStatus>"},
        {Q, "instance.getImportEntityDefaultPath", "ImportEntity", "nullable<string>"},
        {M, "instance.setImportScanTarget", "tuple<ImportEntity, string>", "null"},
        {M, "instance.cancelImportScan", "null", "null"},
        {Q, "instance.getImportScanStatus", "null", "FullImportScanStatus"},
        {M, "instance.importInstance", "ImportRequest", "FETaskId"},
        {Q, "instance.explore", "ExploreQuery", "list<ExploreEntry>"},
        {M, "instance.export", "ExportArgs", "FETaskId"},
        {Q, "instance.waitForShareInstance", "FEWaitForShareInstanceArgs", "FEWaitForInstanceShareResponse"},
        {Q, "instance.getSharePreview", "string", "FESharePreview"},
        {Q, "instance.validateShareCode", "string", "bool"},
        {Q, "instance.getUserShares", "FEGetUserSharesArgs", "FEPaginatedShares"},
        {Q, "instance.getUserQuota", "null", "FEQuotaInfo"},
        {M, "instance.deleteShare", "string", "null"},
        {M, "instance.updateShare", "FEUpdateShareArgs", "null"},
        {M, "instance.reportShare", "FEReportShareArgs", "null"},
        {M, "instance.regenerateShareCode", "string", "FERegenerateShareCodeResponse"},
    };
    // This loop has two jobs: it compares each signature and it fills the registry for the checks
    // after it. A removed row can therefore also make a type in the second table go missing.
    for (const auto& c : cases) {
        auto d = describe(c.kind, c.key);
        // Only the outer type is compared here. For getImportScanStatus that is just
        // "FullImportScanStatus"; its inner ImportScanStatus, ImportEntry and the rest are checked
        // through the registry.
        EXPECT_EQ(rpc::to_string(d.argument), c.argument) << c.key;
        EXPECT_EQ(rpc::to_string(d.result), c.result) << c.key;
    }

    // Every named type these descriptions reach, once each.
    struct Named {
        // The name is the lookup key, and the shape is the complete rendered text, so field order,
        // a question mark on an optional field and integer widths all count.
        std::string name, shape;
    } named[] = {
        {"ImportEntityStatus",
         "record ImportEntityStatus { entity: ImportEntity, supported: bool, selection_type: ImportEntitySelectionType }"},
        {"ImportEntity",
         "union ImportEntity external { LegacyVexlar, MRPack, Modrinth, CurseForgeZip, CurseForge, ATLauncher, Technic, "
         "FTB, MultiMC, PrismLauncher, VXLPack }"},
        {"ImportEntitySelectionType", "union ImportEntitySelectionType external { file, directory }"},
        {"FullImportScanStatus", "record FullImportScanStatus { scanning: bool, status: ImportScanStatus }"},
        {"ImportScanStatus",
         "union ImportScanStatus external { NoResults, SingleResult(ImportEntry), MultiResult(list<ImportEntry>) }"},
        {"ImportEntry", "union ImportEntry external { Valid(ImportableInstance), Invalid(InvalidImportEntry) }"},
        {"ImportableInstance", "record ImportableInstance { filename: string, instance_name: string }"},
        {"InvalidImportEntry", "record InvalidImportEntry { name: string, reason: Translation }"},
        {"ImportRequest", "record ImportRequest { index: u32, name: nullable<string> }"},
        {"FETaskId", "tuple FETaskId (i32)"},
        {"FEInstanceId", "tuple FEInstanceId (i32)"},
        {"ExploreQuery", "record ExploreQuery { instance_id: FEInstanceId, path: list<string> }"},
        {"ExploreEntry", "record ExploreEntry { name: string, type: ExploreEntryType }"},
        {"ExploreEntryType", "union ExploreEntryType external { File { size: u32 }, Directory }"},
        {"ExportArgs",
         "record ExportArgs { instance_id: FEInstanceId, target: ExportTarget, save_path: string, "
         "self_contained_addons_bundling: bool, filter: ExportEntry, version: string }"},
        {"ExportTarget", "union ExportTarget external { Curseforge, Modrinth, Vexlar }"},
        {"ExportEntry", "record ExportEntry { entries: map<string, nullable<ExportEntry>> }"},
        {"FEWaitForShareInstanceArgs", "record FEWaitForShareInstanceArgs { fileKey: string, instanceId?: nullable<i32> }"},
        {"FEWaitForInstanceShareResponse", "record FEWaitForInstanceShareResponse { share_code: string, expires_at: string }"},
        {"FESharePreview",
         "record FESharePreview { shareCode: string, title: nullable<string>, minecraftVersion: nullable<string>, "
         "modloaderType: nullable<string>, modloaderVersion: nullable<string>, mods: list<FESharedMod>, "
         "sizeKilobytes: i32, backgroundUrl: nullable<string>, expiresAt: string, downloadCount: i32, "
         "maxDownloads: nullable<i32>, sharerDisplayName: string, sharerFriendCode: string }"},
        {"FESharedMod",
         "record FESharedMod { name: string, curseforgeProjectId: nullable<i32>, curseforgeFileId: nullable<i32>, "
         "curseforgeSlug: nullable<string>, modrinthProjectId: nullable<string>, modrinthVersionId: nullable<string>, "
         "modrinthSlug: nullable<string> }"},
        {"FEGetUserSharesArgs", "record FEGetUserSharesArgs { limit: nullable<i32>, offset: nullable<i32> }"},
        // Counts, bounds and kilobytes at the full width the service sends.
        {"FEPaginatedShares",
         "record FEPaginatedShares { items: list<FEShareInfo>, totalCount: i64, limit: i64, offset: i64 }"},
        {"FEShareInfo",
         "record FEShareInfo { shareCode: string, title: nullable<string>, downloadCount: i32, "
         "maxDownloads: nullable<i32>, expiresAt: string, sizeKilobytes: i32, createdAt: string, isExpired: bool }"},
        {"FEQuotaInfo", "record FEQuotaInfo { usedKilobytes: i64, totalKilobytes: i64 }"},
        {"FEUpdateShareArgs",
         "record FEUpdateShareArgs { shareCode: string, title?: nullable<string>, "
         "maxDownloads?: nullable<nullable<i32>> }"},
        {"FEReportShareArgs", "record FEReportShareArgs { shareCode: string, reportType: string, reason?: nullable<string> }"},
        {"FERegenerateShareCodeResponse", "record FERegenerateShareCodeResponse { newShareCode: string }"},
    };
    const auto names = types.names();
    for (const auto& n : named) {
        // Exactly one entry is required: 0 means that no described procedure reached the type, 2
        // that it was entered twice.
        EXPECT_EQ(std::count(names.begin(), names.end(), n.name), 1) << n.name;
        const rpc::NamedType* t = types.find(n.name);
        // Fatal, unlike the checks around it, because the next line dereferences the pointer.
        ASSERT_NE(t, nullptr) << n.name;
        EXPECT_EQ(rpc::to_string(*t), n.shape);
    }
    // The translation of an invalid entry and its argument are the only types beyond the table.
    std::vector<std::string> extra;
    // The loop above finds table rows that the registry lacks; this one finds registry names that
    // the table lacks. Together they make the match exact.
    for (const auto& name : names) {
        if (std::none_of(std::begin(named), std::end(named), [&](const Named& n) { return n.name == name; }))
            extra.push_back(name);
    }
    // Sorting makes the comparison independent of the order in which the registry lists its names.
    std::sort(extra.begin(), extra.end());
    // Both names come in through InvalidImportEntry, whose reason field is a Translation.
    EXPECT_EQ(extra, (std::vector<std::string>{"Translation", "TranslationArg"}));
}

// Describes export, then importInstance, then export again, so that types are met both across
// procedures and on a plain repeat.
TEST_F(InstanceTransferDescriptions, SharedTypesAreEnteredOnceWhateverTheOrder) {
    describe(ProcedureKind::Mutation, "instance.export");
    // Must be read before importInstance is described, as it is the baseline for the growth of
    // one.
    const auto after_export = types.names();
    describe(ProcedureKind::Mutation, "instance.importInstance");
    describe(ProcedureKind::Mutation, "instance.export");
    auto names = types.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "FETaskId"), 1);
    // The type contains itself through its entries map, so a single entry also shows that the
    // recursion isn't recorded again.
    EXPECT_EQ(std::count(names.begin(), names.end(), "ExportEntry"), 1);
    // FETaskId is shared by both procedures, so five names after export become six.
    EXPECT_EQ(names.size(), after_export.size() + 1);  // ImportRequest only
}

}  // namespace
}  // namespace tarnel::api::instance
