#include "tarnel_app/domain/Translation.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "tarnel_core/serde/Serde.hpp"

namespace tarnel::domain {
namespace {

using K = TranslationKey;

constexpr std::array<std::string_view, kTranslationKeyCount> kNames = {
    "InstanceTaskDeleting",
    "InstanceTaskLaunch",
    "InstanceTaskPrepare",
    "InstanceTaskLaunchRequestVersions",
    "InstanceTaskLaunchRequestModpack",
    "InstanceTaskLaunchDownloadModpack",
    "InstanceTaskLaunchDownloadModpackFiles",
    "InstanceTaskLaunchExtractModpackFiles",
    "InstanceTaskLaunchRequestAddonMetadata",
    "InstanceTaskLaunchApplyStagedPatches",
    "InstanceTaskLaunchDownloadJava",
    "InstanceTaskLaunchExtractJava",
    "InstanceTaskRequestModloaderInfo",
    "InstanceTaskRequestMinecraftFiles",
    "InstanceTaskLaunchCheckingFiles",
    "InstanceTaskLaunchDownloadFiles",
    "InstanceTaskGeneratingPackInfo",
    "InstanceTaskFillCache",
    "InstanceTaskLaunchExtractNatives",
    "InstanceTaskReconstructAssets",
    "InstanceTaskLaunchRunForgeProcessors",
    "InstanceTaskLaunchRunNeoforgeProcessors",
    "InstanceTaskInstallMod",
    "InstanceTaskInstallModDownloadFile",
    "ServerTaskInstall",
    "ServerTaskInstallFromModpack",
    "ServerTaskDownloadServerPack",
    "ServerTaskExtractServerPack",
    "ServerTaskDownloadModpackFiles",
    "ServerTaskExtractModpackOverrides",
    "ServerTaskDownloadServerJar",
    "ServerTaskInstallModloader",
    "ServerTaskInstallMod",
    "ServerTaskInstallModDownloadFile",
    "FinalizingImport",
    "InstanceImportLegacyBadConfigFile",
    "InstanceImportCfZipMalformed",
    "InstanceImportCfZipMissingManifest",
    "InstanceImportCfZipMalformedManifest",
    "InstanceImportCfZipNotMinecraftModpack",
    "InstanceImportMrpackMalformed",
    "InstanceImportMrpackMissingManifest",
    "InstanceImportMrpackMalformedManifest",
    "InstanceImportVxlpackMalformed",
    "InstanceImportVxlpackMissingManifest",
    "InstanceImportVxlpackMalformedManifest",
    "InstanceExport",
    "InstanceExportCreatingBundle",
    "InstanceExportCalculateSize",
    "InstanceExportScanningMods",
    "InstanceImportShareCode",
    "CacheTaskLocal",
    "CacheTaskCurseForge",
    "CacheTaskModrinth",
    "CacheSubtaskScanningFiles",
    "CacheSubtaskQueryingPlatform",
    "CacheSubtaskDownloadingImages",
    "CacheSubtaskFinalizingCache",
    "CacheStatusTitle",
    "CacheStatusNoActiveTasks",
    "CacheStatusIdle",
    "CacheStatusRunning",
    "CacheStatusFailed",
    "CacheStatusActiveTasks",
    "CacheStatusActiveCount",
    "CacheStatusOperationsInfo",
    "CacheErrorGeneric",
    "CacheSubtaskScanningDirectories",
    "CacheSubtaskQueryingPlatformDatabase",
    "CacheSubtaskDownloadingThumbnails",
    "CacheSubtaskProcessingFiles",
    "CacheProgressDirectories",
    "CacheProgressFiles",
    "CacheCleanup",
};
static_assert(kNames.back() == "CacheCleanup" && static_cast<std::size_t>(K::CacheCleanup) + 1 == kNames.size());

}  // namespace

std::string_view key_name(TranslationKey key) { return kNames[static_cast<std::size_t>(key)]; }

std::vector<std::string_view> arg_names(TranslationKey key) {
    switch (key) {
        case K::InstanceTaskLaunch:
        case K::InstanceTaskPrepare: return {"name"};
        case K::InstanceTaskInstallMod: return {"mod_name", "instance_name"};
        case K::ServerTaskInstall:
        case K::ServerTaskInstallFromModpack:
        case K::ServerTaskDownloadServerPack: return {"server_name"};
        case K::ServerTaskInstallMod: return {"mod_name", "server_name"};
        case K::CacheTaskLocal:
        case K::CacheTaskCurseForge:
        case K::CacheTaskModrinth: return {"instance_name"};
        case K::CacheSubtaskQueryingPlatform:
        case K::CacheSubtaskQueryingPlatformDatabase: return {"platform"};
        case K::CacheStatusActiveTasks:
        case K::CacheStatusActiveCount: return {"count"};
        case K::CacheProgressDirectories:
        case K::CacheProgressFiles: return {"current", "total"};
        default: return {};
    }
}

bool counts_args(TranslationKey key) {
    switch (key) {
        case K::CacheStatusActiveTasks:
        case K::CacheStatusActiveCount:
        case K::CacheProgressDirectories:
        case K::CacheProgressFiles: return true;
        default: return false;
    }
}

Translation Translation::instance_task_launch(std::string name) { return {K::InstanceTaskLaunch, {std::move(name)}}; }
Translation Translation::instance_task_prepare(std::string name) { return {K::InstanceTaskPrepare, {std::move(name)}}; }
Translation Translation::instance_task_install_mod(std::string mod_name, std::string instance_name) {
    return {K::InstanceTaskInstallMod, {std::move(mod_name), std::move(instance_name)}};
}
Translation Translation::server_task_install(std::string server_name) {
    return {K::ServerTaskInstall, {std::move(server_name)}};
}
Translation Translation::server_task_install_from_modpack(std::string server_name) {
    return {K::ServerTaskInstallFromModpack, {std::move(server_name)}};
}
Translation Translation::server_task_download_server_pack(std::string server_name) {
    return {K::ServerTaskDownloadServerPack, {std::move(server_name)}};
}
Translation Translation::server_task_install_mod(std::string mod_name, std::string server_name) {
    return {K::ServerTaskInstallMod, {std::move(mod_name), std::move(server_name)}};
}
Translation Translation::cache_task_local(std::string instance_name) {
    return {K::CacheTaskLocal, {std::move(instance_name)}};
}
Translation Translation::cache_task_curse_forge(std::string instance_name) {
    return {K::CacheTaskCurseForge, {std::move(instance_name)}};
}
Translation Translation::cache_task_modrinth(std::string instance_name) {
    return {K::CacheTaskModrinth, {std::move(instance_name)}};
}
Translation Translation::cache_subtask_querying_platform(std::string platform) {
    return {K::CacheSubtaskQueryingPlatform, {std::move(platform)}};
}
Translation Translation::cache_status_active_tasks(std::uint32_t count) { return {K::CacheStatusActiveTasks, {count}}; }
Translation Translation::cache_status_active_count(std::uint32_t count) { return {K::CacheStatusActiveCount, {count}}; }
Translation Translation::cache_subtask_querying_platform_database(std::string platform) {
    return {K::CacheSubtaskQueryingPlatformDatabase, {std::move(platform)}};
}
Translation Translation::cache_progress_directories(std::uint32_t current, std::uint32_t total) {
    return {K::CacheProgressDirectories, {current, total}};
}
Translation Translation::cache_progress_files(std::uint32_t current, std::uint32_t total) {
    return {K::CacheProgressFiles, {current, total}};
}

Json Translation::to_json() const {
    Json out = Json::object();
    out["translation"] = std::string(key_name(key_));
    if (args_.empty()) return out;
    const auto names = arg_names(key_);
    Json args = Json::object();
    for (std::size_t i = 0; i < args_.size(); ++i)
        std::visit([&](const auto& v) { args[std::string(names[i])] = v; }, args_[i]);
    out["args"] = std::move(args);
    return out;
}

std::optional<Translation> Translation::from_written_json(const Json& j) {
    if (!j.is_object() || !j.contains("translation") || !j["translation"].is_string()) return std::nullopt;
    const std::string& name = j["translation"].get_ref<const std::string&>();
    const auto found = std::find(kNames.begin(), kNames.end(), name);
    if (found == kNames.end()) return std::nullopt;
    const auto key = static_cast<TranslationKey>(found - kNames.begin());
    const auto names = arg_names(key);
    std::vector<Arg> args;
    if (!names.empty()) {
        if (!j.contains("args") || !j["args"].is_object()) return std::nullopt;
        for (const auto n : names) {
            const std::string member(n);
            if (!j["args"].contains(member)) return std::nullopt;
            const Json& v = j["args"][member];
            if (counts_args(key) && v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
                v.get<std::int64_t>() <= std::int64_t{UINT32_MAX})
                args.emplace_back(static_cast<std::uint32_t>(v.get<std::int64_t>()));
            else if (!counts_args(key) && v.is_string())
                args.emplace_back(v.get<std::string>());
            else
                return std::nullopt;
        }
    }
    return Translation(key, std::move(args));
}

std::string Translation::debug_text() const {
    std::string out(key_name(key_));
    if (args_.empty()) return out;
    const auto names = arg_names(key_);
    out += " { ";
    for (std::size_t i = 0; i < args_.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
        out += ": ";
        std::visit([&](const auto& v) { serde::debug(out, v); }, args_[i]);
    }
    return out + " }";
}

}  // namespace tarnel::domain

namespace tarnel::serde {

bool Adapter<domain::Translation>::decode(Decoder& d, domain::Translation& out) {
    if (!d.reads_written_forms()) return d.fail("a translation is never read");
    Json value;
    if (!d.read_json(value)) return false;
    auto read = domain::Translation::from_written_json(value);
    if (!read) return d.fail("not a translation: " + value.dump());
    out = std::move(*read);
    return true;
}
void Adapter<domain::Translation>::encode(Encoder& e, const domain::Translation& t) { e.write_json(t.to_json()); }
void Adapter<domain::Translation>::debug(std::string& out, const domain::Translation& t) { out += t.debug_text(); }

}  // namespace tarnel::serde
