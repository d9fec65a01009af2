#pragma once
// Translation keys: the service labels tasks, subtasks and refused import
// entries with a key (and named arguments) that the UI turns into text.
// Written as {"translation": key} or {"translation": key, "args": {...}}; never
// read as input (only a test of what is written reads it back).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tarnel_core/Json.hpp"
#include "tarnel_core/serde/Config.hpp"

namespace tarnel::domain {

// In declaration order; the order is part of the UI's bindings.
enum class TranslationKey : std::uint8_t {
    InstanceTaskDeleting,
    InstanceTaskLaunch,
    InstanceTaskPrepare,
    InstanceTaskLaunchRequestVersions,
    InstanceTaskLaunchRequestModpack,
    InstanceTaskLaunchDownloadModpack,
    InstanceTaskLaunchDownloadModpackFiles,
    InstanceTaskLaunchExtractModpackFiles,
    InstanceTaskLaunchRequestAddonMetadata,
    InstanceTaskLaunchApplyStagedPatches,
    InstanceTaskLaunchDownloadJava,
    InstanceTaskLaunchExtractJava,
    InstanceTaskRequestModloaderInfo,
    InstanceTaskRequestMinecraftFiles,
    InstanceTaskLaunchCheckingFiles,
    InstanceTaskLaunchDownloadFiles,
    InstanceTaskGeneratingPackInfo,
    InstanceTaskFillCache,
    InstanceTaskLaunchExtractNatives,
    InstanceTaskReconstructAssets,
    InstanceTaskLaunchRunForgeProcessors,
    InstanceTaskLaunchRunNeoforgeProcessors,
    InstanceTaskInstallMod,
    InstanceTaskInstallModDownloadFile,
    ServerTaskInstall,
    ServerTaskInstallFromModpack,
    ServerTaskDownloadServerPack,
    ServerTaskExtractServerPack,
    ServerTaskDownloadModpackFiles,
    ServerTaskExtractModpackOverrides,
    ServerTaskDownloadServerJar,
    ServerTaskInstallModloader,
    ServerTaskInstallMod,
    ServerTaskInstallModDownloadFile,
    FinalizingImport,
    InstanceImportLegacyBadConfigFile,
    InstanceImportCfZipMalformed,
    InstanceImportCfZipMissingManifest,
    InstanceImportCfZipMalformedManifest,
    InstanceImportCfZipNotMinecraftModpack,
    InstanceImportMrpackMalformed,
    InstanceImportMrpackMissingManifest,
    InstanceImportMrpackMalformedManifest,
    InstanceImportVxlpackMalformed,
    InstanceImportVxlpackMissingManifest,
    InstanceImportVxlpackMalformedManifest,
    InstanceExport,
    InstanceExportCreatingBundle,
    InstanceExportCalculateSize,
    InstanceExportScanningMods,
    InstanceImportShareCode,
    CacheTaskLocal,
    CacheTaskCurseForge,
    CacheTaskModrinth,
    CacheSubtaskScanningFiles,
    CacheSubtaskQueryingPlatform,
    CacheSubtaskDownloadingImages,
    CacheSubtaskFinalizingCache,
    CacheStatusTitle,
    CacheStatusNoActiveTasks,
    CacheStatusIdle,
    CacheStatusRunning,
    CacheStatusFailed,
    CacheStatusActiveTasks,
    CacheStatusActiveCount,
    CacheStatusOperationsInfo,
    CacheErrorGeneric,
    CacheSubtaskScanningDirectories,
    CacheSubtaskQueryingPlatformDatabase,
    CacheSubtaskDownloadingThumbnails,
    CacheSubtaskProcessingFiles,
    CacheProgressDirectories,
    CacheProgressFiles,
    CacheCleanup,
};

inline constexpr std::size_t kTranslationKeyCount = 74;

// The key as written on the wire ("InstanceTaskLaunch").
std::string_view key_name(TranslationKey key);

// Names of the key's arguments, in order (empty for most keys).
std::vector<std::string_view> arg_names(TranslationKey key);

// Whether the key's arguments are counts (unsigned 32-bit) rather than texts;
// no key mixes the two.
bool counts_args(TranslationKey key);

constexpr std::size_t arg_count(TranslationKey key) {
    using K = TranslationKey;
    switch (key) {
        case K::InstanceTaskLaunch:
        case K::InstanceTaskPrepare:
        case K::ServerTaskInstall:
        case K::ServerTaskInstallFromModpack:
        case K::ServerTaskDownloadServerPack:
        case K::CacheTaskLocal:
        case K::CacheTaskCurseForge:
        case K::CacheTaskModrinth:
        case K::CacheSubtaskQueryingPlatform:
        case K::CacheStatusActiveTasks:
        case K::CacheStatusActiveCount:
        case K::CacheSubtaskQueryingPlatformDatabase: return 1;
        case K::InstanceTaskInstallMod:
        case K::ServerTaskInstallMod:
        case K::CacheProgressDirectories:
        case K::CacheProgressFiles: return 2;
        default: return 0;
    }
}

class Translation {
public:
    using Arg = std::variant<std::string, std::uint32_t>;

    // InstanceTaskDeleting (an empty record, only for containers that need one).
    Translation() = default;

    // A key without arguments: Translation::of<TranslationKey::CacheCleanup>().
    template <TranslationKey K>
    static Translation of() {
        static_assert(arg_count(K) == 0, "this key takes arguments: use its named constructor");
        return Translation(K, {});
    }

    // The keys with arguments, argument names as on the wire.
    static Translation instance_task_launch(std::string name);
    static Translation instance_task_prepare(std::string name);
    static Translation instance_task_install_mod(std::string mod_name, std::string instance_name);
    static Translation server_task_install(std::string server_name);
    static Translation server_task_install_from_modpack(std::string server_name);
    static Translation server_task_download_server_pack(std::string server_name);
    static Translation server_task_install_mod(std::string mod_name, std::string server_name);
    static Translation cache_task_local(std::string instance_name);
    static Translation cache_task_curse_forge(std::string instance_name);
    static Translation cache_task_modrinth(std::string instance_name);
    static Translation cache_subtask_querying_platform(std::string platform);
    static Translation cache_status_active_tasks(std::uint32_t count);
    static Translation cache_status_active_count(std::uint32_t count);
    static Translation cache_subtask_querying_platform_database(std::string platform);
    static Translation cache_progress_directories(std::uint32_t current, std::uint32_t total);
    static Translation cache_progress_files(std::uint32_t current, std::uint32_t total);

    TranslationKey key() const { return key_; }
    const std::vector<Arg>& args() const { return args_; }

    Json to_json() const;
    // The translation `to_json` wrote, or none for anything else.
    static std::optional<Translation> from_written_json(const Json& j);
    // `InstanceTaskLaunch { name: "Survival" }`, or the bare key.
    std::string debug_text() const;

    bool operator==(const Translation&) const = default;

private:
    Translation(TranslationKey key, std::vector<Arg> args) : key_(key), args_(std::move(args)) {}

    TranslationKey key_ = TranslationKey::InstanceTaskDeleting;
    std::vector<Arg> args_;
};
TARNEL_SERDE_SITE(Translation)

}  // namespace tarnel::domain

namespace tarnel::serde {
class Decoder;
class Encoder;
template <class T>
struct Adapter;

// Written as its JSON form; the service accepts no translation as input
// (Translation.cpp).
template <>
struct Adapter<domain::Translation> {
    static bool decode(Decoder& d, domain::Translation& out);
    static void encode(Encoder& e, const domain::Translation& t);
    static void debug(std::string& out, const domain::Translation& t);
};
}  // namespace tarnel::serde
