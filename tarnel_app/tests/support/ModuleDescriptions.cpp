/*
 * Compares what a procedure module says about itself with tables written by hand in a test.
 * Procedures are checked first, and describing them fills one type registry; the named types
 * gathered there are then matched by their text and ticked off, so that differences show up in
 * both directions. Failures are recorded without stopping, and one run therefore reports the
 * mismatches of the whole module. The long description of the translation union is kept here as a
 * table row that several module tests can share.
 */
#include "tarnel_app/tests/support/ModuleDescriptions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace tarnel::testing {

// The text is compared as a whole string, so a renamed key, a changed argument type or a different
// order of variants makes the lookup fail. No documentation lines are given, which means that the
// check expects the union to have none.
DescribedType translation_type() {
    return {"union Translation adjacent(translation, args) { InstanceTaskDeleting, "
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
            "tarnel_app/domain/Translation.hpp"};
}

void expect_module_descriptions(const rpc::RouterBuilder& module, const std::vector<DescribedProcedure>& procedures,
                                const std::vector<DescribedType>& types) {
    // Shared by all the procedures, because the type checks below look at everything they reached
    // together.
    rpc::TypeRegistry registry;
    // The loop over the table finds rows that the module lacks, but not procedures that the table
    // lacks; this count covers those. With 5 registered and 4 in the table, every row could pass
    // and only the count would differ.
    std::size_t registered = 0;
    for (auto kind : {rpc::ProcedureKind::Query, rpc::ProcedureKind::Mutation, rpc::ProcedureKind::Subscription})
        registered += module.store(kind).size();
    EXPECT_EQ(registered, procedures.size()) << "procedures registered against procedures in the table";
    for (const auto& p : procedures) {
        rpc::ProcedureDescription d;
        // On a miss there is no description to compare, so the argument and result checks are
        // skipped for this row.
        if (!module.describe(p.kind, p.key, registry, d)) {
            ADD_FAILURE() << p.key << ": not registered as this kind";
            continue;
        }
        EXPECT_EQ(rpc::to_string(d.argument), p.argument) << p.key << " argument";
        EXPECT_EQ(rpc::to_string(d.result), p.result) << p.key << " result";
    }
    EXPECT_EQ(registry.placeholders(), 0u);

    // Named types by their text; a text that two identities share would be two
    // types of one name and shape.
    std::map<std::string, const rpc::NamedType*> described;
    for (const rpc::NamedType* t : registry.types()) {
        // emplace keeps the first entry when the text is already present, so a duplicate is
        // reported here and the map still holds one type per text.
        const auto [it, fresh] = described.emplace(rpc::to_string(*t), t);
        EXPECT_TRUE(fresh) << "entered twice: " << it->first;
    }
    // A site reads file:line:column. For "a/B.hpp:12:8" the first group is "a/B.hpp"; line and
    // column are left out of the comparison, so moving a declaration within its file does not
    // break a table.
    const std::regex site(R"((.+):[0-9]+:[0-9]+)");
    for (const auto& expected : types) {
        auto it = described.find(expected.text);
        if (it == described.end()) {
            ADD_FAILURE() << "not described: " << expected.text;
            continue;
        }
        const rpc::NamedType& t = *it->second;
        std::smatch m;
        if (std::regex_match(t.site, m, site)) EXPECT_EQ(m[1].str(), expected.file) << t.name;
        else ADD_FAILURE() << t.name << ": declaration site \"" << t.site << "\"";
        EXPECT_EQ(t.comments, expected.comments) << t.name;
        // What is matched leaves the map, so the remainder is what the table does not know. A row
        // listed twice in the table fails the second time as not described.
        described.erase(it);
    }
    for (const auto& [text, t] : described) ADD_FAILURE() << "described beyond the table: " << text;
}

}  // namespace tarnel::testing
