// The Modrinth pack export.

#include "tarnel_app/domain/AddonType.hpp"
#include "tarnel_app/managers/app/AppHandle.hpp"
#include "tarnel_app/managers/exports/Archives.hpp"
#include "tarnel_app/managers/exports/ExportJob.hpp"
#include "tarnel_app/managers/exports/PercentProgress.hpp"
#include "tarnel_app/managers/modplatforms/modrinth/VersionConversions.hpp"
#include "tarnel_platforms/modrinth/PackIndex.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"

namespace tarnel::exports {

namespace {

namespace mr = platforms::modrinth;
using domain::Translation;
using domain::TranslationKey;

// References are resolved before anything is counted or written, because they become the index's
// file list. Each step ends the job on failure, so the save path is touched only by the last one,
// place_archive.
rt::Task<Result<void>> modrinth_job(ExportJob& job) {
    auto bundle = job.task.subtask(Translation::of<TranslationKey::InstanceExportCreatingBundle>());
    // Resolving references has no known total, so both the bundle subtask and the task itself show
    // no figure until count_selection returns.
    bundle.update_progress(vtask::OpaqueProgress{false});
    job.task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressIndeterminate{}; });

    std::vector<mr::ModrinthFile> files;
    CO_TRY(auto referenced, co_await referenced_mods(job, domain::ModPlatform::Modrinth));
    for (const auto& row : referenced) {
        // The unchecked dereferences here and at `downloads` rely on referenced_mods returning
        // only rows that carry metadata with a Modrinth record.
        const auto& meta = **row.metadata;
        mr::ModrinthFile file;
        file.path = "mods/" + row.filename;
        file.hashes.sha512 = hex_of(meta.sha512);
        file.hashes.sha1 = hex_of(meta.sha1);
        file.downloads = {(*meta.modrinth)->file_url};
        file.file_size = static_cast<std::uint32_t>(row.filesize);
        files.push_back(std::move(file));
    }

    // The pair holds the file count and the byte count, the totals percent_of divides by. With all
    // files but half the bytes written it yields 0.4 + 0.3, shown as 70.
    CO_TRY(auto counted, co_await count_selection(job));
    job.task.edit([](vtask::TaskData& d) { d.progress = domain::ProgressKnown{}; });
    bundle.update_progress(vtask::ItemProgress{0, 100});

    mr::ModpackIndex index;
    index.format_version = 1;
    index.game = mr::ModrinthGame::Minecraft;
    index.version_id = job.version_text;
    index.name = job.name;
    index.files = std::move(files);
    index.dependencies = modplatforms::modrinth::convert_standard_version_to_mr_version(job.version);

    std::vector<std::pair<std::string, std::string>> head;
    head.emplace_back("modrinth.index.json", index.to_string_pretty());
    // `bundle` is captured by reference. That holds because this coroutine's frame stays alive
    // while it awaits the writing that calls back.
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

// A failed prelude returns here, before start_job. Once the job is started the caller gets only
// the task id, and later errors no longer reach this result.
rt::Task<Result<VisualTaskId>> export_modrinth(AppHandle app, InstanceId id, std::filesystem::path save_path,
                                               AddonBundling bundling, ExportEntry filter, std::string version) {
    auto prelude = export_prelude(std::move(app), id, ExportTarget::Modrinth, std::move(save_path), bundling,
                                  std::move(filter), std::move(version));
    CO_TRY(auto started, co_await std::move(prelude));
    start_job(std::move(started.first), &modrinth_job, std::nullopt);
    co_return started.second;
}

}  // namespace tarnel::exports
