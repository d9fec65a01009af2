/*
 * Checks the translation messages that the service sends to the UI: their JSON form, their debug
 * text, and the agreement between the key names, the argument names and the texts the UI has. A
 * hand-kept table, kUiKeys, stands for the UI side and is built once before the tests run. Two
 * tests walk the key enum by number from 0 to kTranslationKeyCount, so they take in a newly
 * declared key without being edited. The type is only written, and the last test holds that
 * reading it back fails.
 */
#include "tarnel_app/domain/Translation.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string_view>
#include <vector>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::domain {
namespace {

// Pins the exact JSON text. A key without arguments has no "args" member at all, while a key with
// arguments writes them even when the value is empty, as the launch case with an empty name shows.
TEST(Translation, WireForm) {
    // Counts are written as bare numbers and texts in quotes. 4294967295 is the largest unsigned
    // 32-bit value; going through a signed type on the way out would turn it into -1.
    struct Case {
        Translation t;
        const char* json;
    } cases[] = {
        {Translation::of<TranslationKey::InstanceTaskDeleting>(), R"({"translation":"InstanceTaskDeleting"})"},
        {Translation::of<TranslationKey::CacheCleanup>(), R"({"translation":"CacheCleanup"})"},
        {Translation::instance_task_install_mod("Sodium", "Survival"),
         R"({"translation":"InstanceTaskInstallMod","args":{"mod_name":"Sodium","instance_name":"Survival"}})"},
        {Translation::instance_task_launch(""), R"({"translation":"InstanceTaskLaunch","args":{"name":""}})"},
        {Translation::cache_task_local("Pack"), R"({"translation":"CacheTaskLocal","args":{"instance_name":"Pack"}})"},
        {Translation::cache_progress_files(3, 10),
         R"({"translation":"CacheProgressFiles","args":{"current":3,"total":10}})"},
        {Translation::cache_status_active_count(4294967295u),
         R"({"translation":"CacheStatusActiveCount","args":{"count":4294967295}})"},
        {Translation::server_task_install_mod("Lithium", "SMP"),
         R"({"translation":"ServerTaskInstallMod","args":{"mod_name":"Lithium","server_name":"SMP"}})"},
    };
    for (const auto& c : cases) {
        // The text written directly and the text dumped from a JSON value must be the same byte
        // for byte. The order of members counts too: "translation" comes before "args", so a JSON
        // value that sorted its members by name would fail on the second line.
        EXPECT_EQ(serde::to_string(c.t), c.json);
        EXPECT_EQ(serde::to_json(c.t).dump(), c.json);
    }
}

// The keys the UI has texts for, with the arguments it places in them.
const std::map<std::string_view, std::vector<std::string_view>> kUiKeys = [] {
    // The views point at string literals, which live as long as the program, so the map can keep
    // them after this local array is gone.
    const std::string_view keys[] = {
        "InstanceTaskDeleting", "InstanceTaskLaunch", "InstanceTaskPrepare", "InstanceTaskLaunchRequestVersions",
        "InstanceTaskLaunchRequestModpack", "InstanceTaskLaunchDownloadModpack",
        "InstanceTaskLaunchDownloadModpackFiles", "InstanceTaskLaunchExtractModpackFiles",
        "InstanceTaskLaunchRequestAddonMetadata", "InstanceTaskLaunchApplyStagedPatches",
        "InstanceTaskLaunchDownloadJava", "InstanceTaskLaunchExtractJava", "InstanceTaskRequestModloaderInfo",
        "InstanceTaskRequestMinecraftFiles", "InstanceTaskLaunchCheckingFiles", "InstanceTaskLaunchDownloadFiles",
        "InstanceTaskGeneratingPackInfo", "InstanceTaskFillCache", "InstanceTaskLaunchExtractNatives",
        "InstanceTaskReconstructAssets", "InstanceTaskLaunchRunForgeProcessors",
        "InstanceTaskLaunchRunNeoforgeProcessors", "InstanceTaskInstallMod", "InstanceTaskInstallModDownloadFile",
        "ServerTaskInstall", "ServerTaskInstallFromModpack", "ServerTaskDownloadServerPack",
        "ServerTaskExtractServerPack", "ServerTaskDownloadModpackFiles", "ServerTaskExtractModpackOverrides",
        "ServerTaskDownloadServerJar", "ServerTaskInstallModloader", "ServerTaskInstallMod",
        "ServerTaskInstallModDownloadFile", "FinalizingImport", "InstanceImportLegacyBadConfigFile",
        "InstanceImportCfZipMalformed", "InstanceImportCfZipMissingManifest", "InstanceImportCfZipMalformedManifest",
        "InstanceImportCfZipNotMinecraftModpack", "InstanceImportMrpackMalformed",
        "InstanceImportMrpackMissingManifest", "InstanceImportMrpackMalformedManifest",
        "InstanceImportVxlpackMalformed", "InstanceImportVxlpackMissingManifest",
        "InstanceImportVxlpackMalformedManifest", "InstanceExport", "InstanceExportCreatingBundle",
        "InstanceExportCalculateSize", "InstanceExportScanningMods", "InstanceImportShareCode", "CacheTaskLocal",
        "CacheTaskCurseForge", "CacheTaskModrinth", "CacheSubtaskScanningFiles", "CacheSubtaskQueryingPlatform",
        "CacheSubtaskDownloadingImages", "CacheSubtaskFinalizingCache", "CacheStatusTitle", "CacheStatusNoActiveTasks",
        "CacheStatusIdle", "CacheStatusRunning", "CacheStatusFailed", "CacheStatusActiveTasks",
        "CacheStatusActiveCount", "CacheStatusOperationsInfo", "CacheErrorGeneric", "CacheSubtaskScanningDirectories",
        "CacheSubtaskQueryingPlatformDatabase", "CacheSubtaskDownloadingThumbnails", "CacheSubtaskProcessingFiles",
        "CacheProgressDirectories", "CacheProgressFiles", "CacheCleanup",
    };
    std::map<std::string_view, std::vector<std::string_view>> out;
    // Indexing inserts the key with an empty list, which is how a key without arguments is
    // recorded. The lines below then replace the list for the keys that have some.
    for (auto key : keys) out[key];
    // Assignments run from right to left, so both keys get the same list. Indexing also creates a
    // key that does not exist: a name misspelt here becomes an extra entry, and the real key keeps
    // its empty list until the argument comparison below reports it.
    out["InstanceTaskLaunch"] = out["InstanceTaskPrepare"] = {"name"};
    out["InstanceTaskInstallMod"] = {"mod_name", "instance_name"};
    out["ServerTaskInstall"] = out["ServerTaskInstallFromModpack"] = out["ServerTaskDownloadServerPack"] = {"server_name"};
    out["ServerTaskInstallMod"] = {"mod_name", "server_name"};
    out["CacheTaskLocal"] = out["CacheTaskCurseForge"] = out["CacheTaskModrinth"] = {"instance_name"};
    out["CacheSubtaskQueryingPlatform"] = out["CacheSubtaskQueryingPlatformDatabase"] = {"platform"};
    out["CacheStatusActiveTasks"] = out["CacheStatusActiveCount"] = {"count"};
    out["CacheProgressDirectories"] = out["CacheProgressFiles"] = {"current", "total"};
    return out;
}();

// Every key the service declares, so every one it can send, is one the UI
// has a text for, with the same arguments.
TEST(Translation, EveryKeyTheServiceCanSendHasATextInTheUi) {
    // Only the direction from service to UI is checked. A key that stands in the UI table but is
    // not declared by the service goes unnoticed here.
    for (std::size_t i = 0; i < kTranslationKeyCount; ++i) {
        // The cast relies on the enumerators being numbered from 0 without gaps.
        const auto key = static_cast<TranslationKey>(i);
        const auto known = kUiKeys.find(key_name(key));
        // This has to stop the test, because the next line reads through the iterator, and the end
        // iterator must not be dereferenced.
        ASSERT_NE(known, kUiKeys.end()) << key_name(key) << " has no text in the UI";
        // Lists are compared element by element, so the order of the argument names counts as well
        // as their spelling.
        EXPECT_EQ(arg_names(key), known->second) << key_name(key);
    }
}

// Compares two sources of the argument count, the list of names and arg_count(), for the whole
// enum, so that a change to one without the other shows up.
TEST(Translation, KeyTableAgreesWithArgumentTable) {
    std::size_t with_args = 0;
    for (std::size_t i = 0; i < kTranslationKeyCount; ++i) {
        auto key = static_cast<TranslationKey>(i);
        EXPECT_EQ(arg_names(key).size(), arg_count(key)) << key_name(key);
        EXPECT_FALSE(key_name(key).empty());
        // The comparison adds 1 for a key with arguments and 0 for one without, however many
        // arguments it has.
        with_args += arg_count(key) > 0;
    }
    // The same total follows from the UI table: 2 keys with name, 1 instance and 1 server mod
    // install, 3 with only server_name, 3 with only instance_name, 2 with platform, 2 with count
    // and 2 with current and total make 16. Giving arguments to a further key means raising this
    // number.
    EXPECT_EQ(with_args, 16u);
    // A name that is merely not empty could still belong to a neighbouring key. These two fixed
    // pairs would show a name table that has slipped against the enum.
    EXPECT_EQ(key_name(TranslationKey::FinalizingImport), "FinalizingImport");
    EXPECT_EQ(key_name(TranslationKey::CacheSubtaskQueryingPlatformDatabase), "CacheSubtaskQueryingPlatformDatabase");
}

TEST(Translation, DebugTextAndNoReader) {
    // Texts are quoted and a quote inside them is escaped, so a"b appears as a\"b. Numbers stand
    // bare, and a key without arguments is its name alone, without braces.
    EXPECT_EQ(Translation::instance_task_install_mod("a\"b", "c").debug_text(),
              R"(InstanceTaskInstallMod { mod_name: "a\"b", instance_name: "c" })");
    EXPECT_EQ(Translation::cache_progress_directories(1, 2).debug_text(), "CacheProgressDirectories { current: 1, total: 2 }");
    EXPECT_EQ(Translation::of<TranslationKey::InstanceExport>().debug_text(), "InstanceExport");
    // The input is the very text that such a message is written as, yet reading it must fail: the
    // type has an output form only.
    EXPECT_FALSE(serde::from_str<Translation>(R"({"translation":"InstanceExport"})").ok());
}

}  // namespace
}  // namespace tarnel::domain
