#include "tarnel_app/managers/exports/ExportJob.hpp"

#include <atomic>

#include "tarnel_app/domain/AddonType.hpp"
#include "tarnel_app/managers/app/AppInner.hpp"
#include "tarnel_app/managers/instance/InstanceManager.hpp"
#include "tarnel_app/managers/instance/InstanceOperations.hpp"
#include "tarnel_app/managers/instance/Registry.hpp"
#include "tarnel_app/managers/settings/SettingsManager.hpp"
#include "tarnel_app/managers/vtask/VisualTaskManager.hpp"
#include "tarnel_compression/ZipWriter.hpp"
#include "tarnel_core/log/Logger.hpp"
#include "tarnel_core/text/Hex.hpp"
#include "tarnel_core/text/Utf8.hpp"
#include "tarnel_repos/DbClient.hpp"
#include "tarnel_repos/db/ModMetadata.hpp"
#include "tarnel_rt_path/IoError.hpp"
#include "tarnel_rt_path/RegularFile.hpp"
#include "tarnel_rt_path/RootDir.hpp"
#include "tarnel_rt_path/RuntimePath.hpp"
#include "tarnel_rt_path/TempPath.hpp"
#include "tarnel_scheduler/JoinHandle.hpp"
#include "tarnel_scheduler/Race.hpp"
#include "tarnel_scheduler/RunningJobs.hpp"
#include "tarnel_scheduler/Watch.hpp"

namespace tarnel::exports {

using domain::Translation;
using domain::TranslationKey;
using instance::InstanceWork;
using instance::is_plain_file_name;
using instance::kMaxIconFileBytes;

namespace fs = std::filesystem;
namespace mf = repos::db::mod_file_cache;
namespace mm = repos::db::mod_metadata;

namespace {

std::string id_text(InstanceId id) { return domain::to_string(id); }

// The icon of the own pack: none when the file is missing, none with a warning
// when it is unreadable, not a plain regular file of the instance folder, or too large.
std::optional<PackIcon> read_icon(const fs::path& folder, const std::string& icon_name) {
    if (!is_plain_file_name(icon_name)) {
        TLOG_WARN(kExportLog, "Failed to read instance icon: `{}` is not a file name", icon_name);
        return std::nullopt;
    }
    const fs::path path = folder / icon_name;
    auto bytes = rt_path::read_regular_file(path, kMaxIconFileBytes, rt_path::FinalLink::Refuse);
    if (!bytes.ok()) {
        const auto* io = bytes.error().find<rt_path::IoError>();
        if (!io || !io->is_not_found())
            TLOG_WARN(kExportLog, "Failed to read instance icon: {}", bytes.error().display_chain());
        return std::nullopt;
    }
    const std::string ext_raw = fs::path(icon_name).extension().native();
    std::string extension = ext_raw.empty() ? std::string() : ext_raw.substr(1);
    if (extension.empty() || !text::valid_utf8(extension)) extension = "png";
    return PackIcon{std::move(bytes).value(), std::move(extension)};
}

}  // namespace

rt::Task<Result<std::pair<ExportJob, VisualTaskId>>> export_prelude(AppHandle app, InstanceId id, ExportTarget target,
                                                                   fs::path save_path, AddonBundling bundling,
                                                                   ExportEntry filter, std::string version_text) {
    auto instances = app->instance_manager(app);
    auto holding = hold_instance(instances, id, InstanceWork::Export);
    CO_TRY(auto held, co_await std::move(holding));
    auto reading = read_instance(instances, id);
    CO_TRY(auto entry, co_await std::move(reading));
    if (!entry.data()) co_return Error::msg("Instance " + id_text(id) + " is not in a valid state");
    const domain::info::Instance config = std::move(entry.data()->config);
    const fs::path folder = held.folder;

    std::optional<PackIcon> icon;
    std::optional<domain::ModpackInfo> source;
    if (target == ExportTarget::Vexlar) {
        if (config.icon) {
            const fs::path icon_folder = folder;
            const std::string icon_name = *config.icon;
            auto read = [icon_folder, icon_name] { return read_icon(icon_folder, icon_name); };
            auto reading = rt::spawn_blocking(std::move(read));
            icon = co_await std::move(reading);
        }
        source = config.modpack;
    }

    const auto& version = config.game_configuration.version;
    if (!version) co_return Error::msg("Instance " + id_text(id) + "'s game version is not known so it cannot be exported");
    const auto* standard = version->template get_if<domain::GameVersionKind::Standard>();
    if (!standard)
        co_return Error::msg("Instance " + id_text(id) + " has a custom game version file so it cannot be exported");

    vtask::VisualTask task(Translation::of<TranslationKey::InstanceExport>());
    const VisualTaskId task_id = co_await vtask::spawn_task(app->visual_task_manager(app), task);
    ExportJob job{app,
                  id,
                  folder / "instance",
                  config.name,
                  *standard,
                  std::move(save_path),
                  std::move(filter),
                  bundling,
                  std::move(task),
                  target == ExportTarget::Vexlar ? std::string() : std::move(version_text),
                  std::move(icon),
                  std::move(source),
                  std::nullopt};
    job.lease = std::move(held.lease);
    co_return std::pair<ExportJob, VisualTaskId>(std::move(job), task_id);
}

namespace {

rt::Task<void> run_job(ExportJob job, rt::RunningJobs::Ticket stop, JobBody body,
                       std::optional<rt::Oneshot<Result<void>>::Sender> done) {
    // The service's stop cancels the writing as a share's own cancel does, and waits for the job.
    job.cancel = job.cancel ? job.cancel->child_token_with(stop.token()) : stop.token();
    // The archive is written below `temp`: no cache cleanup empties it meanwhile.
    auto settings = job.app->settings_manager(job.app);
    auto beginning = settings->runtime_work.begin("an export");
    auto busy = co_await std::move(beginning);
    auto outcome = co_await body(job);
    // Released before the task ends: whoever sees it ended may rename the instance.
    job.lease.release();
    if (outcome.ok()) {
        std::move(job.task).complete();
        if (done) (void)done->send(ok());
    } else {
        const Error error = outcome.error();
        TLOG_DEBUG(kExportLog, "export of instance {} failed: {}", id_text(job.id), error.display_chain());
        std::move(job.task).fail(error);
        if (done) (void)done->send(std::move(outcome));
    }
}

}  // namespace

void start_job(ExportJob job, JobBody body, std::optional<rt::Oneshot<Result<void>>::Sender> done) {
    const AppHandle app = job.app;
    app->jobs().spawn("an export", [&](rt::RunningJobs::Ticket stop) {
        return run_job(std::move(job), std::move(stop), body, std::move(done));
    });
}

ReferenceFolder reference_folder(domain::AddonType type) {
    return {std::string(domain::folder_name(type)), std::string(domain::to_db_string(type))};
}

Result<ExportEntry*> explicit_level(ExportEntry& filter, const fs::path& game_dir, const std::string& folder) {
    auto found = filter.entries.find(folder);
    if (found == filter.entries.end()) return static_cast<ExportEntry*>(nullptr);
    if (!found->second) {
        ExportEntry level;
        std::error_code ec;
        fs::directory_iterator it(game_dir / folder, ec);
        if (!ec) {
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                const std::string name = it->path().filename().native();
                if (text::valid_utf8(name)) level.take(name);
            }
            if (ec) return rt_path::io_error(ec, "could not list " + (game_dir / folder).string());
        }
        found->second = std::make_unique<ExportEntry>(std::move(level));
    }
    return found->second.get();
}

rt::Task<Result<std::vector<mf::Data>>> cached_files(const AppHandle& app, InstanceId id, bool curseforge,
                                                     bool modrinth) {
    std::vector<repos::WithParam<repos::db::mod_metadata::Tag>> nested;
    if (curseforge) nested.push_back(mm::curseforge.fetch());
    if (modrinth) nested.push_back(mm::modrinth.fetch());
    auto query = app->db_client->mod_file_cache()
                     .find_many({mf::instance_id.equals(id.value)})
                     .with(mf::metadata.fetch(std::move(nested)));
    co_return co_await query.exec();
}

bool take_reference(ExportEntry& level, const ReferenceFolder& folder, const mf::Data& row) {
    if (row.addon_type != folder.addon_type) return false;
    return level.entries.erase(row.filename) > 0;
}

rt::Task<Result<std::vector<repos::db::mod_file_cache::Data>>> referenced_mods(ExportJob& job,
                                                                               domain::ModPlatform platform) {
    std::vector<repos::db::mod_file_cache::Data> out;
    if (job.bundling != AddonBundling::Reference) co_return out;
    const ReferenceFolder folder = reference_folder(domain::AddonType::Mods);
    CO_TRY(auto* level, explicit_level(job.filter, job.game_dir, folder.folder));
    if (!level) co_return out;
    auto& exports = *job.app->instance_export_manager(job.app).operator->();
    auto refreshing = exports.refresh_cache(job.app, job.id);
    CO_TRY_VOID(co_await std::move(refreshing));
    const bool curseforge = platform == domain::ModPlatform::Curseforge;
    CO_TRY(auto rows, co_await cached_files(job.app, job.id, curseforge, !curseforge));
    for (auto& row : rows) {
        if (!row.metadata || !*row.metadata) continue;
        const auto& meta = **row.metadata;
        const bool matched = curseforge ? meta.curseforge && *meta.curseforge : meta.modrinth && *meta.modrinth;
        if (!matched || !take_reference(*level, folder, row)) continue;
        out.push_back(std::move(row));
    }
    co_return out;
}

rt::Task<Result<std::pair<std::uint32_t, std::uint64_t>>> count_selection(const ExportJob& job) {
    fs::path base = job.game_dir;
    ExportEntry filter = job.filter;
    auto count = [base, filter]() -> Result<std::pair<std::uint32_t, std::uint64_t>> {
        std::uint32_t files = 0;
        std::uint64_t bytes = 0;
        TRY(zip_excluding(CountMode{&files, &bytes}, base, "overrides", &filter));
        return std::pair(files, bytes);
    };
    auto counting = rt::spawn_blocking(std::move(count));
    co_return co_await std::move(counting);
}

namespace {

using ProgressWatch = rt::Watch<WriteProgress>;

// Follows the writer's totals until cancelled (never returns otherwise).
rt::Task<void> follow_progress(ProgressWatch::Receiver rx, std::function<void(WriteProgress)> progress,
                               std::optional<rt::CancellationToken> cancel) {
    const rt::CancellationToken stop = cancel ? *cancel : rt::CancellationToken();
    while (!stop.is_cancelled()) {
        auto changed = rx.changed();
        auto cancelled = stop.cancelled();
        auto first = co_await rt::race(std::move(changed), std::move(cancelled));
        if (first.index() == 1) break;
        if (!std::get<0>(first).ok()) {
            // The writer is done; only a cancellation can end this branch now.
            co_await stop.cancelled();
            break;
        }
        progress(rx.borrow());
    }
}

}  // namespace

rt::Task<Result<rt_path::TempEntry>> write_archive(const ExportJob& job,
                                                   std::vector<std::pair<std::string, std::string>> head,
                                                   std::function<void(WriteProgress)> progress) {
    const rt_path::RuntimePath runtime(job.app->runtime_path);
    CO_TRY(auto temp, runtime.get_temp().maketmpfile());
    auto [tx, rx] = ProgressWatch::channel(WriteProgress{});
    auto stop = std::make_shared<std::atomic<bool>>(false);

    auto write = [path = temp.path(), head = std::move(head), base = job.game_dir, filter = job.filter,
                  tx = std::move(tx), stop]() mutable -> Result<void> {
        auto result = [&]() -> Result<void> {
            auto writer = TRY(compression::ZipWriter::create(path));
            for (const auto& [name, bytes] : head) TRY(writer.add_bytes(name, bytes));
            WriteMode mode{&writer, [&tx](WriteProgress p) { (void)tx.send(p); }, stop};
            TRY(zip_excluding(std::move(mode), base, "overrides", &filter));
            TRY(writer.finish());
            TLOG_TRACE(kExportLog, "finished writing `{}`", path.string());
            return ok();
        }();
        // Abandoned by a cancelled export, whose temporary file is already gone.
        if (stop->load()) (void)rt_path::remove_entry(path);
        return result;
    };
    auto blocking = rt::spawn_blocking(std::move(write));
    rt::JoinHandle<Result<void>> writer(std::move(blocking), "export writer");
    auto joined = writer.join();
    auto following = follow_progress(std::move(rx), std::move(progress), job.cancel);
    auto first = co_await rt::race(std::move(joined), std::move(following));
    if (first.index() == 1) {
        stop->store(true);
        TLOG_INFO(kExportLog, "ShareInstance: export cancelled, aborting zip task");
        co_return Error::msg("Export cancelled");
    }
    auto written = std::move(std::get<0>(first));
    if (!written.ok()) co_return std::move(written).error();
    co_return std::move(temp);
}

Result<void> check_destination(const fs::path& save_path) {
    std::error_code ec;
    const auto there = fs::symlink_status(save_path, ec);
    if (ec && there.type() != fs::file_type::not_found)
        return rt_path::io_error(ec, "failed to inspect " + save_path.string());
    if (fs::exists(there) && !fs::is_regular_file(there))
        return Error::msg("the export destination exists and is not a regular file: " + save_path.string());
    return ok();
}

rt::Task<Result<void>> place_archive(rt_path::TempEntry archive, const fs::path& save_path) {
    const fs::path parent = save_path.parent_path();
    std::error_code ec;
    if (!parent.empty() && !fs::is_directory(parent, ec))
        co_return Error::msg("the export destination folder no longer exists: " + parent.string());
    auto checking = [save_path] { return check_destination(save_path); };
    CO_TRY_VOID(co_await rt::spawn_blocking(std::move(checking)));
    auto moving = std::move(archive).try_rename_or_move(save_path);
    co_return co_await std::move(moving);
}

std::string hex_of(const std::vector<std::uint8_t>& bytes) { return text::hex_encode(bytes); }

}  // namespace tarnel::exports
