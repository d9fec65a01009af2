// The own pack export.

#include <algorithm>
#include <array>
#include <chrono>

#include "tarnel_app/domain/AddonType.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/exports/Archives.hpp"
#include "tarnel_app/managers/exports/ExportJob.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/serde/Convert.hpp"
#include "tarnel_platforms/vexlar/PackManifest.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"

namespace tarnel::exports {

namespace {

namespace v1 = platforms::vexlar::manifest::v1;
using domain::Translation;
using domain::TranslationKey;

// Without modpack info there is no source. Whatever is not CurseForge is read as Modrinth, so a
// further kind would need its own branch before the get. The two optional fields closing each
// source are left empty.
std::optional<v1::ModpackSource> pack_source(const std::optional<domain::ModpackInfo>& info) {
    if (!info) return std::nullopt;
    if (const auto* cf = info->modpack.get_if<domain::ModpackKind::Curseforge>())
        return v1::ModpackSource(serde::kind<v1::ModpackSourceKind::Curseforge>,
                                 v1::CurseforgeSource{cf->project_id, cf->file_id, std::nullopt, std::nullopt});
    const auto& mr = info->modpack.get<domain::ModpackKind::Modrinth>();
    return v1::ModpackSource(serde::kind<v1::ModpackSourceKind::Modrinth>,
                             v1::ModrinthSource{mr.project_id, mr.version_id, std::nullopt, std::nullopt});
}

// Works in a fixed order: platform references are picked out of the selection, the rest is
// counted, then the manifest is built and the archive written and placed. Each CO_TRY leaves at
// once on failure, so bundle is completed only after the archive has been placed.
rt::Task<Result<void>> vexlar_job(ExportJob& job) {
    auto calculate = job.task.subtask(Translation::of<TranslationKey::InstanceExportCalculateSize>());
    calculate.set_weight(0.0f);
    auto bundle = job.task.subtask(Translation::of<TranslationKey::InstanceExportCreatingBundle>());

    // Stays empty unless the bundling is Reference; a self-contained pack then has no entries and
    // carries its content under overrides.
    std::vector<v1::PackFile> entries;
    if (job.bundling == AddonBundling::Reference) {
        bundle.update_progress(vtask::OpaqueProgress{false});
        job.task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressIndeterminate{}; });
        for (const auto type : {domain::AddonType::Mods, domain::AddonType::ResourcePacks, domain::AddonType::Shaders}) {
            const ReferenceFolder folder = reference_folder(type);
            CO_TRY(auto* level, explicit_level(job.filter, job.game_dir, folder.folder));
            // No level means the filter does not name this folder, so neither a refresh nor a
            // query is spent on it. Naming mods and resourcepacks but no shader packs gives two
            // refreshes.
            if (!level) continue;
            auto& exports = *job.app->instance_export_manager(job.app).operator->();
            auto refreshing = exports.refresh_cache(job.app, job.id);
            CO_TRY_VOID(co_await std::move(refreshing));
            CO_TRY(auto rows, co_await cached_files(job.app, job.id, true, true));
            for (const auto& row : rows) {
                // Two layers of optional: if either is empty, there is nothing to identify the
                // file by and it is left to be stored.
                if (!row.metadata || !*row.metadata) continue;
                const auto& meta = **row.metadata;
                const bool known = (meta.curseforge && *meta.curseforge) || (meta.modrinth && *meta.modrinth);
                // The known test comes first, so take_reference is not called for a file neither
                // platform knows; such a file stays selected and is stored as an override.
                if (!known || !take_reference(*level, folder, row)) continue;
                // The cache holds murmur2 signed while the manifest wants it unsigned: a stored -1
                // becomes 4294967295.
                v1::FileHashes hashes{hex_of(meta.sha512), hex_of(meta.sha1), static_cast<std::uint32_t>(meta.murmur2)};
                entries.emplace_back(serde::kind<v1::PackFileKind::Platform>, v1::PlatformFile{std::move(hashes)});
            }
        }
    }

    calculate.update_progress(vtask::OpaqueProgress{false});
    CO_TRY(auto counted, co_await count_selection(job));
    // A count of 0 is raised to 1, so the progress has no total of zero.
    const std::uint32_t total = std::max<std::uint32_t>(counted.first, 1);
    calculate.complete_items();
    job.task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    bundle.update_progress(vtask::ItemProgress{0, total});

    v1::Manifest manifest;
    manifest.format_version = 1;
    manifest.name = job.name;
    manifest.created_at = std::chrono::system_clock::now();
    // The extension comes without its dot: png gives .vxl/icon.png. manifest.icon is set exactly
    // when job.icon is, which the dereference for the head relies on.
    if (job.icon) manifest.icon = ".vxl/icon." + job.icon->extension;
    manifest.dependencies.minecraft = job.version.release;
    for (const auto& loader : job.version.modloaders)
        manifest.dependencies.modloaders.push_back({serde::convert<v1::ModloaderType>(loader.type_), loader.version, true});
    manifest.entries = std::move(entries);
    manifest.overrides = "overrides";
    manifest.source = pack_source(job.source);

    std::vector<std::pair<std::string, std::string>> head;
    head.emplace_back("vxlpack.json", manifest.to_string_pretty());
    if (job.icon) head.emplace_back(*manifest.icon, job.icon->bytes);

    // bundle is captured by reference, which holds because the writing is awaited while bundle is
    // still alive. The count is capped in 64 bits before it is narrowed: 7 files against a total
    // of 5 report 5 of 5.
    auto progress = [&bundle, total](WriteProgress p) {
        bundle.update_progress(vtask::ItemProgress{static_cast<std::uint32_t>(std::min<std::uint64_t>(p.files, total)),
                                                   total});
    };
    auto writing = write_archive(job, std::move(head), std::move(progress));
    CO_TRY(auto archive, co_await std::move(writing));
    auto placing = place_archive(std::move(archive), job.save_path);
    CO_TRY_VOID(co_await std::move(placing));
    bundle.complete_items();
    co_return ok();
}

}  // namespace

// Returns the task's id once the job is started, without waiting for the archive. An error
// returned here comes from the prelude; later failures show on the task.
rt::Task<Result<VisualTaskId>> export_vexlar(AppHandle app, InstanceId id, std::filesystem::path save_path,
                                             AddonBundling bundling, ExportEntry filter,
                                             std::optional<rt::CancellationToken> cancel) {
    auto prelude = export_prelude(std::move(app), id, ExportTarget::Vexlar, std::move(save_path), bundling,
                                  std::move(filter), std::string());
    CO_TRY(auto started, co_await std::move(prelude));
    started.first.cancel = std::move(cancel);
    start_job(std::move(started.first), &vexlar_job, std::nullopt);
    co_return started.second;
}

// Starts the same job as export_vexlar, but also hands back the receiving end of a channel for the
// job's result, so the caller can wait for the outcome.
rt::Task<Result<std::pair<VisualTaskId, ExportOutcome>>> start_vexlar_export(AppHandle app, InstanceId id,
                                                                             std::filesystem::path save_path,
                                                                             AddonBundling bundling,
                                                                             ExportEntry filter,
                                                                             rt::CancellationToken cancel) {
    auto prelude = export_prelude(std::move(app), id, ExportTarget::Vexlar, std::move(save_path), bundling,
                                  std::move(filter), std::string());
    CO_TRY(auto started, co_await std::move(prelude));
    started.first.cancel = std::move(cancel);
    auto [tx, rx] = rt::Oneshot<Result<void>>::channel();
    start_job(std::move(started.first), &vexlar_job, std::move(tx));
    co_return std::pair<VisualTaskId, ExportOutcome>(started.second, std::move(rx));
}

}  // namespace tarnel::exports
