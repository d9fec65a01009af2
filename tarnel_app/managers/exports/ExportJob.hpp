#pragma once
// What the three export jobs share: the prelude that checks the instance and
// registers the task, the resolution of platform references against the
// content cache, and the archive writing on the blocking pool with its
// progress and placement.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnel_app/domain/AddonType.hpp"
#include "tarnel_app/domain/InstanceInfo.hpp"
#include "tarnel_app/managers/instance/InstanceLeases.hpp"
#include "tarnel_app/managers/exports/InstanceExportManager.hpp"
#include "tarnel_app/managers/vtask/VisualTask.hpp"
#include "tarnel_repos/db/Records.hpp"
#include "tarnel_rt_path/TempEntry.hpp"
#include "tarnel_scheduler/CancellationToken.hpp"
#include "tarnel_scheduler/Oneshot.hpp"

namespace tarnel::exports {

using instance::InstanceLeases;

inline constexpr std::string_view kExportLog = "tarnel_app::managers::instance::export";

// The icon of an own pack: its bytes and extension.
struct PackIcon {
    std::string bytes;
    std::string extension;
};

// What a job receives from the prelude.
struct ExportJob {
    AppHandle app;
    InstanceId id;
    std::filesystem::path game_dir;
    std::string name;
    domain::StandardVersion version;
    std::filesystem::path save_path;
    ExportEntry filter;
    AddonBundling bundling = AddonBundling::Reference;
    vtask::VisualTask task;
    std::string version_text;
    std::optional<PackIcon> icon;                // own pack only
    std::optional<domain::ModpackInfo> source;   // own pack only
    std::optional<rt::CancellationToken> cancel; // a share's own; start_job adds the service's stop
    // Keeps the folder and version in place until the archive is written.
    InstanceLeases::Lease lease;
};

// Steps 1 to 7 of every export: the export lease on the instance (refused by
// a change, InstanceLeases.hpp), the lookup and refusals, the icon and source
// for the own pack, the task registered. Returns the job and its task id.
rt::Task<Result<std::pair<ExportJob, VisualTaskId>>> export_prelude(AppHandle app, InstanceId id, ExportTarget target,
                                                                   std::filesystem::path save_path,
                                                                   AddonBundling bundling, ExportEntry filter,
                                                                   std::string version_text);

// Starts a job of the service ("an export", which its stop cancels and waits
// for) that runs `body` to its end: success completes the task, an error
// fails it. `done`, when given, receives the outcome.
using JobBody = rt::Task<Result<void>> (*)(ExportJob& job);
void start_job(ExportJob job, JobBody body, std::optional<rt::Oneshot<Result<void>>::Sender> done);

// The addon folders whose cached files may become platform references, with
// the content-cache type of each.
struct ReferenceFolder {
    std::string folder;
    std::string addon_type;
};
ReferenceFolder reference_folder(domain::AddonType type);

// Replaces a whole-folder selection of `folder` by one key per listed file
// (names that are not UTF-8 are left out; an unlistable folder selects
// nothing). Returns the folder's level, or null when the filter does not name it.
Result<ExportEntry*> explicit_level(ExportEntry& filter, const std::filesystem::path& game_dir,
                                    const std::string& folder);

// The cached files of the instance with their metadata and the platform rows asked for.
rt::Task<Result<std::vector<repos::db::mod_file_cache::Data>>> cached_files(const AppHandle& app, InstanceId id,
                                                                            bool curseforge, bool modrinth);

// The cached file `row` stands for the selected `folder` file of its name:
// same content type and name. Removes the key and returns true when so.
bool take_reference(ExportEntry& level, const ReferenceFolder& folder, const repos::db::mod_file_cache::Data& row);

// The cached mods the export references on `platform` instead of bundling
// them, each taken out of the selection (after a refresh of the content
// cache). Empty when the job bundles everything or the filter leaves the
// mods folder out; mods without a match on the platform stay bundled.
rt::Task<Result<std::vector<repos::db::mod_file_cache::Data>>> referenced_mods(ExportJob& job,
                                                                               domain::ModPlatform platform);

// Counts what the filter selects below "overrides".
rt::Task<Result<std::pair<std::uint32_t, std::uint64_t>>> count_selection(const ExportJob& job);

// Writes the archive: the `head` entries (name, bytes) first, then the
// selected files under "overrides/", into a temporary file, while `progress`
// gets the running totals on the job's own task. A cancelled token stops the
// writing ("Export cancelled"). Returns the finished temporary file.
rt::Task<Result<rt_path::TempEntry>> write_archive(const ExportJob& job,
                                                   std::vector<std::pair<std::string, std::string>> head,
                                                   std::function<void(WriteProgress)> progress);

// Nothing, or a regular file, at `save_path`: what an archive may replace. A
// link, a folder, a named pipe or a device there is refused. Blocking.
Result<void> check_destination(const std::filesystem::path& save_path);

// Moves the finished archive onto the save path (check_destination first); a
// destination folder that no longer exists fails with a text naming it.
rt::Task<Result<void>> place_archive(rt_path::TempEntry archive, const std::filesystem::path& save_path);

// The digest bytes as lowercase hexadecimal.
std::string hex_of(const std::vector<std::uint8_t>& bytes);

}  // namespace tarnel::exports
