// The CurseForge modpack export.

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarnel_app/domain/AddonType.hpp"
#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/managers/exports/Archives.hpp"
#include "tarnel_app/managers/exports/ExportJob.hpp"
#include "tarnel_app/managers/exports/PercentProgress.hpp"
#include "tarnel_app/managers/modplatforms/curseforge/VersionConversions.hpp"
#include "tarnel_platforms/curseforge/Manifest.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"

namespace tarnel::exports {

namespace {

namespace cf = platforms::curseforge;
using domain::Translation;
using domain::TranslationKey;

rt::Task<Result<void>> curseforge_job(ExportJob& job) {
    auto bundle = job.task.subtask(Translation::of<TranslationKey::InstanceExportCreatingBundle>());
    bundle.update_progress(vtask::OpaqueProgress{false});
    job.task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressIndeterminate{}; });

    std::vector<cf::ManifestFileReference> files;
    CO_TRY(auto referenced, co_await referenced_mods(job, domain::ModPlatform::Curseforge));
    for (const auto& row : referenced) {
        const auto& meta = **row.metadata;
        files.push_back({(*meta.curseforge)->project_id, (*meta.curseforge)->file_id, true});
    }

    CO_TRY(auto counted, co_await count_selection(job));
    bundle.update_progress(vtask::ItemProgress{0, 100});
    CO_TRY(auto minecraft, modplatforms::curseforge::convert_standard_version_to_cf_version(job.version));

    cf::Manifest manifest;
    manifest.minecraft = std::move(minecraft);
    manifest.manifest_type = std::string(cf::kMinecraftModpack);
    manifest.manifest_version = 1;
    manifest.name = job.name;
    manifest.version = job.version_text;
    manifest.author = "";
    manifest.overrides = "overrides";
    manifest.files = std::move(files);

    std::vector<std::pair<std::string, std::string>> head;
    head.emplace_back("manifest.json", manifest.to_string_pretty());
    job.task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    auto progress = [&bundle, counted](WriteProgress p) {
        bundle.update_progress(vtask::ItemProgress{percent_of(p, counted.first, counted.second), 100});
    };
    auto writing = write_archive(job, std::move(head), std::move(progress));
    CO_TRY(auto archive, co_await std::move(writing));
    auto placing = place_archive(std::move(archive), job.save_path);
    CO_TRY_VOID(co_await std::move(placing));
    bundle.complete_items();
    co_return ok();
}

}  // namespace

rt::Task<Result<VisualTaskId>> export_curseforge(AppHandle app, InstanceId id, std::filesystem::path save_path,
                                                 AddonBundling bundling, ExportEntry filter, std::string version) {
    auto prelude = export_prelude(std::move(app), id, ExportTarget::Curseforge, std::move(save_path), bundling,
                                  std::move(filter), std::move(version));
    CO_TRY(auto started, co_await std::move(prelude));
    start_job(std::move(started.first), &curseforge_job, std::nullopt);
    co_return started.second;
}

}  // namespace tarnel::exports
