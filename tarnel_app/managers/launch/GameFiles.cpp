/*
 * One coroutine takes a launch from a bare version to files on disk, and the first step that fails
 * ends it with that error. The loaders are merged first, because each later step takes its names
 * and libraries from the merged version. The download list then goes through the same pass twice
 * at most: once to check, and again to fetch if the check found something to do. The landing
 * journal opened for the fetch leaves with the result, and the caller hands it to flush_game_files
 * later. Progress is written into the shared subtasks, where a failed step stays marked as begun.
 */
#include "tarnel_app/managers/launch/GameFiles.hpp"

#include <algorithm>
#include <chrono>

#include "pelmora/Branding.hpp"
#include "pelmora/modded/PartialVersionInfo.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/launch/StepTiming.hpp"
#include "tarnel_app/managers/minecraft/Fetchers.hpp"
#include "tarnel_app/managers/minecraft/MinecraftManager.hpp"
#include "tarnel_app/managers/minecraft/Natives.hpp"
#include "tarnel_app/managers/minecraft/Processors.hpp"
#include "tarnel_app/managers/minecraft/VersionRules.hpp"
#include "tarnel_net/download/Downloader.hpp"
#include "tarnel_net/download/LandingJournal.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_scheduler/ChildProgress.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"

namespace tarnel::launch {
namespace {

namespace fs = std::filesystem;
using domain::ModLoaderType;
using PartialVersion = pelmora::modded::PartialVersionInfo;

constexpr std::chrono::milliseconds kProgressInterval{200};

// Marks a step as begun without an amount. Its counterpart below is reached on success alone, so
// every `running` needs a `done` or another completing call on the path that succeeds.
void running(vtask::Subtask& s) { s.update_progress(vtask::OpaqueProgress{false}); }
void done(vtask::Subtask& s) { s.update_progress(vtask::OpaqueProgress{true}); }

const char* empty_version_text(ModLoaderType type) {
    switch (type) {
        case ModLoaderType::Neoforge: return "Neoforge version is empty";
        case ModLoaderType::Forge: return "Forge version is empty";
        case ModLoaderType::Fabric: return "Fabric version is empty";
        case ModLoaderType::Quilt: return "Quilt version is empty";
    }
    // Reached for a value outside the listed loaders; the switch has no default, so a compiler can
    // warn when a loader is added to the enum but not here.
    return "Mod loader version is empty";
}

// Expects a version that is not empty; process_minecraft checks that before it calls.
rt::Task<Result<PartialVersion>> fetch_loader(const AppHandle& app, const domain::ModLoader& loader) {
    const auto src = app->minecraft_manager(app)->meta_source(app);
    switch (loader.type_) {
        case ModLoaderType::Neoforge: co_return co_await minecraft::neoforge::get_version(src, loader.version);
        case ModLoaderType::Forge: co_return co_await minecraft::forge::get_version(src, loader.version);
        case ModLoaderType::Fabric: co_return co_await minecraft::fabric::get_version(src, loader.version);
        case ModLoaderType::Quilt: co_return co_await minecraft::quilt::get_version(src, loader.version);
    }
    co_return Error::msg("Unknown mod loader");
}

// One pass of the downloader over the whole list, its progress shown on `which`
// (the latest value at most every kProgressInterval).
rt::Task<Result<bool>> download_pass(const net::Downloader& downloader,
                                     const std::vector<net::Downloadable>& downloads, const TSubtasks& subtasks,
                                     vtask::Subtask TSubtasksInner::*which, std::size_t concurrency, bool only_validate,
                                     bool deep_check, std::shared_ptr<net::LandingJournal> journal = nullptr) {
    running(subtasks.get()->*which);
    auto show = [subtasks, which](const net::Progress& p) {
        (subtasks.get()->*which)
            .update_progress(vtask::DownloadProgress{static_cast<std::uint32_t>(p.downloaded_size),
                                                     static_cast<std::uint32_t>(p.total_size), false});
    };
    // Its sink goes to the downloader and `show` runs with the values it passes on, so a burst of
    // small files does not become a burst of updates.
    rt::ChildProgress<net::Progress> progress(net::Progress{}, std::move(show), kProgressInterval, "download progress");
    auto options = net::DownloadOptionsBuilder()
                       .concurrency(concurrency)
                       .progress_sender(progress.sink())
                       .only_validate(only_validate)
                       .deep_check(deep_check)
                       .landing_journal(std::move(journal))
                       .build();
    // In a checking pass the value tells whether anything is missing or damaged; process_minecraft
    // uses it to decide on the second pass.
    auto result = co_await downloader.download_multiple(downloads, std::move(options));
    // Returns before the completion below, so a failed pass is not shown as complete.
    if (!result.ok()) co_return std::move(result).error();
    (void)co_await progress.finish();  // `show` never fails
    (subtasks.get()->*which).complete_download();
    co_return *result;
}

}  // namespace

// `downloads` is a reference into the caller, which must keep it alive until this task is done;
// the list stays filled afterwards. The other arguments are owned here, and `version` is rewritten
// by each merge.
rt::Task<Result<MinecraftFiles>> process_minecraft(AppHandle app, std::filesystem::path instance_folder,
                                                   pelmora::VersionInfo version, TSubtasks subtasks,
                                                   domain::StandardVersion game_version,
                                                   domain::java::JavaComponent java,
                                                   std::vector<net::Downloadable>& downloads,
                                                   std::optional<minecraft::LaunchLog> launch_log,
                                                   domain::InstanceId instance_id, bool deep_check,
                                                   std::size_t concurrency) {
    StepTimer timing("game files");
    running(subtasks->request_modloader_info);
    const std::string placeholder = pelmora::branding().version_placeholder;
    for (const auto& loader : game_version.modloaders) {
        // Tested before the request, so the user gets the name of the loader instead of a failed
        // fetch.
        if (loader.version.empty()) co_return Error::msg(empty_version_text(loader.type_));
        CO_TRY(auto partial, co_await fetch_loader(app, loader));
        // Fabric and Quilt metadata carries a placeholder where the game version belongs, and it
        // is filled in here: for release 1.20.1 each placeholder becomes 1.20.1. Forge and
        // NeoForge metadata is merged as fetched.
        if (loader.type_ == ModLoaderType::Fabric)
            partial = minecraft::fabric::replace_template(partial, game_version.release, placeholder);
        else if (loader.type_ == ModLoaderType::Quilt)
            partial = minecraft::quilt::replace_template(partial, game_version.release, placeholder);
        // The result is the base for the next loader, so the order of `modloaders` counts. The
        // name check stands after the loop in order to see the final version.
        CO_TRY(version, pelmora::modded::merge_partial_version(std::move(partial), std::move(version)));
    }
    // The ids below name folders and files of the runtime.
    CO_TRY_VOID(minecraft::check_version_path_names(version));
    done(subtasks->request_modloader_info);

    running(subtasks->request_minecraft_files);
    // The rules follow the architecture of the Java that will run the game, which may differ from
    // the machine's. The natives below are extracted for the same one, so the two must stay in
    // step.
    const auto rules = minecraft::rule_context_for(java.arch);
    CO_TRY(auto files, co_await minecraft::get_all_version_info_files(app->minecraft_manager(app), version, rules, launch_log));
    // Just the download list is moved out of `files`; its LWJGL group, asset index and storing
    // task are used further down.
    if (downloads.empty())
        downloads = std::move(files.downloads);
    else
        downloads.insert(downloads.end(), std::make_move_iterator(files.downloads.begin()),
                         std::make_move_iterator(files.downloads.end()));
    done(subtasks->request_minecraft_files);
    timing.lap("file list");

    // The index file is written while the files are checked and fetched: its
    // sync would otherwise wait for all their data to reach the disk.
    const rt_path::RuntimePath root(app->runtime_path);
    const fs::path assets_dir = root.get_assets().to_path();
    // Joined before the assets are laid out. `files.asset_index` must stay in place until then,
    // and it is moved away only after the join.
    rt::JoinHandle<Result<void>> index_writing(
        minecraft::assets::write_index_file(assets_dir, version.assetIndex, files.asset_index.raw), "asset index file");

    const std::string id_text = domain::to_string(instance_id);
    // The `true` makes this a pure check that fetches nothing. It covers the caller's own entries
    // as well as those added above.
    auto checked = co_await download_pass(app->downloader(), downloads, subtasks, &TSubtasksInner::checking_files, concurrency, true,
                                          deep_check);
    if (!checked.ok())
        co_return std::move(checked).error().context("Failed to verify instance files for instance " + id_text);
    const bool needs_download = *checked;
    timing.lap("check");
    std::shared_ptr<net::LandingJournal> unflushed;
    if (needs_download) {
        // The game only reads these files: it may start while their data goes
        // to disk. Until then a journal names them, for the next start to check.
        auto opening = rt::spawn_blocking([dir = root.get_landing_journals(), batch = downloads] {
            return net::LandingJournal::open(dir, batch);
        });
        CO_TRY(unflushed, co_await std::move(opening));
        // The whole list goes in again, not just the files found missing, with the same
        // `deep_check`, so both passes judge a file by the same measure.
        auto fetched = co_await download_pass(app->downloader(), downloads, subtasks, &TSubtasksInner::download_files, concurrency,
                                              false, deep_check, unflushed);
        if (!fetched.ok())
            co_return std::move(fetched).error().context("Failed to download instance files for instance " + id_text);
    } else {
        // Nothing to fetch: these steps carry the progress bar.
        subtasks->extract_natives.set_weight(10.0f);
        subtasks->reconstruct_assets.set_weight(10.0f);
    }
    timing.lap("download");

    running(subtasks->extract_natives);
    CO_TRY_VOID(co_await minecraft::extract_natives(app->runtime_path, version, files.lwjgl, java.arch));
    done(subtasks->extract_natives);
    timing.lap("natives");

    const rt_path::InstancePath instance_path(std::move(instance_folder));
    const fs::path resources_dir = instance_path.get_resources_path();
    running(subtasks->reconstruct_assets);
    // A failed write of the index ends the launch here, before the layout that depends on it.
    CO_TRY_VOID(co_await index_writing.join());
    // The index's cache row was written while the files were fetched.
    if (files.index_storing) co_await files.index_storing->join();
    // The index fetched for the object list serves the layout too.
    auto game_assets = minecraft::assets::get_assets_dir(assets_dir, resources_dir, version, files.asset_index);
    // The directory was resolved just above because this call takes the index away. Its error is
    // looked at after the layout, so a failure of the layout is the one reported when both fail.
    CO_TRY_VOID(co_await minecraft::assets::reconstruct_assets(assets_dir, resources_dir, version,
                                                                    std::move(files.asset_index)));
    done(subtasks->reconstruct_assets);
    timing.lap("assets");
    if (!game_assets.ok()) co_return std::move(game_assets).error().context("Failed to resolve assets directory");

    for (const auto& loader : game_version.modloaders) {
        const bool forge = loader.type_ == ModLoaderType::Forge;
        if (!forge && loader.type_ != ModLoaderType::Neoforge) continue;
        std::optional<vtask::Subtask>& subtask = forge ? subtasks->run_forge_processors : subtasks->run_neoforge_processors;
        // The subtask doubles as a switch: a launch whose subtasks were made without it skips the
        // processors.
        if (!subtask) continue;
        running(*subtask);
        minecraft::ProcessorsRun run;
        run.java = java.path;
        run.instance_path = instance_path.to_path();
        // A version that inherits uses its parent's client jar. A merged version that inherits
        // from 1.20.1 gets the jar of 1.20.1, while one without a parent uses its own id.
        run.client_jar = root.get_libraries().get_mc_client(version.inheritsFrom ? *version.inheritsFrom : version.id);
        run.version_id = version.id;
        run.libraries_dir = root.get_libraries().to_path();
        // A pointer to one lock of the Minecraft manager, shared by the processor runs of
        // different launches. `app` in this frame keeps the manager alive for the run.
        run.permit = &app->minecraft_manager(app)->processors_lock();
        // Captures the shared handle and the flag, not the `subtask` reference, so the callback
        // keeps the subtasks alive by itself.
        run.progress = [subtasks, forge](std::uint32_t current, std::uint32_t total) {
            auto& s = forge ? subtasks->run_forge_processors : subtasks->run_neoforge_processors;
            if (s) s->update_progress(vtask::ItemProgress{current, total});
        };
        if (forge) {
            CO_TRY_VOID(co_await minecraft::forge::execute_processors(version, std::move(run)));
        } else {
            CO_TRY_VOID(co_await minecraft::neoforge::execute_processors(version, std::move(run)));
        }
    }

    // `version` and the LWJGL group are moved here because no step needs them any more; a step
    // added later must come before this line.
    co_return MinecraftFiles{std::move(game_assets).value(), std::move(files.lwjgl), std::move(version), std::move(unflushed)};
}

rt::Task<void> flush_game_files(std::shared_ptr<net::LandingJournal> journal) {
    if (!journal) co_return;
    // The closure holds its own reference, so the journal lives until the blocking job has
    // finished with it.
    auto flushing = rt::spawn_blocking([journal] { return journal->flush(); });
    // The journal stays when the flush fails: the next start checks the files.
    if (auto flushed = co_await std::move(flushing); !flushed.ok())
        TLOG_WARN("tarnel_app::managers::instance::run", "The game files fetched stay to be checked at the next start: {}",
                  flushed.error().display_chain());
}

}  // namespace tarnel::launch
